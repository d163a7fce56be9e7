tw_unit_test(core_db_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_text_test.cc LIBS tw_core)
