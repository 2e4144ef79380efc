# Installing Kiwi Derby the way Debian lays out its games, and packaging it as a .deb.
#
#   <prefix>/games/kiwi-derby                    launcher: enters the data folder, runs the game
#   <prefix>/lib/games/kiwi-derby/kiwi-derby     the game program
#   <prefix>/share/games/kiwi-derby/             the ten data files
#   <prefix>/share/applications/org.example.kiwi_derby.desktop
#   <prefix>/share/metainfo/org.example.kiwi_derby.metainfo.xml
#   <prefix>/share/icons/hicolor/<size>/apps/kiwi-derby.png
#   <prefix>/share/man/man6/kiwi-derby.6.gz
#   <prefix>/share/doc/kiwi-derby/copyright, changelog.Debian.gz
#   <prefix>/share/lintian/overrides/kiwi-derby
#
# The game opens its data by bare name from the working directory; the launcher
# finds both folders relative to itself, so any prefix works.

set(KIWI_LAUNCHER_DIR games)
set(KIWI_GAME_DIR lib/games/kiwi-derby)
set(KIWI_DATA_DIR share/games/kiwi-derby)
set(KIWI_DOC_DIR share/doc/kiwi-derby)
set(KIWI_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
# The desktop entry and the AppStream data share one reverse-domain id, as both formats ask.
set(KIWI_APP_ID org.example.kiwi_derby)
set(KIWI_CONTACT "Kiwi Derby developers <kiwi-derby@example.org>")

install(TARGETS kiwi-derby RUNTIME DESTINATION ${KIWI_GAME_DIR})
# Strip as Debian does: the compiler's .comment and .note say nothing to a player.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KIWI_GAME_DIR}/kiwi-derby\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"could not strip the game program\")
    endif()
  endif()")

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

install(FILES ${PROJECT_SOURCE_DIR}/dist/${KIWI_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/${KIWI_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The copyright file in Debian's machine-readable form, with the licence text taken
# from LICENSE (from its grant on; a lone "." stands for an empty line).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/dist/changelog)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KIWI_LICENSE_TEXT)
string(FIND "${KIWI_LICENSE_TEXT}" "Permission is hereby granted" grant)
if(grant LESS 0)
  message(FATAL_ERROR "LICENSE has no \"Permission is hereby granted\": the copyright file needs its grant")
endif()
string(SUBSTRING "${KIWI_LICENSE_TEXT}" ${grant} -1 KIWI_LICENSE_TEXT)
string(STRIP "${KIWI_LICENSE_TEXT}" KIWI_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" KIWI_LICENSE_TEXT "${KIWI_LICENSE_TEXT}")
string(REPLACE "\n" "\n " KIWI_LICENSE_TEXT " ${KIWI_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/dist/copyright.in ${KIWI_DIST_DIR}/copyright @ONLY)
install(FILES ${KIWI_DIST_DIR}/copyright DESTINATION ${KIWI_DOC_DIR})

# The package's version comes from its changelog's newest entry, as in any Debian
# package; its upstream part has to be this project's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/changelog KIWI_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KIWI_CHANGELOG_TOP MATCHES "^kiwi-derby \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "dist/changelog: the first line is not \"kiwi-derby (<version>-<revision>) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "dist/changelog's newest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: add an entry")
endif()
set(KIWI_DEB_REVISION ${CMAKE_MATCH_2})

# The manual page and the changelog, compressed as Debian ships them
# (gzip -9n: no name, no time stamp, so the package is the same on every build).
find_program(KIWI_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${KIWI_DIST_DIR}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/dist/changelog ${KIWI_DIST_DIR}/changelog.Debian
  COMMAND ${KIWI_GZIP} -9nf ${KIWI_DIST_DIR}/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/dist/changelog
  COMMENT "Compressing the changelog")
install(FILES ${KIWI_DIST_DIR}/changelog.Debian.gz DESTINATION ${KIWI_DOC_DIR})
# What lintian is told to let pass, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/dist/lintian-overrides
        DESTINATION share/lintian/overrides RENAME kiwi-derby)
set(KIWI_MAN_DATE 2026-12-18)
configure_file(${PROJECT_SOURCE_DIR}/dist/kiwi-derby.6.in ${KIWI_DIST_DIR}/kiwi-derby.6 @ONLY)
add_custom_command(
  OUTPUT ${KIWI_DIST_DIR}/kiwi-derby.6.gz
  COMMAND ${KIWI_GZIP} -9nkf ${KIWI_DIST_DIR}/kiwi-derby.6
  DEPENDS ${KIWI_DIST_DIR}/kiwi-derby.6
  COMMENT "Compressing the manual page")
install(FILES ${KIWI_DIST_DIR}/kiwi-derby.6.gz DESTINATION share/man/man6)
set(KIWI_DIST_OUTPUTS ${KIWI_DIST_DIR}/kiwi-derby.6.gz ${KIWI_DIST_DIR}/changelog.Debian.gz)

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
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KIWI_DEB_REVISION})
set(CPACK_PACKAGE_CONTACT "${KIWI_CONTACT}")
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
# libnice is opened at run time (for STUN), so no tool sees it: it is named here.
if(KIWI_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnice10")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "liballegro4.4 (>= 2:4.4.3.1), libenet7 (>= 1.3.17), libsodium23 (>= 1.0.18), libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1 (>= 3.0), libnettle8, libnice10")
endif()
if(KIWI_SANITIZE)
  message(STATUS "This build links the sanitizers: do not package it with cpack")
endif()
include(CPack)
