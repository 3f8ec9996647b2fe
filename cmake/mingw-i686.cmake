# Cross toolchain for the 32-bit Windows face (Velbix.dll): mingw-w64, i686.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELBIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
