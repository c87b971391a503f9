# The window's benchmarks (run-30-window.sh, run-40-panes.sh).
add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/app/window_bench.cpp)
target_link_libraries(window_bench PRIVATE tessavo_app tessavo_testsupport)
set_target_properties(window_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(memo_bench ${CMAKE_CURRENT_LIST_DIR}/app/memo_bench.cpp)
target_link_libraries(memo_bench PRIVATE tessavo_app tessavo_testsupport ZLIB::ZLIB)
set_target_properties(memo_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(pane_text_bench ${CMAKE_CURRENT_LIST_DIR}/app/pane_text_bench.cpp)
target_link_libraries(pane_text_bench PRIVATE tessavo_app benchmark::benchmark)
set_target_properties(pane_text_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
add_executable(history_window_bench ${CMAKE_CURRENT_LIST_DIR}/app/history_window_bench.cpp)
target_link_libraries(history_window_bench PRIVATE tessavo_app Qt6::Test ZLIB::ZLIB)
set_target_properties(history_window_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# Start-up against a bare Qt Widgets window (run-35-startup.sh); the
# watcher needs xcb's headers.
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/startup/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
set_target_properties(bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TESSAVO_XCB QUIET IMPORTED_TARGET xcb)
endif()
if(TESSAVO_XCB_FOUND)
  add_executable(map_watch ${CMAKE_CURRENT_LIST_DIR}/startup/map_watch.cpp)
  target_link_libraries(map_watch PRIVATE PkgConfig::TESSAVO_XCB)
  set_target_properties(map_watch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
