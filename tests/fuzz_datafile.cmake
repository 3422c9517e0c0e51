# libFuzzer target for the data file's check and Allegro's load of what it
# passes, built and run as the other fuzzers are (kickmere_fuzzer, tests/fuzz.cmake).
set(datafile_fuzz_sources ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_datafile.cpp
    ${CMAKE_SOURCE_DIR}/src/render/DataFile.cpp ${CMAKE_SOURCE_DIR}/src/render/Artwork.cpp)
file(GLOB datafile_fuzz_headers ${CMAKE_SOURCE_DIR}/src/render/*.h ${CMAKE_SOURCE_DIR}/tests/fuzz/*.h)
kickmere_fuzzer(datafile SOURCES ${datafile_fuzz_sources} HEADERS ${datafile_fuzz_headers} LIBS -lalleg)
