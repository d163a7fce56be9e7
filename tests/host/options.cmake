# tarnwick-host's command line: the option table, its refusals and the listening address.
tw_unit_test(host_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_test.cc ${PROJECT_SOURCE_DIR}/host/options.cc)
