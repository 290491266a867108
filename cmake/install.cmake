# Installation and the Debian package.
#
#   cmake --install BUILD --prefix /opt/orvdesk     # bin/orvdesk, the web extension, menu entry
#   cd BUILD && cpack -G DEB                         # orvdesk_<version>_<arch>.deb, into /usr
#
# The program finds the installed web extension relative to its own file (bin/../LIBDIR/...),
# so an installed tree works under whatever prefix it was installed or unpacked to; in the
# build tree it takes the extension from "webext" beside itself.
include(GNUInstallDirs)

set(ORV_WEBEXT_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/orvdesk/web-extensions)
target_compile_definitions(orv_desktop PRIVATE
  ORVDESK_WEBEXT_INSTALL_DIR="${ORV_WEBEXT_INSTALL_DIR}")
target_compile_definitions(orvdesk PRIVATE ORVDESK_VERSION="${PROJECT_VERSION}")
# The shell's texts in each language (po/), compiled and installed below share/locale.
include(${CMAKE_CURRENT_LIST_DIR}/catalogues.cmake)

install(TARGETS orvdesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS OrvWebExtension LIBRARY DESTINATION ${ORV_WEBEXT_INSTALL_DIR})
install(FILES packaging/orvdesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/orvdesk.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES docs/page-api.md docs/orvdesk.d.ts docs/configuration.md docs/orvdesk.conf.example
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvdesk)

# PNG icons for panels and menus that take no SVG, drawn at configure time (like the start
# picture) so that an install never waits for a build step.
find_program(PYTHON3 NAMES python3 REQUIRED)
set(ORV_ICON_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/packaging/make_icon.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORV_ICON_SCRIPT})
foreach(size 48 128)
  set(png ${CMAKE_BINARY_DIR}/generated/icons/${size}/orvdesk.png)
  if(NOT EXISTS ${png} OR ${ORV_ICON_SCRIPT} IS_NEWER_THAN ${png})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/icons/${size})
    execute_process(COMMAND ${PYTHON3} ${ORV_ICON_SCRIPT} ${size} ${png} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvdesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop shell for one web application")
set(CPACK_PACKAGE_DESCRIPTION
  "Shows one web application in an embedded browser window and gives its pages a synchronous\n\
window.external object: window modes, settings, local files, downloads, program start,\n\
global hot keys, a tray icon, text insertion into another application and export of\n\
table data into a spreadsheet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "OrvDesk developers <orvdesk@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Depends: the packages of the libraries that the program and the extension link (GTK,
# WebKitGTK, SQLite, curl, libjpeg, X11 with XTest, the office's UNO runtime), each with the
# minimum version this build needs, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The spreadsheet (the usual target of text insertion, and what the export drives) and a font
# for the shell's own Chinese texts (tray menu, network box). The shell runs without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
