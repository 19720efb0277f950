add_executable(bench_content ${CMAKE_CURRENT_LIST_DIR}/bench_content.cpp)
target_link_libraries(bench_content PRIVATE dt_content benchmark::benchmark_main)
