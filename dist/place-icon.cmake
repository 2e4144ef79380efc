# Copies the game's icon into a hicolor theme tree under the folder it is
# given, in the size folder that matches the picture, so the install rules do
# not have to know which size the asset generator draws.
#   cmake -DICON=kiwi-derby.png -DTHEME_ROOT=<dir> -P place-icon.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT EXISTS "${ICON}")
  message(FATAL_ERROR "place-icon: the icon ${ICON} was not made")
endif()
file(READ "${ICON}" header LIMIT 24 HEX)
if(NOT header MATCHES "^89504e470d0a1a0a........49484452")
  message(FATAL_ERROR "place-icon: ${ICON} is not a PNG file")
endif()
string(SUBSTRING "${header}" 32 8 width_hex)
string(SUBSTRING "${header}" 40 8 height_hex)
math(EXPR width "0x${width_hex}")
math(EXPR height "0x${height_hex}")
# The fixed sizes of the hicolor theme that desktops look in.
set(sizes 16 22 24 32 48 64 96 128 192 256 512)
if(NOT width EQUAL height OR NOT width IN_LIST sizes)
  message(FATAL_ERROR "place-icon: ${ICON} is ${width}x${height}; the hicolor theme needs a square of ${sizes}")
endif()
file(REMOVE_RECURSE "${THEME_ROOT}/hicolor")
file(MAKE_DIRECTORY "${THEME_ROOT}/hicolor/${width}x${height}/apps")
file(COPY "${ICON}" DESTINATION "${THEME_ROOT}/hicolor/${width}x${height}/apps")
