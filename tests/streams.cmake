# Byte stream suite.
add_executable(streams_tests ${CMAKE_CURRENT_LIST_DIR}/streams/StreamsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/streams/MessageTest.cpp)
target_link_libraries(streams_tests PRIVATE tessavo_streams tessavo_testmain)
gtest_discover_tests(streams_tests DISCOVERY_TIMEOUT 60)
