# libFuzzer target for the replay file reader, built and run as the other
# fuzzers are (kickmere_fuzzer, tests/fuzz.cmake).
set(replay_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_replay.cpp ${CMAKE_SOURCE_DIR}/src/replay/ReplayFile.cpp
    ${CMAKE_SOURCE_DIR}/src/net/GameMessages.cpp ${CMAKE_SOURCE_DIR}/src/world/World.cpp ${CMAKE_SOURCE_DIR}/src/world/Random.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Field.cpp ${CMAKE_SOURCE_DIR}/src/world/Heading.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Physics.cpp ${CMAKE_SOURCE_DIR}/src/world/MatchLimits.cpp)
file(GLOB replay_fuzz_headers ${CMAKE_SOURCE_DIR}/src/replay/*.h ${CMAKE_SOURCE_DIR}/src/net/*.h
     ${CMAKE_SOURCE_DIR}/src/world/*.h)
kickmere_fuzzer(replay SOURCES ${replay_fuzz_sources} HEADERS ${replay_fuzz_headers})
