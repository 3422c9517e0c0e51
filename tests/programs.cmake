# Small programs that play the game's part in the multi-process tests.
add_executable(dp_peer ${CMAKE_CURRENT_SOURCE_DIR}/programs/dp_peer.cpp)
target_link_libraries(dp_peer PRIVATE kickmere_session)
set_target_properties(dp_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# A relay that delays, loses, reorders and cuts datagrams between two programs
# on loopback (its command line is at the top of its source).
add_executable(udp_relay ${CMAKE_CURRENT_SOURCE_DIR}/programs/udp_relay.cpp)
set_target_properties(udp_relay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
