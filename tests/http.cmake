# The scripted loopback server that socket-level tests share.
add_library(tessavo_testsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/TlsFront.cpp)
target_include_directories(tessavo_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(tessavo_testsupport PUBLIC tessavo_certmaker Threads::Threads)
# Compiled into each program that links the support library.
target_sources(tessavo_testsupport INTERFACE ${CMAKE_CURRENT_LIST_DIR}/support/OfflineResolver.cpp)
target_link_libraries(tessavo_testsupport INTERFACE tessavo_http)

# The HTTP client's suite.
file(GLOB _http_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/http/*.cpp)
add_executable(http_tests ${_http_test_sources})
target_link_libraries(http_tests PRIVATE tessavo_http tessavo_testsupport GTest::gtest_main)
add_test(NAME http_tests COMMAND http_tests)
set_tests_properties(http_tests PROPERTIES TIMEOUT 300)
