# tarnwick-host's command line run as a program: --help, refusals, a taken port, relative paths.
tw_e2e_test(e2e_host_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_options_test.cc)
add_dependencies(e2e_host_options tw_slow_epoll_del)
