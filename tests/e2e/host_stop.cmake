# tarnwick-host stops cleanly (exit 0, "stopped") right after each of its refusals and under load,
# in both of its modes; the load runs with the host's main thread slowed by a preloaded library.
tw_e2e_test(e2e_host_stop SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_stop_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/framing_refusals.cc)
add_dependencies(e2e_host_stop tw_slow_epoll_del)
# A stop within its bound whatever the database does: statements waiting on a lock are cancelled and
# answered, a database that answers nothing is given up on (both modes at once).
tw_e2e_test(e2e_host_stop_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_stop_database_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/framing_refusals.cc)
add_dependencies(e2e_host_stop_database tw_stuck_unload)
