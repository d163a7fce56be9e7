# What the host does when libmicrohttpd panics, and where its log goes.
tw_unit_test(host_panic_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/panic_test.cc ${PROJECT_SOURCE_DIR}/host/panic.cc
             LIBS tw_platform PkgConfig::MHD)
