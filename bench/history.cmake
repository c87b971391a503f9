# The history's benchmark (run-50-history.sh).
add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/history/history_bench.cpp)
target_link_libraries(history_bench PRIVATE tessavo_history tessavo_compare ZLIB::ZLIB)
set_target_properties(history_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
