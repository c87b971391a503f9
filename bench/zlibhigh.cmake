# Decoder benchmark: DecompressStream against a plain inflate() loop.
add_executable(decoder_bench ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/decoder_bench.cpp)
target_link_libraries(decoder_bench PRIVATE tessavo_zlibhigh ZLIB::ZLIB)
set_target_properties(decoder_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
