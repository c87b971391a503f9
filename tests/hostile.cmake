# The hostile-service suite (label "hostile"): a loopback server plays a
# broken or hostile service against PostXmlRequest and against the window,
# a share of it over TLS too.
# Each scenario runs as a ctest test of its own, in a process of its own, so
# the peak memory each one reads at its end is that scenario's peak.
# Scenarios whose names begin "Large" move hundreds of MiB; they carry the
# label "hostile-large" as well, so a slow build (sanitizers) can leave them out.
set(_hostile ${CMAKE_CURRENT_LIST_DIR}/hostile)

add_library(tessavo_hostile_support STATIC
  ${_hostile}/Scenarios.cpp)
target_link_libraries(tessavo_hostile_support PUBLIC tessavo_exchange tessavo_testsupport GTest::gtest)

add_executable(hostile_tests ${_hostile}/ExchangeHostileTest.cpp ${_hostile}/TlsHostileTest.cpp
  ${_hostile}/StreamedExchangeTest.cpp)
target_link_libraries(hostile_tests PRIVATE tessavo_hostile_support tessavo_testmain)
# The streamed exchange plays the reply table too.
gtest_discover_tests(hostile_tests
  TEST_PREFIX "hostile."
  TEST_FILTER "-*Large*"
  DISCOVERY_MODE PRE_TEST
  NO_PRETTY_VALUES
  PROPERTIES LABELS "hostile" TIMEOUT 180)
gtest_discover_tests(hostile_tests
  TEST_PREFIX "hostile."
  TEST_FILTER "*Large*"
  DISCOVERY_MODE PRE_TEST
  NO_PRETTY_VALUES
  TEST_LIST hostile_large_tests
  PROPERTIES TIMEOUT 180)

# The same against the window, offscreen.
if(TESSAVO_WITH_APP)
  add_executable(hostile_window_tests ${_hostile}/WindowHostileTest.cpp ${_hostile}/TlsWindowTest.cpp)
  target_link_libraries(hostile_window_tests PRIVATE tessavo_hostile_support tessavo_windowtestmain)
  gtest_discover_tests(hostile_window_tests
    TEST_PREFIX "hostile.window."
    TEST_FILTER "-*Large*"
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS "hostile" TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(hostile_window_tests
    TEST_PREFIX "hostile.window."
    TEST_FILTER "*Large*"
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_LIST hostile_window_large_tests
    PROPERTIES TIMEOUT 180 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
# Two labels do not pass through the discovery's PROPERTIES; set them once
# the tests are known.
set(_labels ${CMAKE_CURRENT_BINARY_DIR}/hostile_large_labels.cmake)
file(WRITE ${_labels}
  "foreach(_t IN LISTS hostile_large_tests hostile_window_large_tests)\n"
  "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"hostile;hostile-large\")\n"
  "endforeach()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels})
