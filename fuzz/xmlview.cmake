# The formatter under libFuzzer, ASan and UBSan, from a private copy of its
# sources; expat itself stays uninstrumented.
find_package(EXPAT REQUIRED)
add_library(fuzz_xmlview OBJECT ${PROJECT_SOURCE_DIR}/app/xmlview/XmlFormat.cpp
  ${PROJECT_SOURCE_DIR}/platform/streams/Classes.cpp ${PROJECT_SOURCE_DIR}/platform/streams/SysUtils.cpp)
target_include_directories(fuzz_xmlview PUBLIC ${PROJECT_SOURCE_DIR}/app/xmlview ${PROJECT_SOURCE_DIR}/platform/streams)
target_compile_options(fuzz_xmlview PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

add_executable(fuzz_xml_format ${CMAKE_CURRENT_LIST_DIR}/xmlview/fuzz_xml_format.cpp $<TARGET_OBJECTS:fuzz_xmlview>)
target_include_directories(fuzz_xml_format PRIVATE ${PROJECT_SOURCE_DIR}/app/xmlview)
target_compile_options(fuzz_xml_format PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_xml_format PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_xml_format PRIVATE EXPAT::EXPAT ${CMAKE_DL_LIBS})
set_target_properties(fuzz_xml_format PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
