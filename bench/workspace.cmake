# The workspace's benchmark (run-60-workspace.sh).
add_executable(workspace_bench ${CMAKE_CURRENT_LIST_DIR}/workspace/workspace_bench.cpp)
target_link_libraries(workspace_bench PRIVATE tessavo_workspace)
set_target_properties(workspace_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
