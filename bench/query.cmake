# XPath over large replies and the runner's cost per request (run-50-query.sh).
add_executable(query_bench ${CMAKE_CURRENT_LIST_DIR}/query/query_bench.cpp
  ${PROJECT_SOURCE_DIR}/tools/demo-service/Documents.cpp)
target_link_libraries(query_bench PRIVATE tessavo_query tessavo_text PkgConfig::PUGIXML)
set_target_properties(query_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(runner_bench ${CMAKE_CURRENT_LIST_DIR}/query/runner_bench.cpp)
target_link_libraries(runner_bench PRIVATE tessavo_query tessavo_exchange)
set_target_properties(runner_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
