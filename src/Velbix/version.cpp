// VXGetVersion: the one version text the library, the tool and the packages share.
#include "Velbix/version.h"

#include <string_view>

#include "Velbix/velbix_exports.h"
#include "velbix.h"

namespace {

// Catch a version bumped in one place only.
#define VELBIX_STR2(x) #x
#define VELBIX_STR(x) VELBIX_STR2(x)
static_assert(std::string_view(VELBIX_VERSION_STRING) ==
                  VELBIX_STR(VELBIX_VERSION_MAJOR) "." VELBIX_STR(VELBIX_VERSION_MINOR) "." VELBIX_STR(
                      VELBIX_VERSION_PATCH),
              "version.h and velbix.h disagree on the version");

}  // namespace

// velbix_portable.h is for the Linux face; the DLL keeps its 21 exports, so the
// symbol is only made visible there.
extern "C" VELBIX_EXPORT const char* VXGetVersion(void) { return VELBIX_VERSION_STRING; }
