# tessavo-post against tessavo-demo-service, end to end on loopback.
add_executable(tools_tests ${CMAKE_CURRENT_LIST_DIR}/tools/ToolsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tools/RunnerTest.cpp)
target_link_libraries(tools_tests PRIVATE tessavo_testmain PkgConfig::PUGIXML)
target_compile_definitions(tools_tests PRIVATE
  TESSAVO_POST="$<TARGET_FILE:tessavo-post>"
  TESSAVO_DEMO_SERVICE="$<TARGET_FILE:tessavo-demo-service>"
  TESSAVO_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(tools_tests tessavo-post tessavo-demo-service)
add_test(NAME tools_tests COMMAND tools_tests)
set_tests_properties(tools_tests PROPERTIES TIMEOUT 120)
