# The soak program behind `make soak` (scripts/soak.sh): not a ctest test.
add_executable(tessavo-soak ${CMAKE_CURRENT_LIST_DIR}/soak/Soak.cpp)
target_link_libraries(tessavo-soak PRIVATE tessavo_exchange tessavo_testsupport)
