# The soak program behind `make soak` (scripts/soak.sh): not a ctest test.
add_executable(tessavo-soak ${CMAKE_CURRENT_LIST_DIR}/soak/Soak.cpp)
target_link_libraries(tessavo-soak PRIVATE tessavo_exchange tessavo_testsupport)
if(TESSAVO_WITH_APP)
  # The same through the window, with the history and a query after each Send.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(tessavo-window-soak ${CMAKE_CURRENT_LIST_DIR}/soak/WindowSoak.cpp)
  target_link_libraries(tessavo-window-soak PRIVATE
    tessavo_app tessavo_history tessavo_query tessavo_testsupport Qt6::Test)
  # The window with its history panel open beside two tessavo-post writers.
  add_executable(tessavo-history-soak ${CMAKE_CURRENT_LIST_DIR}/soak/HistorySoak.cpp)
  target_link_libraries(tessavo-history-soak PRIVATE tessavo_app tessavo_history tessavo_testsupport Qt6::Test
    SQLite::SQLite3)
endif()
