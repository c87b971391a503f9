# The reply reader: arbitrary reply bytes, fed whole and split.
add_executable(fuzz_reply_reader ${CMAKE_CURRENT_LIST_DIR}/http/fuzz_reply_reader.cpp)
target_link_options(fuzz_reply_reader PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_reply_reader PRIVATE tessavo_http)
set_target_properties(fuzz_reply_reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
