/*
 * Keeps one loader function pointer for the whole process, set and read atomically, and hands each
 * metafile's bytes to it; loading before any loader is set throws EInvalidGraphic.
 */
#include "imaging/TMetafile.h"

#include <atomic>

#include "imaging/errors.h"

namespace velbix {

namespace {
std::atomic<MetafileLoader> g_loader{nullptr};
}

void SetMetafileLoader(MetafileLoader loader) { g_loader.store(loader); }

std::unique_ptr<TMetafile> LoadMetafileBytes(std::vector<std::uint8_t> bytes) {
  MetafileLoader loader = g_loader.load();
  if (!loader) throw EInvalidGraphic("Metafile support not available");
  return loader(std::move(bytes));
}

}  // namespace velbix
