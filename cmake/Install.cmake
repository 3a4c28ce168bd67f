# The install tree and the Debian package: the programs in bin, the resources in
# share/calvora/resources (where the programs look for them relative to themselves), the desktop
# entry with its icon, the bash completion and the man page generated from calvora-cli's own
# command definitions.
include(GNUInstallDirs)

set(CALVORA_PROGRAMS calvora-cli)
foreach(program calvora calvora-ecusim)
  if(TARGET ${program})
    list(APPEND CALVORA_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${CALVORA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/demo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/calvora/resources)

# Generated beside the build, each written whole and then moved into place.
set(CALVORA_GENERATED ${PROJECT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${CALVORA_GENERATED}/calvora-cli ${CALVORA_GENERATED}/calvora-cli.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CALVORA_GENERATED}
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run-to-file.sh ${CALVORA_GENERATED}/calvora-cli
          $<TARGET_FILE:calvora-cli> completion
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/run-to-file.sh ${CALVORA_GENERATED}/calvora-cli.1
          $<TARGET_FILE:calvora-cli> man
  DEPENDS calvora-cli
  COMMENT "Generating the bash completion and the man page of calvora-cli"
  VERBATIM)
add_custom_target(calvora_cli_docs ALL
                  DEPENDS ${CALVORA_GENERATED}/calvora-cli ${CALVORA_GENERATED}/calvora-cli.1)
install(FILES ${CALVORA_GENERATED}/calvora-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CALVORA_GENERATED}/calvora-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET calvora)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/calvora.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/calvora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calvora)
set(CPACK_PACKAGE_VENDOR Calvora)
set(CPACK_PACKAGE_CONTACT "Calvora developers <dev@calvora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "measurement, calibration and diagnostics of engine control units")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
