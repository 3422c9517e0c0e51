# The lobby launcher: starts kickmere with connection settings. It checks the
# game's own options with the game's rules before handing them on.
add_executable(kickmere-lobby ${CMAKE_CURRENT_SOURCE_DIR}/kickmere-lobby.cpp
                              ${CMAKE_SOURCE_DIR}/src/match/PlayOptions.cpp)
target_link_libraries(kickmere-lobby PRIVATE kickmere_directplay)
set_target_properties(kickmere-lobby PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kickmere-lobby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
