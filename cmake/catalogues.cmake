# The shell's texts: each po/<language>.po is compiled with msgfmt into the build tree
# (locale/<language>/LC_MESSAGES/orvdesk.mo beside the program, where it finds them) and
# installed below share/locale, where the installed program finds them (bin/../share/locale).
include(GNUInstallDirs)
find_program(MSGFMT msgfmt REQUIRED)

file(GLOB ORV_CATALOGUES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(ORV_COMPILED_CATALOGUES)
foreach(po ${ORV_CATALOGUES})
  get_filename_component(language ${po} NAME_WE)
  set(mo ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES/orvdesk.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${language} texts")
  list(APPEND ORV_COMPILED_CATALOGUES ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
add_custom_target(orv_catalogues ALL DEPENDS ${ORV_COMPILED_CATALOGUES})
add_dependencies(orvdesk orv_catalogues)
target_compile_definitions(orv_system PRIVATE
  ORVDESK_LOCALE_INSTALL_DIR="${CMAKE_INSTALL_LOCALEDIR}")
