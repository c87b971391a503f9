# Edit sequences on the panes' document: random edits, undo and redo, and the
# reply steps, checked against a plain string.
add_executable(fuzz_memo_edits ${CMAKE_CURRENT_LIST_DIR}/memo/fuzz_memo_edits.cpp)
target_link_options(fuzz_memo_edits PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_memo_edits PRIVATE tessavo_editor_text)
set_target_properties(fuzz_memo_edits PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

# The panes' XML lexer, checkpoints, tag matching and indentation on any
# bytes, checked against lexing each text whole.
add_executable(fuzz_xml_lex ${CMAKE_CURRENT_LIST_DIR}/memo/fuzz_xml_lex.cpp)
target_link_options(fuzz_xml_lex PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_xml_lex PRIVATE tessavo_editor_text)
set_target_properties(fuzz_xml_lex PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
