# The account-service fixture: a real HTTPS server on loopback for tests.
add_library(vexo_test_service STATIC ${CMAKE_CURRENT_SOURCE_DIR}/service_fixture/service_fixture.cpp)
target_include_directories(vexo_test_service PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vexo_test_service PUBLIC vexo_core OpenSSL::SSL OpenSSL::Crypto Threads::Threads
                      PRIVATE vexo_flags)
