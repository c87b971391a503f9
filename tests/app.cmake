# The window's suite, run offscreen, and the program that renders the
# screenshot of the README.
set(_app ${CMAKE_CURRENT_LIST_DIR}/app)
add_executable(app_tests
  ${_app}/BackgroundJobTest.cpp
  ${_app}/ChecksPanelTest.cpp
  ${_app}/CharsetTest.cpp
  ${_app}/ControlsTest.cpp
  ${_app}/FirstPaintTest.cpp
  ${_app}/HistoryWindowTest.cpp
  ${_app}/MemoColourTest.cpp
  ${_app}/MemoTest.cpp
  ${_app}/OffThreadTest.cpp
  ${_app}/QtAntiFreezeTest.cpp
  ${_app}/PaneTextTest.cpp
  ${_app}/ReadingTest.cpp
  ${_app}/SendTest.cpp
  ${_app}/SessionTest.cpp
  ${_app}/TranslationTest.cpp
  ${_app}/WindowTest.cpp
  ${_app}/WindowWordsTest.cpp
  ${_app}/ExchangeToolsTest.cpp
  ${_app}/XPathBarTest.cpp)
target_link_libraries(app_tests PRIVATE tessavo_windowtestmain PkgConfig::PUGIXML)
target_compile_definitions(app_tests PRIVATE TESSAVO_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
# The history panel's test runs tessavo-post beside the window.
target_compile_definitions(app_tests PRIVATE TESSAVO_POST="$<TARGET_FILE:tessavo-post>")
add_dependencies(app_tests tessavo-post)
# A translation as a translator would make it, for the test that the window
# takes one without a change to its code.
if(TESSAVO_LRELEASE)
  set(_sample_qm ${CMAKE_CURRENT_BINARY_DIR}/translation/tessavo-xml-test_en.qm)
  add_custom_command(OUTPUT ${_sample_qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/translation
    COMMAND ${TESSAVO_LRELEASE} -silent ${_app}/translation/tessavo-xml-test_en.ts -qm ${_sample_qm}
    DEPENDS ${_app}/translation/tessavo-xml-test_en.ts VERBATIM)
  add_custom_target(app_tests_translation DEPENDS ${_sample_qm})
  add_dependencies(app_tests app_tests_translation)
  target_compile_definitions(app_tests PRIVATE TESSAVO_SAMPLE_TRANSLATIONS="${CMAKE_CURRENT_BINARY_DIR}/translation")
endif()
add_test(NAME app_tests COMMAND app_tests)
set_tests_properties(app_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

add_executable(render_window ${_app}/screenshot/RenderWindow.cpp)
target_link_libraries(render_window PRIVATE tessavo_app)
add_executable(render_coloured ${_app}/screenshot/RenderColoured.cpp)
target_link_libraries(render_coloured PRIVATE tessavo_app)
add_executable(render_xpath ${_app}/screenshot/RenderXPath.cpp)
target_link_libraries(render_xpath PRIVATE tessavo_app)
