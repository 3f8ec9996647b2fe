// The host's process-wide settings, the same on both faces: the library's
// version (the one text the library, the tool and the packages share), where
// the message of a refused file goes, and the picture budget.
#include "Velbix/version.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Velbix/host_settings.h"
#include "Velbix/velbix_exports.h"
#include "imaging/memory.h"
#include "platform/message.h"
#include "velbix.h"

namespace velbix {

namespace {

// Catch a version bumped in one place only.
#define VELBIX_STR2(x) #x
#define VELBIX_STR(x) VELBIX_STR2(x)
static_assert(std::string_view(VELBIX_VERSION_STRING) ==
                  VELBIX_STR(VELBIX_VERSION_MAJOR) "." VELBIX_STR(VELBIX_VERSION_MINOR) "." VELBIX_STR(
                      VELBIX_VERSION_PATCH),
              "version.h and velbix.h disagree on the version");

struct MessageRoute {
  std::mutex mutex;
  bool chosen = false;  // the host called VXSetMessageHandler
  VXMessageHandler handler = nullptr;
  void* user = nullptr;
};

MessageRoute& Route() {
  static MessageRoute* route = new MessageRoute;  // lives as long as the process; hosts may call late
  return *route;
}

}  // namespace

void DeliverMessage(const std::string& text, const std::string& caption) {
  bool chosen;
  VXMessageHandler handler;
  void* user;
  {
    MessageRoute& r = Route();
    std::lock_guard lock(r.mutex);
    chosen = r.chosen;
    handler = r.handler;
    user = r.user;
  }
  if (!chosen) {
    platform::ShowErrorMessage(text, caption);
    return;
  }
  if (!handler) return;
  // Called outside the lock: a handler may set another one.
  const std::string utf8 = platform::MessageTextUtf8(text);
  const std::string captionUtf8 = platform::MessageTextUtf8(caption);
  handler(utf8.c_str(), captionUtf8.c_str(), text.c_str(), static_cast<std::uint32_t>(text.size()), user);
}

}  // namespace velbix

extern "C" {

VELBIX_EXPORT void VXAPI VXSetMessageHandler(VXMessageHandler handler, void* user) {
  velbix::MessageRoute& r = velbix::Route();
  std::lock_guard lock(r.mutex);
  r.chosen = true;
  r.handler = handler;
  r.user = user;
}

VELBIX_EXPORT uint32_t VXAPI VXSetMaxPixels(uint32_t max_pixels) {
  const std::uint64_t previous = velbix::SetMaxPixels(max_pixels);
  return previous > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(previous);
}

VELBIX_EXPORT const char* VXAPI VXGetVersion(void) { return VELBIX_VERSION_STRING; }

}  // extern "C"
