# The panes' text without a display: buffer, line index, undo, the reply steps.
# The XML lexer, tags and indentation of the panes, with expat as the
# reference for where the constructs of well-formed texts lie.
find_package(EXPAT REQUIRED)
add_executable(memo_tests
  ${CMAKE_CURRENT_LIST_DIR}/memo/MemoTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memo/XmlLexerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memo/XmlReferenceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memo/XmlTagsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memo/XmlIndentTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memo/XmlColoursTest.cpp)
target_link_libraries(memo_tests PRIVATE tessavo_editor_text tessavo_testmain EXPAT::EXPAT)
gtest_discover_tests(memo_tests DISCOVERY_TIMEOUT 60)
