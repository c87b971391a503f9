# The soak program behind `make soak` (scripts/soak.sh): not a ctest test.
if(TARGET tessavo_exchange AND TARGET tessavo_http AND TARGET tessavo_zlibhigh)
  add_executable(tessavo-soak ${CMAKE_CURRENT_LIST_DIR}/soak/Soak.cpp)
  target_include_directories(tessavo-soak PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(tessavo-soak PRIVATE tessavo_exchange)
endif()
