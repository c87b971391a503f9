# The formatter: arbitrary bytes, whole and in pieces.
add_executable(fuzz_xml_format ${CMAKE_CURRENT_LIST_DIR}/xmlview/fuzz_xml_format.cpp)
target_link_options(fuzz_xml_format PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_xml_format PRIVATE tessavo_format)
set_target_properties(fuzz_xml_format PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
