# libFuzzer targets for what lies behind the checked readers: the joining
# machine's path from an acceptance to drawn frames, the chat's readers, the
# session service's handling of what peers send, and the data file's path from
# its bytes to the pictures drawn.
# The game's own sources are compiled once, with the fuzzers' flags, into one
# archive both link.
file(GLOB game_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.cpp)
list(FILTER game_fuzz_sources EXCLUDE REGEX "/main\\.cpp$")
file(GLOB_RECURSE game_fuzz_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h)
set(game_archive ${fuzz_out}/game/libgame.a)
if(fuzz_usable)
  # One target builds the archive, so that the fuzzers linking it never build it twice at once.
  add_custom_command(
    OUTPUT ${game_archive}
    COMMAND ${CMAKE_COMMAND} -E env KICKMERE_VERSION=${PROJECT_VERSION} bash ${fuzz_src}/build_archive.sh ${KICKMERE_CLANGXX} ${game_archive} ${CMAKE_SOURCE_DIR}/src
            ${game_fuzz_sources}
    DEPENDS ${game_fuzz_sources} ${game_fuzz_headers} ${fuzz_src}/build_archive.sh
    COMMENT "Building the game for the fuzzers")
  add_custom_target(fuzz_game_archive ALL DEPENDS ${game_archive})
endif()
foreach(target client chat session exchange datagram prediction)
  kickmere_fuzzer(${target} SOURCES ${fuzz_src}/fuzz_${target}.cpp ${game_archive}
                  LIBS -lalleg -lenet -lfltk -lX11 -lpthread AFTER fuzz_game_archive)
endforeach()
# The data file as the game reads and uses it. The game says on standard error
# why each damaged file is not loaded: closed for the target, whose own
# reports libFuzzer still prints.
kickmere_fuzzer(gamedata SOURCES ${fuzz_src}/fuzz_gamedata.cpp ${game_archive} HEADERS ${fuzz_src}/ScratchFile.h
                LIBS -lalleg -lenet -lfltk -lX11 -lpthread AFTER fuzz_game_archive RUN_FLAGS -close_fd_mask=2)
