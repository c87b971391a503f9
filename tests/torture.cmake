# The allocation-failure torture behind `make torture` (scripts/check-asan.sh
# runs it in the sanitizer build). The C heap's functions are wrapped so the
# counter sees what the project's own code, and through it zlib and expat,
# asks of them.
add_executable(tessavo-torture ${CMAKE_CURRENT_LIST_DIR}/torture/Torture.cpp)
target_link_libraries(tessavo-torture PRIVATE
  tessavo_exchange tessavo_editor_text tessavo_format tessavo_query tessavo_history tessavo_compare tessavo_testsupport SQLite::SQLite3)
target_link_options(tessavo-torture PRIVATE
  -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc)
add_test(NAME torture COMMAND tessavo-torture)
set_tests_properties(torture PROPERTIES LABELS torture TIMEOUT 900)
