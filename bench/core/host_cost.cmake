# What a connection and a cheap request cost tarnwick-host in each mode (the host of TARNWICK_BUILD_DIR).
tw_bench(host_cost_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_cost_bench.cc LIBS tw_e2e_support)
add_dependencies(host_cost_bench Tarnwick tarnwick-host)
