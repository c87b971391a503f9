# The panes' text without a display: buffer, line index, undo, the reply steps.
add_executable(memo_tests ${CMAKE_CURRENT_LIST_DIR}/memo/MemoTextTest.cpp)
target_link_libraries(memo_tests PRIVATE tessavo_memo_text tessavo_testmain)
gtest_discover_tests(memo_tests DISCOVERY_TIMEOUT 60)
