# The panes' XML lexer, checkpoints and tags without a display (run-41-xml-lex.sh).
add_executable(xml_lex_bench ${CMAKE_CURRENT_LIST_DIR}/memo/xml_lex_bench.cpp)
target_link_libraries(xml_lex_bench PRIVATE tessavo_editor_text benchmark::benchmark)
set_target_properties(xml_lex_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
