# libFuzzer targets for the session service's datagram decoder, the lobby
# settings parser and the session directory's reader and table, built with
# clang++ directly (the rest of the build uses g++) and each run for a bounded time. Without a clang that can fuzz they are skipped.
find_program(KICKMERE_CLANGXX NAMES clang++ clang++-14)
# make soak runs them longer (tests/fuzz/run.sh).
set(KICKMERE_FUZZ_SECONDS 4) # seconds each fuzzer runs under ctest
set(fuzz_src ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(dp_src ${CMAKE_SOURCE_DIR}/src/session)
set(fuzz_out ${CMAKE_BINARY_DIR}/fuzz)

set(fuzz_usable FALSE)
if(KICKMERE_CLANGXX)
  file(WRITE ${fuzz_out}/probe.cpp
       "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${KICKMERE_CLANGXX} -fsanitize=fuzzer ${fuzz_out}/probe.cpp -o ${fuzz_out}/probe
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(fuzz_usable TRUE)
  endif()
endif()

set(fuzz_wire_sources ${fuzz_src}/fuzz_wire.cpp ${dp_src}/Wire.cpp ${dp_src}/Guid.cpp)
set(fuzz_directory_sources ${fuzz_src}/fuzz_directory.cpp ${dp_src}/DirectoryWire.cpp ${dp_src}/SessionDirectory.cpp
    ${dp_src}/Introduction.cpp
    ${dp_src}/AddressToken.cpp ${dp_src}/ConnectToken.cpp ${dp_src}/ShownText.cpp ${dp_src}/Guid.cpp)
set(fuzz_lobby_sources ${fuzz_src}/fuzz_lobby.cpp ${dp_src}/LobbySettings.cpp ${dp_src}/Guid.cpp)
file(GLOB dp_headers ${dp_src}/*.h)

# kickmere_fuzzer(NAME SOURCES file... HEADERS file... [LIBS flag...]
#                 [AFTER target] [RUN_FLAGS flag...]): the libFuzzer target
# fuzz_NAME, built from SOURCES and linked with LIBS (rebuilt when SOURCES or
# HEADERS change, and only after the AFTER target is built) and run for a
# bounded time over tests/fuzz/corpus/NAME, with RUN_FLAGS added to
# libFuzzer's; a test that says it is skipped where clang cannot fuzz. The
# other fuzz fragments use it too.
function(kickmere_fuzzer target)
  cmake_parse_arguments(FUZZ "" "AFTER" "SOURCES;HEADERS;LIBS;RUN_FLAGS" ${ARGN})
  if(fuzz_usable)
    add_custom_command(
      OUTPUT ${fuzz_out}/fuzz_${target}
      COMMAND ${KICKMERE_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
              -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src
              -DKICKMERE_VERSION="${PROJECT_VERSION}" ${FUZZ_SOURCES} ${FUZZ_LIBS}
              -o ${fuzz_out}/fuzz_${target}
      DEPENDS ${FUZZ_SOURCES} ${FUZZ_HEADERS}
      COMMENT "Building fuzzer fuzz_${target}"
      VERBATIM)
    add_custom_target(fuzz_${target} ALL DEPENDS ${fuzz_out}/fuzz_${target})
    if(FUZZ_AFTER)
      add_dependencies(fuzz_${target} ${FUZZ_AFTER})
    endif()
    add_test(NAME fuzz_${target}
             COMMAND bash ${fuzz_src}/run.sh ${fuzz_out}/fuzz_${target} ${fuzz_src}/corpus/${target}
                     ${fuzz_out}/found/${target} ${KICKMERE_FUZZ_SECONDS} ${FUZZ_RUN_FLAGS})
    # Its seconds and the start-up, for the order ctest starts tests in (tests/CMakeLists.txt).
    math(EXPR fuzz_cost "${KICKMERE_FUZZ_SECONDS} + 1")
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 120 COST ${fuzz_cost})
  else()
    add_test(NAME fuzz_${target} COMMAND ${CMAKE_COMMAND} -E echo "no clang++ with -fsanitize=fuzzer: skipped")
    set_tests_properties(fuzz_${target} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
  endif()
endfunction()

foreach(target wire lobby directory)
  kickmere_fuzzer(${target} SOURCES ${fuzz_${target}_sources} HEADERS ${dp_headers})
endforeach()
