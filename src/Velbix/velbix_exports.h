// Included by the export units: the public declarations, exported.
#pragma once

#ifdef _WIN32
#define VELBIX_BUILDING 1
#endif
#include "velbix.h"

// On Windows the .def file names the exports; elsewhere visibility does.
#ifdef _WIN32
#define VELBIX_EXPORT
#else
#define VELBIX_EXPORT __attribute__((visibility("default")))
#endif
