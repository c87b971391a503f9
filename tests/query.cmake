# XPath over a reply, the check grammar and its runner, the run's values and
# report: all without a display or a network.
add_executable(query_tests
  ${CMAKE_CURRENT_LIST_DIR}/query/ReplyQueryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query/ReplyTreeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query/ChecksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query/RunValuesTest.cpp)
target_link_libraries(query_tests PRIVATE tessavo_query tessavo_format PkgConfig::PUGIXML GTest::gtest_main)
gtest_discover_tests(query_tests DISCOVERY_TIMEOUT 60)

# The XPath values and well-formedness verdicts against libxml2 (lxml and
# xmllint, run by the test) and the formatted view: one test, so the
# references run once for all rows (each row a case in its output).
add_executable(query_reference_tests ${CMAKE_CURRENT_LIST_DIR}/query/XPathReferenceTest.cpp)
target_link_libraries(query_reference_tests PRIVATE tessavo_query tessavo_format GTest::gtest_main)
add_test(NAME query_reference COMMAND query_reference_tests)
set_tests_properties(query_reference PROPERTIES TIMEOUT 120)

# `matches` against pcre2grep, with the same limits, on tables of patterns
# and texts in every encoding a reply may declare; and patterns that do not
# compile, their message and position.
add_executable(query_pattern_reference_tests ${CMAKE_CURRENT_LIST_DIR}/query/PatternReferenceTest.cpp)
target_link_libraries(query_pattern_reference_tests PRIVATE tessavo_query GTest::gtest_main)
add_test(NAME query_pattern_reference COMMAND query_pattern_reference_tests)
set_tests_properties(query_pattern_reference PROPERTIES TIMEOUT 300)

# The JUnit report against the Jenkins schema (xmllint and python3-xmlschema)
# and lxml's reading, whatever the names and messages hold.
add_executable(query_junit_reference_tests ${CMAKE_CURRENT_LIST_DIR}/query/JUnitReferenceTest.cpp)
target_link_libraries(query_junit_reference_tests PRIVATE tessavo_query GTest::gtest_main)
add_test(NAME query_junit_reference COMMAND query_junit_reference_tests)
set_tests_properties(query_junit_reference PROPERTIES TIMEOUT 120)
