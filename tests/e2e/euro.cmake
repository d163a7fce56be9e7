# The euro sign through the database layer, and through the requests that store and read text.
tw_e2e_test(e2e_db_euro SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_euro_test.cc LIBS tw_server)
tw_e2e_test(e2e_euro_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/euro_text_test.cc)
