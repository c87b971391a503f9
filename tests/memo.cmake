# The panes' text without a display: buffer, line index, undo, the reply steps.
if(TARGET tessavo_memo_text)
  add_executable(memo_tests ${CMAKE_CURRENT_LIST_DIR}/memo/MemoTextTest.cpp)
  target_link_libraries(memo_tests PRIVATE tessavo_memo_text GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(memo_tests DISCOVERY_TIMEOUT 60)
endif()
