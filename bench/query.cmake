# XPath over large replies and the runner's cost per request (run-50-query.sh).
add_executable(query_bench ${CMAKE_CURRENT_LIST_DIR}/query/query_bench.cpp
  ${PROJECT_SOURCE_DIR}/tools/demo-service/Documents.cpp)
target_link_libraries(query_bench PRIVATE tessavo_query tessavo_text benchmark::benchmark)
set_target_properties(query_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# One parse and query as a process of its own, and the measure run over it
# and over xmllint, for the ratios.
add_executable(query_probe ${CMAKE_CURRENT_LIST_DIR}/query/query_probe.cpp
  ${PROJECT_SOURCE_DIR}/tools/demo-service/Documents.cpp)
target_link_libraries(query_probe PRIVATE tessavo_query tessavo_text)
set_target_properties(query_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(measure ${CMAKE_CURRENT_LIST_DIR}/query/measure.cpp)
set_target_properties(measure PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(runner_bench ${CMAKE_CURRENT_LIST_DIR}/query/runner_bench.cpp)
target_link_libraries(runner_bench PRIVATE tessavo_query tessavo_exchange)
set_target_properties(runner_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
