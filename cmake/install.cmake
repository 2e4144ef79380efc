# Installing Kiwi Derby the way Debian lays out its games, and packaging it as a .deb.
#
#   <prefix>/games/kiwi-derby                    launcher: enters the data folder, runs the game
#   <prefix>/lib/games/kiwi-derby/kiwi-derby     the game program
#   <prefix>/share/games/kiwi-derby/             the ten data files
#   <prefix>/share/applications/kiwi-derby.desktop
#   <prefix>/share/icons/hicolor/<size>/apps/kiwi-derby.png
#   <prefix>/share/man/man6/kiwi-derby.6.gz
#
# The game opens its data by bare name from the working directory; the launcher
# finds both folders relative to itself, so any prefix works.

set(KIWI_LAUNCHER_DIR games)
set(KIWI_GAME_DIR lib/games/kiwi-derby)
set(KIWI_DATA_DIR share/games/kiwi-derby)
set(KIWI_DIST_DIR ${PROJECT_BINARY_DIR}/dist)

install(TARGETS kiwi-derby RUNTIME DESTINATION ${KIWI_GAME_DIR})

set(KIWI_ASSET_FILES
    sHorse.bmp sHorse2.bmp sStar.bmp sKiwi.bmp sLogo.bmp sFont.pcx
    sndIntro.wav sndTitleMusic.wav sndKiwi.wav sndWin.wav)
list(TRANSFORM KIWI_ASSET_FILES PREPEND ${PROJECT_SOURCE_DIR}/assets/)
install(FILES ${KIWI_ASSET_FILES} DESTINATION ${KIWI_DATA_DIR})

# The launcher, with the paths from its own folder to the game and the data.
file(RELATIVE_PATH KIWI_DATA_FROM_LAUNCHER /prefix/${KIWI_LAUNCHER_DIR} /prefix/${KIWI_DATA_DIR})
file(RELATIVE_PATH KIWI_GAME_FROM_LAUNCHER /prefix/${KIWI_LAUNCHER_DIR}
     /prefix/${KIWI_GAME_DIR}/kiwi-derby)
configure_file(${PROJECT_SOURCE_DIR}/dist/kiwi-derby.sh.in ${KIWI_DIST_DIR}/kiwi-derby @ONLY)
install(PROGRAMS ${KIWI_DIST_DIR}/kiwi-derby DESTINATION ${KIWI_LAUNCHER_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/dist/kiwi-derby.desktop DESTINATION share/applications)

# The manual page, compressed as Debian ships them (gzip -9n: no name, no time stamp).
find_program(KIWI_GZIP gzip REQUIRED)
set(KIWI_MAN_DATE 2026-12-18)
configure_file(${PROJECT_SOURCE_DIR}/dist/kiwi-derby.6.in ${KIWI_DIST_DIR}/kiwi-derby.6 @ONLY)
add_custom_command(
  OUTPUT ${KIWI_DIST_DIR}/kiwi-derby.6.gz
  COMMAND ${KIWI_GZIP} -9nkf ${KIWI_DIST_DIR}/kiwi-derby.6
  DEPENDS ${KIWI_DIST_DIR}/kiwi-derby.6
  COMMENT "Compressing the manual page")
install(FILES ${KIWI_DIST_DIR}/kiwi-derby.6.gz DESTINATION share/man/man6)
set(KIWI_DIST_OUTPUTS ${KIWI_DIST_DIR}/kiwi-derby.6.gz)

# The icon is drawn by the asset generator from the horse art, then put into the
# hicolor size folder that matches the picture.
if(TARGET gen_assets)
  add_custom_command(
    OUTPUT ${KIWI_DIST_DIR}/icons.stamp
    # The generator always writes the ten files too; they go to a scratch folder.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KIWI_DIST_DIR}/icon-assets
    COMMAND gen_assets ${KIWI_DIST_DIR}/icon-assets --icon ${KIWI_DIST_DIR}/kiwi-derby.png
    COMMAND ${CMAKE_COMMAND} -DICON=${KIWI_DIST_DIR}/kiwi-derby.png
            -DTHEME_ROOT=${KIWI_DIST_DIR}/icons -P ${PROJECT_SOURCE_DIR}/dist/place-icon.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${KIWI_DIST_DIR}/icons.stamp
    DEPENDS gen_assets ${PROJECT_SOURCE_DIR}/dist/place-icon.cmake
    COMMENT "Drawing the game's icon")
  list(APPEND KIWI_DIST_OUTPUTS ${KIWI_DIST_DIR}/icons.stamp)
  install(DIRECTORY ${KIWI_DIST_DIR}/icons/ DESTINATION share/icons)
else()
  message(WARNING "gen_assets is not built, so the install has no icon")
endif()

add_custom_target(kiwi_dist ALL DEPENDS ${KIWI_DIST_OUTPUTS})

# The .deb: `cpack` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiwi-derby)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kiwi Derby developers <kiwi-derby@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player arcade horse race with flying kiwis")
# The long description; cpack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kiwi Derby is a full-screen horse race for two players at one keyboard.
Kiwis fly across the screen, and every kiwi a horse touches pushes it
forward and makes it a little harder to steer. The first horse past the
right edge wins.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps gives the exact runtime packages (liballegro4.4, libc6, libstdc++6 ...);
# without it, name the ones the game links.
find_program(KIWI_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KIWI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "liballegro4.4 (>= 2:4.4.3.1), libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0)")
endif()
if(KIWI_SANITIZE)
  message(STATUS "This build links the sanitizers: do not package it with cpack")
endif()
include(CPack)
