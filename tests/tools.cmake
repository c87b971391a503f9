# tessavo-post against tessavo-demo-service, end to end on loopback.
if(TARGET tessavo-post AND TARGET tessavo-demo-service)
  file(GLOB _tools_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tools/*.cpp)
  add_executable(tools_tests ${_tools_test_sources})
  target_include_directories(tools_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(tools_tests PRIVATE tessavo_testsupport GTest::gtest_main)
  target_compile_definitions(tools_tests PRIVATE
    TESSAVO_POST="$<TARGET_FILE:tessavo-post>"
    TESSAVO_DEMO_SERVICE="$<TARGET_FILE:tessavo-demo-service>")
  add_dependencies(tools_tests tessavo-post tessavo-demo-service)
  add_test(NAME tools_tests COMMAND tools_tests)
  set_tests_properties(tools_tests PROPERTIES TIMEOUT 120)
endif()
