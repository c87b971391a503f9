# The window's suite, run offscreen, and the program that renders the
# screenshot of the README.
# The scripted server is compiled in directly: its library target is made
# by a part of this directory that is included later.
set(_scripted_server ${CMAKE_CURRENT_LIST_DIR}/support/ScriptedServer.cpp)
# Names other than loopback ones never reach a name server.
set(_offline_resolver ${CMAKE_CURRENT_LIST_DIR}/support/OfflineResolver.cpp)
if(TARGET tessavo_app AND TARGET tessavo_http AND EXISTS ${_scripted_server})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  file(GLOB _app_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/app/*_test.cpp)
  add_executable(app_tests ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp ${_app_test_sources} ${_scripted_server}
    ${_offline_resolver})
  target_include_directories(app_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(app_tests PRIVATE tessavo_app Qt6::Test GTest::gtest Threads::Threads)
  add_test(NAME app_tests COMMAND app_tests)
  set_tests_properties(app_tests PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)

  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/app/screenshot/render_window.cpp)
    add_executable(render_window ${CMAKE_CURRENT_LIST_DIR}/app/screenshot/render_window.cpp)
    target_link_libraries(render_window PRIVATE tessavo_app)
  endif()
endif()
