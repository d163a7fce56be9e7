# The request workers of the host's pool mode: bounded queue, close and join.
tw_unit_test(host_workers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/workers_test.cc ${PROJECT_SOURCE_DIR}/host/workers.cc)
