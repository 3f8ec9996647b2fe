#include "imaging/TMetafile.h"

#include <atomic>

#include "imaging/errors.h"

namespace velbix {

namespace {
std::atomic<MetafileLoader> g_loader{nullptr};
std::atomic<MetafileBytesLoader> g_bytesLoader{nullptr};
}

void SetMetafileLoader(MetafileLoader loader) { g_loader.store(loader); }
void SetMetafileBytesLoader(MetafileBytesLoader loader) { g_bytesLoader.store(loader); }

std::unique_ptr<TMetafile> LoadMetafileFile(const std::string& path) {
  MetafileLoader loader = g_loader.load();
  if (!loader) throw EInvalidGraphic("Metafile support not available");
  return loader(path);
}

std::unique_ptr<TMetafile> LoadMetafileBytes(std::vector<std::uint8_t> bytes) {
  MetafileBytesLoader loader = g_bytesLoader.load();
  if (!loader) throw EInvalidGraphic("Metafile support not available");
  return loader(std::move(bytes));
}

}  // namespace velbix
