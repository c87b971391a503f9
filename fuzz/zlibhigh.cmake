# Fuzz target for the decoder, over a private instrumented copy of its sources.
set(_zh_root ${PROJECT_SOURCE_DIR})
add_library(tessavo_zlibhigh_fuzzcopy STATIC
  ${_zh_root}/zlibhigh/ZlibHigh.cpp
  ${_zh_root}/platform/streams/Classes.cpp
  ${_zh_root}/platform/streams/SysUtils.cpp)
target_include_directories(tessavo_zlibhigh_fuzzcopy PUBLIC
  ${_zh_root}/zlibhigh ${_zh_root}/platform/streams)
target_compile_options(tessavo_zlibhigh_fuzzcopy PRIVATE
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
target_link_libraries(tessavo_zlibhigh_fuzzcopy PUBLIC ZLIB::ZLIB ${CMAKE_DL_LIBS})

add_executable(fuzz_decompress ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/fuzz_decompress.cpp)
target_compile_options(fuzz_decompress PRIVATE
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_decompress PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_decompress PRIVATE tessavo_zlibhigh_fuzzcopy)
set_target_properties(fuzz_decompress PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
