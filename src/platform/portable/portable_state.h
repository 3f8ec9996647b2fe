// Host-side access to the portable window-system model (velbix_portable.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/win32api.h"
#include "velbix_portable.h"

namespace velbix::platform {

// Lets a host create a top-level window, read a window's details or destroy it along with all its
// descendants, and add or read bitmaps in the shared handle table. PortableWithBitmap runs its
// callback while holding the table's lock, so the callback must not call these functions.
HWND PortableCreateParent(int width, int height);
bool PortableDestroyWindow(HWND window);
bool PortableWindowInfo(HWND window, VXWindowInfo* info);
HBITMAP PortableAddBitmap(TBitmap bitmap);
bool PortableWithBitmap(HBITMAP handle, const std::function<void(const TBitmap&)>& fn);
int PortableLiveBitmaps();
int PortableLiveWindows();

}  // namespace velbix::platform
