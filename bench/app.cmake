# The window's benchmarks (run-30-window.sh, run-40-panes.sh).
set(_scripted_server ${PROJECT_SOURCE_DIR}/tests/support/ScriptedServer.cpp)
if(TARGET tessavo_app AND TARGET tessavo_http AND EXISTS ${_scripted_server})
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/app/window_bench.cpp ${_scripted_server})
  target_include_directories(window_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(window_bench PRIVATE tessavo_app Threads::Threads)
  set_target_properties(window_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

  add_executable(memo_bench ${CMAKE_CURRENT_LIST_DIR}/app/memo_bench.cpp ${_scripted_server})
  target_include_directories(memo_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(memo_bench PRIVATE tessavo_app ZLIB::ZLIB Threads::Threads)
  set_target_properties(memo_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

  add_executable(pane_text_bench ${CMAKE_CURRENT_LIST_DIR}/app/pane_text_bench.cpp)
  target_link_libraries(pane_text_bench PRIVATE tessavo_app benchmark::benchmark)
  set_target_properties(pane_text_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
