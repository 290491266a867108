# The spreadsheet automation server on the office suite's UNO API (orv_uno). Built only with the
# display libraries: the office it drives needs a display. UNO types stay inside this library;
# the rest of the program sees only platform/automation.h and uno_automation.h.
set(ORV_OFFICE_DIR /usr/lib/libreoffice CACHE PATH "Office suite installation (program/, sdk/)")
set(ORV_UNO_PROGRAM_DIR ${ORV_OFFICE_DIR}/program)
set(ORV_UNO_SDK_DIR ${ORV_OFFICE_DIR}/sdk)
find_program(ORV_CPPUMAKER cppumaker PATHS ${ORV_UNO_SDK_DIR}/bin NO_DEFAULT_PATH REQUIRED)

# Only the UNO types the server names (cppumaker adds what they depend on) are turned into
# headers, at build time. The last four are needed by the helper headers themselves.
set(ORV_UNO_TYPES
  com.sun.star.awt.XTopWindow2
  com.sun.star.awt.XWindow
  com.sun.star.beans.PropertyValue
  com.sun.star.bridge.BridgeFactory
  com.sun.star.bridge.XBridge
  com.sun.star.bridge.XBridgeFactory2
  com.sun.star.connection.Connector
  com.sun.star.datatransfer.UnsupportedFlavorException
  com.sun.star.datatransfer.XTransferable
  com.sun.star.datatransfer.XTransferableSupplier
  com.sun.star.util.CloseVetoException
  com.sun.star.connection.NoConnectException
  com.sun.star.connection.XConnection
  com.sun.star.connection.XConnector
  com.sun.star.frame.Desktop
  com.sun.star.frame.DispatchHelper
  com.sun.star.frame.DispatchResultEvent
  com.sun.star.frame.DispatchResultState
  com.sun.star.frame.XComponentLoader
  com.sun.star.frame.XController
  com.sun.star.frame.XDesktop2
  com.sun.star.frame.XDispatchHelper
  com.sun.star.frame.XDispatchProvider
  com.sun.star.frame.XFrame
  com.sun.star.frame.XModel
  com.sun.star.frame.XStorable
  com.sun.star.frame.XTitle
  com.sun.star.io.IOException
  com.sun.star.lang.DisposedException
  com.sun.star.lang.XComponent
  com.sun.star.sheet.XSpreadsheet
  com.sun.star.sheet.XSpreadsheetView
  com.sun.star.table.XCellRange
  com.sun.star.table.XColumnRowRange
  com.sun.star.table.XTableRows
  com.sun.star.uno.XComponentContext
  com.sun.star.util.XCloseable
  com.sun.star.util.XModifiable
  com.sun.star.view.PrintJobEvent
  com.sun.star.view.PrintableState
  com.sun.star.view.XPrintJobBroadcaster
  com.sun.star.view.XPrintJobListener
  com.sun.star.view.XPrintable
  com.sun.star.view.XSelectionSupplier
  com.sun.star.uno.XWeak
  com.sun.star.uno.XAggregation
  com.sun.star.lang.XTypeProvider
  com.sun.star.uno.DeploymentException)
list(JOIN ORV_UNO_TYPES "$<SEMICOLON>" ORV_UNO_TYPE_ARG)
set(ORV_UNO_GEN_DIR ${CMAKE_BINARY_DIR}/generated/uno)
set(ORV_UNO_STAMP ${ORV_UNO_GEN_DIR}/types.stamp)
add_custom_command(OUTPUT ${ORV_UNO_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORV_UNO_GEN_DIR}/com
  COMMAND ${ORV_CPPUMAKER} -O${ORV_UNO_GEN_DIR} "-T${ORV_UNO_TYPE_ARG}"
    ${ORV_UNO_PROGRAM_DIR}/types.rdb ${ORV_UNO_PROGRAM_DIR}/types/offapi.rdb
  COMMAND ${CMAKE_COMMAND} -E touch ${ORV_UNO_STAMP}
  DEPENDS ${ORV_UNO_PROGRAM_DIR}/types.rdb ${ORV_UNO_PROGRAM_DIR}/types/offapi.rdb
    ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Generating UNO headers"
  VERBATIM)

add_library(orv_uno STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_application.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_automation.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_object.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_office.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_printing.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_sheet.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_workbook.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_call_thread.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/linux/uno/uno_office_process.cpp
  ${ORV_UNO_STAMP})
# The SDK's and the generated headers are the office's, not ours: their warnings are not ours.
target_include_directories(orv_uno SYSTEM PRIVATE ${ORV_UNO_SDK_DIR}/include ${ORV_UNO_GEN_DIR})
target_compile_definitions(orv_uno PRIVATE LINUX UNX CPPU_ENV=gcc3)
target_link_libraries(orv_uno PUBLIC orv_system
  PRIVATE uno_cppuhelpergcc3 uno_salhelpergcc3 uno_cppu uno_sal)
# The UNO libraries name their own dependencies (libreglo, libunoidllo, ...), which lie only in
# the program folder (their $ORIGIN does not help when they are loaded through the symbolic
# links in the system's library folder). No library there shares a name with a system one.
# The SDK's folder is passed as a plain -L (not as a link directory, which CMake would also put
# into the build tree's run path).
target_link_options(orv_uno INTERFACE "-L${ORV_UNO_SDK_DIR}/lib"
  "LINKER:-rpath-link,${ORV_UNO_PROGRAM_DIR}" "LINKER:-rpath,${ORV_UNO_PROGRAM_DIR}")

