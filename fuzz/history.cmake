# The scrub of secret header values over arbitrary heads.
add_executable(fuzz_head_scrub ${CMAKE_CURRENT_LIST_DIR}/history/fuzz_head_scrub.cpp)
target_link_options(fuzz_head_scrub PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_head_scrub PRIVATE tessavo_history tessavo_text)
set_target_properties(fuzz_head_scrub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
