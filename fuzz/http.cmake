# The reply reader under libFuzzer, ASan and UBSan, from a private copy of
# its source so the library itself stays uninstrumented.
add_library(fuzz_http_reader OBJECT ${PROJECT_SOURCE_DIR}/platform/http/IdReplyReader.cpp
  ${PROJECT_SOURCE_DIR}/platform/http/IdGlobal.cpp
  ${PROJECT_SOURCE_DIR}/platform/streams/Classes.cpp ${PROJECT_SOURCE_DIR}/platform/streams/SysUtils.cpp)
target_include_directories(fuzz_http_reader PUBLIC ${PROJECT_SOURCE_DIR}/platform/http ${PROJECT_SOURCE_DIR}/platform/streams)
target_compile_options(fuzz_http_reader PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

add_executable(fuzz_reply_reader ${CMAKE_CURRENT_LIST_DIR}/http/fuzz_reply_reader.cpp $<TARGET_OBJECTS:fuzz_http_reader>)
target_include_directories(fuzz_reply_reader PRIVATE ${PROJECT_SOURCE_DIR}/platform/http ${PROJECT_SOURCE_DIR}/platform/streams)
target_compile_options(fuzz_reply_reader PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_reply_reader PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_reply_reader PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(fuzz_reply_reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
