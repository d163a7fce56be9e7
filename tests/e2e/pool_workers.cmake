# The host's pool mode with requests that wait: a stalled carrier holds no request that needs none,
# a full queue answers 503 and stores nothing, a stop answers the queued requests and cuts the rest.
tw_e2e_test(e2e_pool_workers SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_workers_test.cc LIBS tw_server tw_fake_carrier)
