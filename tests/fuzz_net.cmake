# libFuzzer target for the game message readers and the snapshot applier, built
# and run as the session service's fuzzers are (kickmere_fuzzer, tests/fuzz.cmake).
set(net_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_net.cpp ${CMAKE_SOURCE_DIR}/src/net/GameMessages.cpp
    ${CMAKE_SOURCE_DIR}/src/net/TimedSnapshot.cpp
    ${CMAKE_SOURCE_DIR}/src/world/World.cpp ${CMAKE_SOURCE_DIR}/src/world/Random.cpp ${CMAKE_SOURCE_DIR}/src/world/Field.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Heading.cpp ${CMAKE_SOURCE_DIR}/src/world/Physics.cpp)
file(GLOB net_fuzz_headers ${CMAKE_SOURCE_DIR}/src/net/*.h ${CMAKE_SOURCE_DIR}/src/world/*.h
     ${CMAKE_SOURCE_DIR}/tests/WorldFixtures.h)
kickmere_fuzzer(net SOURCES ${net_fuzz_sources} HEADERS ${net_fuzz_headers})
