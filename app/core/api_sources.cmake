# Sources of the account-service client, the release list and the exposure check.
target_sources(vexo_core PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/base64.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_net.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_http.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_connection.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_open.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_send.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_operations.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_servers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api_update.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/whoami.cpp
)
