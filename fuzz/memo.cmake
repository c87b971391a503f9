# Edit sequences on the panes' document, over an instrumented copy of its source.
add_library(tessavo_memo_fuzzcopy STATIC
  ${PROJECT_SOURCE_DIR}/app/memo/MemoText.cpp
  ${PROJECT_SOURCE_DIR}/platform/streams/Classes.cpp
  ${PROJECT_SOURCE_DIR}/platform/streams/SysUtils.cpp)
target_include_directories(tessavo_memo_fuzzcopy PUBLIC
  ${PROJECT_SOURCE_DIR}/app/memo ${PROJECT_SOURCE_DIR}/platform/streams)
target_compile_options(tessavo_memo_fuzzcopy PRIVATE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

add_executable(fuzz_memo_edits ${CMAKE_CURRENT_LIST_DIR}/memo/fuzz_memo_edits.cpp)
target_compile_options(fuzz_memo_edits PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_memo_edits PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_memo_edits PRIVATE tessavo_memo_fuzzcopy ${CMAKE_DL_LIBS})
set_target_properties(fuzz_memo_edits PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
