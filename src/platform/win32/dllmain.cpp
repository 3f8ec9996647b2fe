// Entry point of Velbix.dll. It only records the module handle: the window
// system must not be touched under the loader lock, so everything else (the
// screen's colour depth, the units' start) waits for the first export call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/module.h"

namespace {
::HINSTANCE g_module = nullptr;
}

namespace velbix::platform::win32 {

::HINSTANCE OwnModule() {
  if (!g_module) {
    // Linked into something other than the DLL (no DllMain ran): the module
    // that holds this very function.
    ::HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&OwnModule), &self);
    return self;
  }
  return g_module;
}

}  // namespace velbix::platform::win32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}
