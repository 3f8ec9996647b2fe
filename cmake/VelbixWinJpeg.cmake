# libjpeg for the Windows face: libjpeg-turbo, built from Debian's source
# package with the same cross toolchain as the DLL (static library, libjpeg
# API only), fetched once into the build tree and reused from there. The
# source is never kept in the repository.
#
# Included from the top-level CMakeLists, this defines the imported target
# JPEG::JPEG; VelbixFetchDebianSource.cmake fetches the source package.
#
# Offline builds: point VELBIX_WINJPEG_SOURCE_DIR at an unpacked
# libjpeg-turbo source tree.

include(ExternalProject)

set(VELBIX_WINJPEG_SOURCE_DIR "" CACHE PATH
    "Unpacked libjpeg-turbo source tree to build instead of fetching Debian's source package")
set(VELBIX_WINJPEG_JOBS 3 CACHE STRING "Parallel compile jobs for building libjpeg-turbo")

set(_vx_jpeg_root "${CMAKE_BINARY_DIR}/_deps/winjpeg")
set(_vx_jpeg_prefix "${_vx_jpeg_root}/install")
set(_vx_jpeg_lib "${_vx_jpeg_prefix}/lib/libjpeg.a")
# The imported target names this directory; it must exist before the first build.
file(MAKE_DIRECTORY "${_vx_jpeg_prefix}/include")

if(VELBIX_WINJPEG_SOURCE_DIR)
  set(_vx_jpeg_source "${VELBIX_WINJPEG_SOURCE_DIR}")
  set(_vx_jpeg_download DOWNLOAD_COMMAND "")
else()
  set(_vx_jpeg_source "${_vx_jpeg_root}/source")
  set(_vx_jpeg_download DOWNLOAD_COMMAND
      ${CMAKE_COMMAND} -DDEST=${_vx_jpeg_source} -DWORK=${_vx_jpeg_root}/fetch
      -DPACKAGE=libjpeg-turbo -DMARKER=jpeglib.h
      -P ${CMAKE_CURRENT_LIST_DIR}/VelbixFetchDebianSource.cmake)
endif()

# SIMD code needs nasm; without it libjpeg-turbo's plain C paths are used.
find_program(VELBIX_NASM nasm)
if(VELBIX_NASM)
  set(_vx_jpeg_simd ON)
else()
  set(_vx_jpeg_simd OFF)
endif()

ExternalProject_Add(velbix_winjpeg
  PREFIX "${_vx_jpeg_root}"
  STAMP_DIR "${_vx_jpeg_root}/stamp"
  TMP_DIR "${_vx_jpeg_root}/tmp"
  SOURCE_DIR "${_vx_jpeg_source}"
  BINARY_DIR "${_vx_jpeg_root}/build"
  INSTALL_DIR "${_vx_jpeg_prefix}"
  ${_vx_jpeg_download}
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DENABLE_SHARED=OFF
    -DENABLE_STATIC=ON
    -DWITH_TURBOJPEG=OFF
    -DWITH_JAVA=OFF
    -DWITH_SIMD=${_vx_jpeg_simd}
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${VELBIX_WINJPEG_JOBS} --target jpeg-static
  # Only the library and its four headers: installing would build the tools too.
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib <INSTALL_DIR>/include
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libjpeg.a <INSTALL_DIR>/lib/libjpeg.a
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/jconfig.h <SOURCE_DIR>/jpeglib.h <SOURCE_DIR>/jmorecfg.h
            <SOURCE_DIR>/jerror.h <INSTALL_DIR>/include
  BUILD_BYPRODUCTS "${_vx_jpeg_lib}"
  LOG_DOWNLOAD ON
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
set_target_properties(JPEG::JPEG PROPERTIES
  IMPORTED_LOCATION "${_vx_jpeg_lib}"
  INTERFACE_INCLUDE_DIRECTORIES "${_vx_jpeg_prefix}/include")
add_dependencies(JPEG::JPEG velbix_winjpeg)
