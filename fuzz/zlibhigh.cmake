# The decoder: arbitrary bytes through DecompressStream, in place and in pieces.
add_executable(fuzz_decompress ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/fuzz_decompress.cpp)
target_link_options(fuzz_decompress PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_decompress PRIVATE tessavo_zlibhigh)
set_target_properties(fuzz_decompress PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
