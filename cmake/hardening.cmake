# Debian's hardening flags for the normal build, as dpkg-buildflags gives them with
# every hardening feature on: the stack protector, format-string errors,
# _FORTIFY_SOURCE, and a read-only relocation table bound at start-up (relro, now).
# The build type keeps choosing -O and -g, so those are left out of Debian's set.
# Builds without optimisation get none of it (_FORTIFY_SOURCE needs -O), nor do
# sanitizer builds, which bring their own checks and must not meet fortified calls.
option(KIWI_HARDENING "Build with Debian's hardening flags from dpkg-buildflags" ON)
find_program(KIWI_DPKG_BUILDFLAGS dpkg-buildflags)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _kiwi_build_type)
if(NOT KIWI_HARDENING)
  return()
elseif(KIWI_SANITIZE)
  message(STATUS "Hardening flags: off in the sanitizer build")
  return()
elseif(_kiwi_build_type STREQUAL "DEBUG" OR _kiwi_build_type STREQUAL "")
  message(STATUS "Hardening flags: off in an unoptimised (${CMAKE_BUILD_TYPE}) build")
  return()
elseif(NOT KIWI_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (package dpkg-dev) is missing: building without Debian's hardening flags")
  return()
endif()

# A Debian build sets its own choice in the environment; otherwise everything on.
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(_kiwi_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(_kiwi_maint_options hardening=+all)
endif()

function(kiwi_buildflags kind out)
  # Run from the source folder, so Debian's -ffile-prefix-map turns its paths into "."
  # and the build leaves no trace of where it was made.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${_kiwi_maint_options}
            ${KIWI_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (status ${status})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kiwi_buildflags(CPPFLAGS KIWI_CPPFLAGS)
kiwi_buildflags(CFLAGS KIWI_CFLAGS)
kiwi_buildflags(CXXFLAGS KIWI_CXXFLAGS)
kiwi_buildflags(LDFLAGS KIWI_LDFLAGS)
string(REPLACE ";" " " _kiwi_shown "${KIWI_CPPFLAGS};${KIWI_CXXFLAGS};${KIWI_LDFLAGS}")
message(STATUS "Hardening flags: ${_kiwi_shown}")
list(TRANSFORM KIWI_CFLAGS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:C>:\\1>")
list(TRANSFORM KIWI_CXXFLAGS REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
add_compile_options(${KIWI_CPPFLAGS} ${KIWI_CFLAGS} ${KIWI_CXXFLAGS})
add_link_options(${KIWI_LDFLAGS})
