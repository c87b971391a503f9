# Decoder suites.
add_executable(zlibhigh_tests
  ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/DecompressEdgeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/DecompressTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zlibhigh/DeflateTest.cpp)
target_link_libraries(zlibhigh_tests PRIVATE tessavo_zlibhigh tessavo_testmain)
gtest_discover_tests(zlibhigh_tests DISCOVERY_TIMEOUT 60)
