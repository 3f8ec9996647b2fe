// Windows metafiles on the portable build: our own player draws the records
// that real drawings use (see metafile_player.cpp). The file is checked when it
// is loaded, so a damaged file fails before the caller's bitmap is sized.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "platform/metafile_format.h"
#include "platform/portable/metafile_player.h"
#include "platform/portable/portable_state.h"
#include "platform/win32api.h"

namespace velbix::platform {

namespace {

// Screen pixels per inch of the portable build's model screen.
constexpr int kScreenPixelsPerInch = 96;

class TPortableMetafile final : public TMetafile {
 public:
  TPortableMetafile(std::vector<std::uint8_t> bytes, const wmf::Layout& layout)
      : bytes_(std::move(bytes)), layout_(layout) {}

  int Width() const override { return layout_.width; }
  int Height() const override { return layout_.height; }

  void Draw(TBitmap& target) const override {
    if (target.Empty()) return;
    // The player draws 32-bit pixels; other formats go through a 32-bit copy.
    const bool direct = target.BitsPerPixel() == 32;
    TBitmap copy;
    if (!direct) {
      copy.Assign(target);
      copy.SetPixelFormat(TPixelFormat::pf32bit);
    }
    TBitmap& canvas = direct ? target : copy;
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(canvas.Height()));
    for (int y = 0; y < canvas.Height(); ++y) rows[static_cast<std::size_t>(y)] = canvas.ScanLine(y);
    wmfplay::PlayMetafile(bytes_.data(), bytes_.size(), layout_, rows.data(), canvas.Width(), canvas.Height());
    if (!direct) target.Draw(0, 0, copy);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  wmf::Layout layout_;
};

}  // namespace

std::unique_ptr<TMetafile> LoadMetafile(const std::string& path) { return LoadMetafileFromBytes(ReadWholeFile(path)); }

std::unique_ptr<TMetafile> LoadMetafileFromBytes(std::vector<std::uint8_t> bytes) {
  const wmf::Layout layout = wmf::ReadLayout(bytes.data(), bytes.size(), kScreenPixelsPerInch, kScreenPixelsPerInch);
  return std::make_unique<TPortableMetafile>(std::move(bytes), layout);
}

}  // namespace velbix::platform
