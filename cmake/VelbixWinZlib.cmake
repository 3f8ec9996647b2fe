# zlib for the Windows faces: built from Debian's source package with the same
# cross toolchain as the DLL (static library only), fetched once into the build
# tree and reused from there, like libjpeg-turbo (VelbixWinJpeg.cmake).
#
# Included from the top-level CMakeLists, this defines the imported target
# ZLIB::ZLIB; VelbixFetchDebianSource.cmake fetches the source package.
#
# Offline builds: point VELBIX_WINZLIB_SOURCE_DIR at an unpacked zlib source tree.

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
      -DPACKAGE=zlib -DMARKER=zlib.h
      -P ${CMAKE_CURRENT_LIST_DIR}/VelbixFetchDebianSource.cmake)
endif()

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
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  # Only the static library and its two headers.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zlibstatic
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib <INSTALL_DIR>/include
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libzlibstatic.a <INSTALL_DIR>/lib/libz.a
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/zconf.h <SOURCE_DIR>/zlib.h <INSTALL_DIR>/include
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
