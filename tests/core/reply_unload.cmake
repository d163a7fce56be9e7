# The host started, made to log a request and stopped: the library's teardown leaves nothing behind
# (in the sanitizer build, no leak report). Uses the host and library of its own build.
tw_unit_test(core_reply_unload_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_unload_test.cc LIBS tw_e2e_support)
target_compile_definitions(core_reply_unload_test PRIVATE TW_TEST_BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(core_reply_unload_test Tarnwick tarnwick-host)
