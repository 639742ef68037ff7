# The account store and its operations.
target_sources(vexo_daemon_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/account_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_servers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/account_token.cpp
)

vexo_add_test(account_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_files_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/account_store_test.cpp
  LIBS vexo_daemon_lib)

# The account operations against the HTTPS fixture service on loopback.
vexo_add_test(account_ops_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_fake_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/account_signin_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/account_refresh_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/account_servers_test.cpp
  LIBS vexo_daemon_lib vexo_test_service)

# The service's account commands and account threads, on a test driver and a fake clock.
vexo_add_test(account_service_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_fake_service.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/account_service_test.cpp
  LIBS vexo_daemon_lib vexo_test_service)
