# The reading tools' cores: the formatted view and find, without a display.
add_executable(xmlview_tests
  ${CMAKE_CURRENT_LIST_DIR}/xmlview/XmlFormatTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xmlview/TextFindTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xmlview/ViewRunsTest.cpp)
target_link_libraries(xmlview_tests PRIVATE tessavo_format tessavo_find GTest::gtest_main)
gtest_discover_tests(xmlview_tests DISCOVERY_TIMEOUT 60)

# The README's picture of the formatted view (scripts/screenshot.sh).
if(TARGET tessavo_app)
  add_executable(render_formatted ${CMAKE_CURRENT_LIST_DIR}/app/screenshot/RenderFormatted.cpp)
  target_link_libraries(render_formatted PRIVATE tessavo_app)
endif()
