// The library's version. It must equal the project version in CMakeLists.txt
// and the VELBIX_VERSION_* macros of velbix.h; a tool test compares the first,
// the build below the second.
#pragma once

#define VELBIX_VERSION_STRING "1.0.0"
