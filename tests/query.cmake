# XPath over a reply, the check grammar and its runner, the run's values and
# report: all without a display or a network.
add_executable(query_tests
  ${CMAKE_CURRENT_LIST_DIR}/query/ReplyQueryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query/ChecksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query/RunValuesTest.cpp)
target_link_libraries(query_tests PRIVATE tessavo_query PkgConfig::PUGIXML GTest::gtest_main)
gtest_discover_tests(query_tests DISCOVERY_TIMEOUT 60)
