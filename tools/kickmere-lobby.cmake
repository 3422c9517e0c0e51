# The lobby launcher: starts kickmere with connection settings.
add_executable(kickmere-lobby ${CMAKE_CURRENT_SOURCE_DIR}/kickmere-lobby.cpp)
target_link_libraries(kickmere-lobby PRIVATE kickmere_session)
set_target_properties(kickmere-lobby PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS kickmere-lobby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
