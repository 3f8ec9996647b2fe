# The mingw-w64 cross toolchain of both Windows faces, included by
# mingw-i686.cmake and mingw-x86_64.cmake once they have set
# CMAKE_SYSTEM_PROCESSOR and VELBIX_MINGW_TRIPLE.
#
# The posix thread flavour of the compiler is used because the library relies
# on std::mutex / std::call_once; together with -static at link time the
# threading runtime ends up inside the DLL, so it imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VELBIX_MINGW_TRIPLE}-gcc-posix ${VELBIX_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELBIX_MINGW_TRIPLE}-g++-posix ${VELBIX_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELBIX_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${VELBIX_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${VELBIX_MINGW_TRIPLE}-ranlib)
find_program(CMAKE_OBJDUMP NAMES ${VELBIX_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VELBIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built with this toolchain run under Wine on Linux (the 64-bit
# loader for 64-bit programs: the plain front end prefers the 32-bit one).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  find_program(VELBIX_WINE NAMES wine64 wine PATHS /usr/lib/wine)
else()
  find_program(VELBIX_WINE NAMES wine)
endif()
