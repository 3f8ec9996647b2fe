# zlib for the Windows faces: built from Debian's source package with the same
# cross toolchain as the DLL (static library only), fetched once into the build
# tree and reused from there, like libjpeg-turbo (VelbixWinJpeg.cmake).
#
# Included from the top-level CMakeLists, this defines the imported target
# ZLIB::ZLIB. Run with `cmake -P` it fetches and unpacks the source package
# into DEST.
#
# Offline builds: point VELBIX_WINZLIB_SOURCE_DIR at an unpacked zlib source tree.

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEST OR NOT WORK)
    message(FATAL_ERROR "VelbixWinZlib.cmake -P needs -DDEST=<dir> -DWORK=<dir>")
  endif()
  find_program(APT_GET apt-get)
  if(NOT APT_GET)
    message(FATAL_ERROR "apt-get is needed to fetch zlib's source package "
                        "(or set VELBIX_WINZLIB_SOURCE_DIR to an unpacked source tree)")
  endif()
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  execute_process(COMMAND "${APT_GET}" source zlib
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc TIMEOUT 900)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "`apt-get source zlib` failed (${rc}). It needs dpkg-dev and a "
                        "deb-src entry in the apt sources, followed by `apt-get update`.")
  endif()
  file(GLOB candidates LIST_DIRECTORIES true "${WORK}/zlib-*")
  set(unpacked "")
  foreach(c IN LISTS candidates)
    if(IS_DIRECTORY "${c}" AND EXISTS "${c}/zlib.h")
      set(unpacked "${c}")
    endif()
  endforeach()
  if(NOT unpacked)
    message(FATAL_ERROR "apt-get source left no zlib source tree in ${WORK}")
  endif()
  file(REMOVE_RECURSE "${DEST}")
  file(RENAME "${unpacked}" "${DEST}")
  file(REMOVE_RECURSE "${WORK}")
  return()
endif()

set(VELBIX_WINZLIB_SOURCE_DIR "" CACHE PATH
    "Unpacked zlib source tree to build instead of fetching Debian's source package")

set(_vx_zlib_root "${CMAKE_BINARY_DIR}/_deps/winzlib")
set(_vx_zlib_prefix "${_vx_zlib_root}/install")
set(_vx_zlib_lib "${_vx_zlib_prefix}/lib/libz.a")
file(MAKE_DIRECTORY "${_vx_zlib_prefix}/include")

if(VELBIX_WINZLIB_SOURCE_DIR)
  set(_vx_zlib_source "${VELBIX_WINZLIB_SOURCE_DIR}")
  set(_vx_zlib_download DOWNLOAD_COMMAND "")
else()
  set(_vx_zlib_source "${_vx_zlib_root}/source")
  set(_vx_zlib_download DOWNLOAD_COMMAND
      ${CMAKE_COMMAND} -DDEST=${_vx_zlib_source} -DWORK=${_vx_zlib_root}/fetch
      -P ${CMAKE_CURRENT_LIST_FILE})
endif()

# zlib's own makefile for mingw builds exactly the static library; the sources
# are copied into the build folder so that the fetched tree stays untouched.
set(_vx_zlib_prefix_tool "${CMAKE_C_COMPILER}")
string(REGEX REPLACE "gcc(-posix)?$" "" _vx_zlib_prefix_tool "${_vx_zlib_prefix_tool}")
get_filename_component(_vx_zlib_prefix_tool "${_vx_zlib_prefix_tool}" NAME)

include(ExternalProject)
ExternalProject_Add(velbix_winzlib
  PREFIX "${_vx_zlib_root}"
  STAMP_DIR "${_vx_zlib_root}/stamp"
  TMP_DIR "${_vx_zlib_root}/tmp"
  SOURCE_DIR "${_vx_zlib_source}"
  BINARY_DIR "${_vx_zlib_root}/build"
  INSTALL_DIR "${_vx_zlib_prefix}"
  ${_vx_zlib_download}
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E copy_directory <SOURCE_DIR> <BINARY_DIR>
  BUILD_COMMAND make -C <BINARY_DIR> -f win32/Makefile.gcc PREFIX=${_vx_zlib_prefix_tool}
                "CFLAGS=-O2 -Wall" libz.a
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib <INSTALL_DIR>/include
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libz.a <INSTALL_DIR>/lib/libz.a
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/zlib.h <BINARY_DIR>/zconf.h <INSTALL_DIR>/include
  BUILD_BYPRODUCTS "${_vx_zlib_lib}"
  LOG_DOWNLOAD ON
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION "${_vx_zlib_lib}"
  INTERFACE_INCLUDE_DIRECTORIES "${_vx_zlib_prefix}/include")
add_dependencies(ZLIB::ZLIB velbix_winzlib)
