# Small programs that play the game's part in the multi-process tests.
add_executable(dp_peer ${CMAKE_CURRENT_SOURCE_DIR}/programs/dp_peer.cpp)
target_link_libraries(dp_peer PRIVATE kickmere_session)
set_target_properties(dp_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# A relay that delays, loses, reorders and cuts datagrams between two programs
# on loopback (its command line is at the top of its source).
add_executable(udp_relay ${CMAKE_CURRENT_SOURCE_DIR}/programs/udp_relay.cpp)
set_target_properties(udp_relay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# A session member that sends snapshots and join answers of its own while
# serving nothing (its command line is at the top of its source).
add_executable(rogue_member ${CMAKE_CURRENT_SOURCE_DIR}/programs/rogue_member.cpp)
target_link_libraries(rogue_member PRIVATE kickmere_net)
set_target_properties(rogue_member PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# Prints each recorded frame's player facings, for the scripts that compare
# how far a disc turned (its command line is at the top of its source).
add_executable(replay_facings ${CMAKE_CURRENT_SOURCE_DIR}/programs/replay_facings.cpp)
target_link_libraries(replay_facings PRIVATE kickmere_replay)
set_target_properties(replay_facings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
