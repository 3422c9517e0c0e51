# The data-file maker and the data file itself. makedat shares the artwork, the
# synthesised sounds and the file writer with the game but needs no Allegro.
add_executable(makedat ${CMAKE_CURRENT_SOURCE_DIR}/makedat.cpp
                       ${CMAKE_CURRENT_SOURCE_DIR}/Png.cpp
                       ${CMAKE_SOURCE_DIR}/src/render/Artwork.cpp
                       ${CMAKE_SOURCE_DIR}/src/render/DataFile.cpp
                       ${CMAKE_SOURCE_DIR}/src/sound/Samples.cpp)
target_include_directories(makedat PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(makedat PRIVATE ZLIB::ZLIB)

# kickmere runs from the build folder and loads kickmere.dat from there.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kickmere.dat
                   COMMAND makedat ${CMAKE_BINARY_DIR}/kickmere.dat
                   DEPENDS makedat
                   COMMENT "Writing kickmere.dat")
# The icon at the sizes desktops ask for, laid out as an icon theme folder.
set(KICKMERE_ICON_SIZES 16 32 48 64 128 256)
set(icon_files)
foreach(size ${KICKMERE_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/kickmere.png)
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
                     COMMAND makedat --icon ${size} ${icon}
                     DEPENDS makedat
                     COMMENT "Drawing the ${size}x${size} icon")
  list(APPEND icon_files ${icon})
endforeach()
set(svg_icon ${CMAKE_BINARY_DIR}/icons/hicolor/scalable/apps/kickmere.svg)
add_custom_command(OUTPUT ${svg_icon}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/scalable/apps
                   COMMAND makedat --svg ${svg_icon}
                   DEPENDS makedat
                   COMMENT "Writing the scalable icon")
list(APPEND icon_files ${svg_icon})
add_custom_target(kickmere_dat ALL DEPENDS ${CMAKE_BINARY_DIR}/kickmere.dat ${icon_files})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
if(TARGET kickmere)
  add_dependencies(kickmere kickmere_dat)
endif()
