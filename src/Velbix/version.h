// The library's version. The build may hand it in from the project version;
// otherwise this literal stands, and it must equal the project version in
// CMakeLists.txt (a tool test compares them) and the VELBIX_VERSION_* macros
// of velbix.h (checked when version.cpp compiles).
#pragma once

#ifndef VELBIX_VERSION_STRING
#define VELBIX_VERSION_STRING "1.0.0"
#endif
