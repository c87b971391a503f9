# The history: its store and its faults, the password scrub over the file's
# bytes, the restore round trip and the diff.
find_package(SQLite3 REQUIRED)
add_executable(history_tests
  ${CMAKE_CURRENT_LIST_DIR}/history/BodyCodingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/HistoryStoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/ScrubTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/ScrubFormsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/RestoreTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/TextDiffTest.cpp)
target_link_libraries(history_tests PRIVATE tessavo_history tessavo_compare tessavo_text tessavo_testmain SQLite::SQLite3 ZLIB::ZLIB)
gtest_discover_tests(history_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The compare's hunks against GNU diff --minimal, pair by pair.
add_executable(text_diff_reference_tests ${CMAKE_CURRENT_LIST_DIR}/history/TextDiffReferenceTest.cpp)
target_link_libraries(text_diff_reference_tests PRIVATE tessavo_compare GTest::gtest_main)
add_test(NAME text_diff_reference COMMAND text_diff_reference_tests)
set_tests_properties(text_diff_reference PROPERTIES TIMEOUT 300)

# tessavo-post --history, as built, against the loopback server; the table
# of odd status lines that every reader of the status must agree on.
add_executable(post_history_tests ${CMAKE_CURRENT_LIST_DIR}/history/PostHistoryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history/StatusAgreementTest.cpp)
target_link_libraries(post_history_tests PRIVATE tessavo_history tessavo_query tessavo_testmain)
target_compile_definitions(post_history_tests PRIVATE TESSAVO_POST="$<TARGET_FILE:tessavo-post>"
  TESSAVO_DEMO_SERVICE="$<TARGET_FILE:tessavo-demo-service>")
add_dependencies(post_history_tests tessavo-post tessavo-demo-service)
add_test(NAME post_history_tests COMMAND post_history_tests)
set_tests_properties(post_history_tests PROPERTIES TIMEOUT 120)
