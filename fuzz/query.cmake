# Queries over arbitrary replies, both parsers of the tree held to each other,
# and check files over a fixed reply.
foreach(target fuzz_reply_query fuzz_reply_tree fuzz_checks)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/query/${target}.cpp)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE tessavo_query)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
