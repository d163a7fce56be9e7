# The host's answers to framing it does not serve and to requests past its limits, in both of its
# modes.
tw_e2e_test(e2e_host_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_framing_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/framing_refusals.cc)
