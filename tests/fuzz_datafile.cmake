# libFuzzer target for the data file's check and Allegro's load of what it
# passes, built like the session service's fuzzers (tests/fuzz.cmake).
set(datafile_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_datafile.cpp
    ${CMAKE_SOURCE_DIR}/src/render/DataFile.cpp ${CMAKE_SOURCE_DIR}/src/render/Artwork.cpp)
file(GLOB datafile_fuzz_headers ${CMAKE_SOURCE_DIR}/src/render/*.h)
if(fuzz_usable)
  add_custom_command(
    OUTPUT ${fuzz_out}/fuzz_datafile
    COMMAND ${KICKMERE_CLANGXX} -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
            -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR}/src ${datafile_fuzz_sources}
            -lalleg -o ${fuzz_out}/fuzz_datafile
    DEPENDS ${datafile_fuzz_sources} ${datafile_fuzz_headers}
    COMMENT "Building fuzzer fuzz_datafile")
  add_custom_target(fuzz_datafile ALL DEPENDS ${fuzz_out}/fuzz_datafile)
  add_test(NAME fuzz_datafile
           COMMAND bash ${fuzz_src}/run.sh ${fuzz_out}/fuzz_datafile ${fuzz_src}/corpus/datafile
                   ${fuzz_out}/found/datafile ${KICKMERE_FUZZ_SECONDS})
  set_tests_properties(fuzz_datafile PROPERTIES TIMEOUT 120)
else()
  add_test(NAME fuzz_datafile COMMAND ${CMAKE_COMMAND} -E echo "no clang++ with -fsanitize=fuzzer: skipped")
  set_tests_properties(fuzz_datafile PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
endif()
