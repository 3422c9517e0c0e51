# The data-file maker and the data file itself. makedat shares the artwork and
# the file writer with the renderer but needs no Allegro.
add_executable(makedat ${CMAKE_CURRENT_SOURCE_DIR}/makedat.cpp
                       ${CMAKE_SOURCE_DIR}/src/render/Artwork.cpp
                       ${CMAKE_SOURCE_DIR}/src/render/DataFile.cpp)
target_include_directories(makedat PRIVATE ${CMAKE_SOURCE_DIR}/src)

# kickmere runs from the build folder and loads kickmere.dat from there.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kickmere.dat
                   COMMAND makedat ${CMAKE_BINARY_DIR}/kickmere.dat
                   DEPENDS makedat
                   COMMENT "Writing kickmere.dat")
add_custom_target(kickmere_dat ALL DEPENDS ${CMAKE_BINARY_DIR}/kickmere.dat)
if(TARGET kickmere)
  add_dependencies(kickmere kickmere_dat)
endif()
