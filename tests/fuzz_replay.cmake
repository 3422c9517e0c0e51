# libFuzzer target for the replay file reader, built like the other fuzzers
# (tests/fuzz.cmake) and run for a bounded time.
set(replay_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_replay.cpp ${CMAKE_SOURCE_DIR}/src/replay/ReplayFile.cpp
    ${CMAKE_SOURCE_DIR}/src/net/GameMessages.cpp ${CMAKE_SOURCE_DIR}/src/world/World.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Field.cpp ${CMAKE_SOURCE_DIR}/src/world/Heading.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Physics.cpp ${CMAKE_SOURCE_DIR}/src/world/MatchLimits.cpp)
file(GLOB replay_fuzz_headers ${CMAKE_SOURCE_DIR}/src/replay/*.h ${CMAKE_SOURCE_DIR}/src/net/*.h
     ${CMAKE_SOURCE_DIR}/src/world/*.h)
if(fuzz_usable)
  add_custom_command(
    OUTPUT ${fuzz_out}/fuzz_replay
    COMMAND ${KICKMERE_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src ${replay_fuzz_sources}
            -o ${fuzz_out}/fuzz_replay
    DEPENDS ${replay_fuzz_sources} ${replay_fuzz_headers}
    COMMENT "Building fuzzer fuzz_replay")
  add_custom_target(fuzz_replay ALL DEPENDS ${fuzz_out}/fuzz_replay)
  add_test(NAME fuzz_replay
           COMMAND bash ${fuzz_src}/run.sh ${fuzz_out}/fuzz_replay ${fuzz_src}/corpus/replay
                   ${fuzz_out}/found/replay ${KICKMERE_FUZZ_SECONDS})
  set_tests_properties(fuzz_replay PROPERTIES TIMEOUT 120)
else()
  add_test(NAME fuzz_replay COMMAND ${CMAKE_COMMAND} -E echo "no clang++ with -fsanitize=fuzzer: skipped")
  set_tests_properties(fuzz_replay PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
endif()
