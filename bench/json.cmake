# Reading and writing the status answer, against RapidJSON parsing the same line into its DOM.
find_package(RapidJSON QUIET)
add_executable(json_bench json_bench.cpp bench_ratio.cpp)
target_link_libraries(json_bench PRIVATE vexo_core vexo_flags benchmark::benchmark)
target_include_directories(json_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
