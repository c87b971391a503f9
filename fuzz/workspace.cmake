# Data rows read whole and in pieces, environment files, and reports of
# arbitrary bytes.
foreach(target fuzz_data_rows fuzz_environment fuzz_html_report)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/workspace/${target}.cpp)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE tessavo_workspace PkgConfig::PUGIXML)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
