# Request folders, environments, values, data rows, the HTML report and the
# shell commands, which run with bash against the loopback server.
add_executable(workspace_tests
  ${CMAKE_CURRENT_LIST_DIR}/workspace/WorkspaceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace/EnvironmentTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace/VariablesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace/DataRowsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace/HtmlReportTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace/ShellCommandTest.cpp)
target_link_libraries(workspace_tests PRIVATE tessavo_workspace tessavo_testmain PkgConfig::PUGIXML)
target_compile_definitions(workspace_tests PRIVATE
  TESSAVO_POST="$<TARGET_FILE:tessavo-post>"
  TESSAVO_DEMO_SERVICE="$<TARGET_FILE:tessavo-demo-service>")
add_dependencies(workspace_tests tessavo-post tessavo-demo-service)
gtest_discover_tests(workspace_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
