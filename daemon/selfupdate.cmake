# Self-update and restart markers.
target_sources(vexo_daemon_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/selfupdate_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selfupdate_markers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selfupdate_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selfupdate_script.cpp
)
# The daemon runs ditto and plutil from the platform's stand-ins.
add_dependencies(vexo_daemon_lib macos_tools)

vexo_add_test(selfupdate_test
  SOURCES tests/selfupdate_release.cpp tests/selfupdate_markers_test.cpp
          tests/selfupdate_install_test.cpp tests/selfupdate_script_test.cpp
  LIBS vexo_daemon_lib vexo_test_service OpenSSL::Crypto)
add_dependencies(selfupdate_test macos_tools)

# The service installer and uninstaller that the update path runs must at least parse.
add_test(NAME packaging_scripts_parse
         COMMAND sh -c "sh -n install_service.sh && sh -n uninstall_service.sh"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/packaging)
