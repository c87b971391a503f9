# The HTTP client's suite.
set(_http ${CMAKE_CURRENT_LIST_DIR}/http)
add_executable(http_tests
  ${_http}/CookieManagerTest.cpp
  ${_http}/FormDataTest.cpp
  ${_http}/HeadsTest.cpp
  ${_http}/HttpClientTest.cpp
  ${_http}/OfflineResolverTest.cpp
  ${_http}/ReplyReaderTest.cpp
  ${_http}/LoopbackServerTest.cpp)
target_link_libraries(http_tests PRIVATE tessavo_http tessavo_testmain)
add_test(NAME http_tests COMMAND http_tests)
set_tests_properties(http_tests PROPERTIES TIMEOUT 300)
