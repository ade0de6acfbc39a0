# What `cmake --install` puts where, and the Debian packages made of it:
#   bin/plema                                 the program
#   lib/plema/                                the module, the host library and
#                                             the window plug-in, found relative
#                                             to the program
#   share/man/man1/plema*.1                   the manual pages (plema*.1.gz in
#                                             the packages)
#   share/bash-completion/completions/plema   the shell completion
#   share/locale/LANG/LC_MESSAGES/plema.mo    the message catalogs (po/), found
#                                             relative to the program
#   share/doc/plema/                          the README, the copyright and the
#                                             changelog (changelog.gz in the
#                                             packages, as the manual pages)
# Component "plema" is the command line (no Qt); component "gui" the window
# plug-in over Qt.
set(PLEMA_PLUGIN_DIR lib/plema)
# cpack builds only what it packages (scripts/package.sh builds it first),
# not every test program.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The program finds its libraries in ../lib/plema, the libraries each other
# beside themselves, wherever the tree is installed.
set_target_properties(plema PROPERTIES INSTALL_RPATH "$ORIGIN/../${PLEMA_PLUGIN_DIR}")
set(plema_libraries plema_module plema_host plema_platform plema_pg)
set(gui_libraries "")
if(TARGET plema_gui)
  set(gui_libraries plema_gui plema_platform_qt)
endif()
set_target_properties(${plema_libraries} ${gui_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS plema RUNTIME DESTINATION bin COMPONENT plema)
install(TARGETS ${plema_libraries} LIBRARY DESTINATION ${PLEMA_PLUGIN_DIR} COMPONENT plema)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/man/man1/ DESTINATION share/man/man1 COMPONENT plema)
install(FILES ${PROJECT_SOURCE_DIR}/share/bash-completion/completions/plema
        DESTINATION share/bash-completion/completions COMPONENT plema)
# share/doc/changelog has an entry for every version the packages carry
# (PROJECT_VERSION): the package test compares them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/share/doc/copyright
              ${PROJECT_SOURCE_DIR}/share/doc/changelog
        DESTINATION share/doc/plema COMPONENT plema)
# The picture the README shows, where the README looks for it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/report.png DESTINATION share/doc/plema/docs COMPONENT plema)
if(gui_libraries)
  install(TARGETS ${gui_libraries} LIBRARY DESTINATION ${PLEMA_PLUGIN_DIR} COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/share/doc/copyright ${PROJECT_SOURCE_DIR}/share/doc/changelog
          DESTINATION share/doc/plema-gui COMPONENT gui)
endif()

# Debian packages: scripts/package.sh runs cpack in the release build. The
# shared libraries' dependencies are computed (dpkg-shlibdeps); plema-gui
# depends on plema of the same version besides.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plema)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project has no mail address of its own: .invalid says so.
set(CPACK_PACKAGE_CONTACT "PLEMA developers <plema@plema.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exports a payroll voucher to the ERP's fixed-width interface file")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake)
set(CPACK_COMPONENTS_ALL plema)
set(CPACK_DEBIAN_PLEMA_PACKAGE_NAME plema)
# One string each: several would be joined by ";" into the description.
set(CPACK_COMPONENT_PLEMA_DESCRIPTION
  "PLEMA: exports a payroll voucher to the ERP's fixed-width interface file\nThe plema command line (init, demo, export, batch, verify, history,\nreport) over SQLite files and PostgreSQL servers, and the export module\nit loads.")
# The completion it installs works with the shell's completion package.
set(CPACK_DEBIAN_PLEMA_PACKAGE_RECOMMENDS bash-completion)
if(gui_libraries)
  list(APPEND CPACK_COMPONENTS_ALL gui)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME plema-gui)
  set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
  set(CPACK_COMPONENT_GUI_DEPENDS plema)
  set(CPACK_COMPONENT_GUI_DESCRIPTION
    "PLEMA's parameter window (plema gui)\nThe window plug-in over Qt 6 that plema loads for plema gui.")
endif()
include(CPack)
