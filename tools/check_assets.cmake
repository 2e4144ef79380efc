# Runs gen_assets into a fresh directory and compares each of the ten files byte for
# byte with the committed ones, naming every file that differs.
#   cmake -DGEN=<gen_assets> -DASSETS=<assets dir> -DOUT=<scratch dir> -P check_assets.cmake
foreach(v GEN ASSETS OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_assets: -D${v}=... is missing")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GEN} ${OUT} --icon ${OUT}/icon.png RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_assets: ${GEN} failed (${rc})")
endif()

set(files sHorse.bmp sHorse2.bmp sStar.bmp sKiwi.bmp sLogo.bmp sFont.pcx
          sndIntro.wav sndTitleMusic.wav sndKiwi.wav sndWin.wav)
set(bad "")
foreach(f ${files})
  if(NOT EXISTS ${ASSETS}/${f})
    list(APPEND bad "${f} (missing from ${ASSETS})")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${f} ${ASSETS}/${f}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND bad "${f}")
  endif()
endforeach()

# The icon is not an asset, but it must be a PNG.
file(READ ${OUT}/icon.png sig LIMIT 8 HEX)
if(NOT sig STREQUAL "89504e470d0a1a0a")
  list(APPEND bad "icon.png (not a PNG)")
endif()

if(bad)
  string(REPLACE ";" ", " bad "${bad}")
  message(FATAL_ERROR "generated assets differ from ${ASSETS}: ${bad}\n"
                      "(rebuild them with: cmake --build <build> --target assets)")
endif()
message(STATUS "all ten assets match ${ASSETS}")
