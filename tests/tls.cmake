# The HTTP client over TLS: a loopback TLS server in front of the loopback
# one, with a CA and certificates made at test time.
add_executable(tls_tests ${CMAKE_CURRENT_LIST_DIR}/tls/TlsClientTest.cpp)
target_link_libraries(tls_tests PRIVATE tessavo_http tessavo_testmain)
add_test(NAME tls_tests COMMAND tls_tests)
set_tests_properties(tls_tests PROPERTIES TIMEOUT 300)
