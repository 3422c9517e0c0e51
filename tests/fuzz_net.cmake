# libFuzzer target for the game message readers and the snapshot applier, built
# like the session service's fuzzers (tests/fuzz.cmake) and run for a bounded time.
set(net_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_net.cpp ${CMAKE_SOURCE_DIR}/src/net/GameMessages.cpp
    ${CMAKE_SOURCE_DIR}/src/world/World.cpp ${CMAKE_SOURCE_DIR}/src/world/Field.cpp
    ${CMAKE_SOURCE_DIR}/src/world/Heading.cpp ${CMAKE_SOURCE_DIR}/src/world/Physics.cpp)
file(GLOB net_fuzz_headers ${CMAKE_SOURCE_DIR}/src/net/*.h ${CMAKE_SOURCE_DIR}/src/world/*.h)
if(fuzz_usable)
  add_custom_command(
    OUTPUT ${fuzz_out}/fuzz_net
    COMMAND ${KICKMERE_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src ${net_fuzz_sources}
            -o ${fuzz_out}/fuzz_net
    DEPENDS ${net_fuzz_sources} ${net_fuzz_headers}
    COMMENT "Building fuzzer fuzz_net")
  add_custom_target(fuzz_net ALL DEPENDS ${fuzz_out}/fuzz_net)
  add_test(NAME fuzz_net
           COMMAND bash ${fuzz_src}/run.sh ${fuzz_out}/fuzz_net ${fuzz_src}/corpus/net ${fuzz_out}/found/net
                   ${KICKMERE_FUZZ_SECONDS})
  set_tests_properties(fuzz_net PROPERTIES TIMEOUT 120)
else()
  add_test(NAME fuzz_net COMMAND ${CMAKE_COMMAND} -E echo "no clang++ with -fsanitize=fuzzer: skipped")
  set_tests_properties(fuzz_net PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
endif()
