# The HTTP client over TLS: a loopback TLS server in front of the scripted
# one, with a CA and certificates made at test time.
if(TARGET tessavo_testsupport)
  file(GLOB _tls_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tls/*.cpp)
  add_executable(tls_tests ${_tls_test_sources})
  target_include_directories(tls_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http)
  target_link_libraries(tls_tests PRIVATE tessavo_http tessavo_testsupport GTest::gtest_main)
  add_test(NAME tls_tests COMMAND tls_tests)
  set_tests_properties(tls_tests PROPERTIES TIMEOUT 300)
endif()

# A share of the hostile scenarios over TLS, in the hostile suite's program.
if(TARGET hostile_tests)
  target_sources(hostile_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hostile/TlsHostileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TlsFront.cpp)
  target_include_directories(hostile_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(hostile_tests PRIVATE tessavo_certmaker)
endif()
if(TARGET hostile_window_tests)
  target_sources(hostile_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hostile/TlsWindowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TlsFront.cpp)
  target_include_directories(hostile_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(hostile_window_tests PRIVATE tessavo_certmaker)
endif()
