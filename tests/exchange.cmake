# The exchange's suite: PostXmlRequest against a scripted loopback server.
if(TARGET tessavo_http AND TARGET tessavo_zlibhigh)
  file(GLOB _exchange_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/exchange/*.cpp)
  add_executable(exchange_tests ${_exchange_test_sources})
  target_link_libraries(exchange_tests PRIVATE tessavo_exchange tessavo_testsupport
                        ZLIB::ZLIB GTest::gtest_main)
  target_compile_definitions(exchange_tests PRIVATE
    TESSAVO_TEST_ENDPOINT="${TESSAVO_ENDPOINT}")
  add_test(NAME exchange_tests COMMAND exchange_tests)
  set_tests_properties(exchange_tests PROPERTIES TIMEOUT 120)
endif()
