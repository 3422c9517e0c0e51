# The session directory: a program with no display that lists sessions beyond
# one network.
add_executable(kickmere-directory ${CMAKE_CURRENT_SOURCE_DIR}/kickmere-directory.cpp)
target_link_libraries(kickmere-directory PRIVATE kickmere_session)
set_target_properties(kickmere-directory PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kickmere-directory RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
