# The exchange's suite: PostXmlRequest against a scripted loopback server,
# and the request template.
add_executable(exchange_tests ${CMAKE_CURRENT_LIST_DIR}/exchange/PostXmlRequestTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange/RequestTemplateTest.cpp)
target_link_libraries(exchange_tests PRIVATE tessavo_exchange tessavo_testmain)
target_compile_definitions(exchange_tests PRIVATE TESSAVO_TEST_ENDPOINT="${TESSAVO_ENDPOINT}")
add_test(NAME exchange_tests COMMAND exchange_tests)
set_tests_properties(exchange_tests PROPERTIES TIMEOUT 120)
