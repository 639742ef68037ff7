# Process tests of vexo-daemon: the built daemon on the simulated driver, over its socket.
vexo_add_test(daemon_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/daemon/daemon_process.cpp
          ${CMAKE_CURRENT_LIST_DIR}/daemon/daemon_start_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/daemon/daemon_protocol_test.cpp
  LIBS vexo_core)
target_compile_definitions(daemon_process_test PRIVATE
  VEXO_DAEMON_PATH="$<TARGET_FILE:vexo-daemon>")
add_dependencies(daemon_process_test vexo-daemon)
