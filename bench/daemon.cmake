# daemon benchmark: status round trip through the real daemon against a line-echo floor, idle
# memory and start-up time. Run: build/bench/daemon_bench (not a ctest test).
add_executable(daemon_bench ${CMAKE_CURRENT_LIST_DIR}/daemon_bench.cpp)
target_link_libraries(daemon_bench PRIVATE vexo_flags benchmark::benchmark Threads::Threads)
target_compile_definitions(daemon_bench PRIVATE VEXO_DAEMON_PATH="$<TARGET_FILE:vexo-daemon>")
add_dependencies(daemon_bench vexo-daemon)
