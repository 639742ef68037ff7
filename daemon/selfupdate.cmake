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
          tests/selfupdate_process_test.cpp tests/selfupdate_package_test.cpp
  LIBS vexo_daemon_lib vexo_test_service OpenSSL::Crypto)
add_dependencies(selfupdate_test macos_tools vexo-daemon)
# The package test builds a real update package from the built daemon and the packaging scripts.
target_compile_definitions(selfupdate_test PRIVATE
  VEXO_DAEMON_PATH="$<TARGET_FILE:vexo-daemon>"
  VEXO_PACKAGING_DIR="${PROJECT_SOURCE_DIR}/packaging")

# The service installer and uninstaller that the update path runs, and the package maker, must at
# least parse.
add_test(NAME packaging_scripts_parse
         COMMAND sh -c "sh -n install_service.sh && sh -n uninstall_service.sh && sh -n make_package.sh"
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/packaging)
