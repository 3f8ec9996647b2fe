// The DLL's own module handle, recorded when the loader attaches it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace velbix::platform::win32 {

// The module this code was linked into: the DLL's HINSTANCE.
::HINSTANCE OwnModule();

}  // namespace velbix::platform::win32
