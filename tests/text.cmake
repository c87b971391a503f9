# The text helpers every layer shares: tables, no display, no network.
add_executable(text_tests ${CMAKE_CURRENT_LIST_DIR}/text/TextTest.cpp)
target_link_libraries(text_tests PRIVATE tessavo_text GTest::gtest_main)
gtest_discover_tests(text_tests DISCOVERY_TIMEOUT 60)
