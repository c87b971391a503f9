# The reading tools' benchmark (run-40-reading.sh).
add_executable(reading_bench ${CMAKE_CURRENT_LIST_DIR}/xmlview/reading_bench.cpp)
target_link_libraries(reading_bench PRIVATE tessavo_format tessavo_find Threads::Threads)
set_target_properties(reading_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The formatted view in the window, offscreen.
if(TARGET tessavo_app)
  add_executable(reading_window_bench ${CMAKE_CURRENT_LIST_DIR}/xmlview/reading_window_bench.cpp)
  target_link_libraries(reading_window_bench PRIVATE tessavo_app)
  set_target_properties(reading_window_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
