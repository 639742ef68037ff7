# download benchmark
# Peak resident memory of streaming and hashing a 200 MiB update package from the account service.
add_executable(download_bench download_bench.cpp)
target_link_libraries(download_bench PRIVATE vexo_core vexo_test_service vexo_flags
                      benchmark::benchmark OpenSSL::Crypto)
