#include <memory>
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "platform/win32api.h"
namespace velbix::platform {
std::unique_ptr<TMetafile> LoadMetafile(const std::string&) { throw EInvalidGraphic("Metafile player not available yet"); }
}
