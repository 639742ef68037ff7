# Start-up, socket server, service, driver contract and system helpers.
target_sources(vexo_daemon_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulated_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_warnings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/talk.cpp
)

add_executable(vexo-daemon ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vexo-daemon PRIVATE vexo_daemon_lib vexo_flags)

# A small client for demonstrations and manual checks: sends JSON lines, prints the answers.
add_executable(vexo-send ${PROJECT_SOURCE_DIR}/tools/vexo-send.cpp)
target_link_libraries(vexo-send PRIVATE vexo_flags)

include(${CMAKE_CURRENT_LIST_DIR}/tests/core_tests.cmake)
