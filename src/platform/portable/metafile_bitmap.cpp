// Bitmaps inside metafile records: a packed BITMAPINFO (header, colour table,
// pixels) as GDI takes it. We put a BMP file header in front and let the
// library's own BMP reader decode it, so every variant it reads (1 to 32 bits,
// bit fields, run-length coding, OS/2 headers) works here too.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"
#include "platform/portable/metafile_player.h"

namespace velbix::platform::wmfplay {

namespace {

// Larger bitmaps than this in one record are not drawn.
constexpr std::int64_t kMaxDibPixels = std::int64_t{1} << 26;
constexpr std::uint32_t kBiBitfields = 3;

}  // namespace

std::unique_ptr<Dib> DecodePackedDib(const std::uint8_t* data, std::size_t size, WorkBudget& budget) {
  if (size < 12) return nullptr;
  const std::uint32_t headerSize = GetU32LE(data);
  std::int64_t width, height;
  int bits;
  std::uint64_t tableBytes;
  if (headerSize == 12) {
    width = GetU16LE(data + 4);
    height = static_cast<std::int16_t>(GetU16LE(data + 6));
    bits = GetU16LE(data + 10);
    tableBytes = bits <= 8 ? (std::uint64_t{3} << bits) : 0;
  } else {
    if (headerSize < 16 || headerSize > size) return nullptr;
    width = static_cast<std::int32_t>(GetU32LE(data + 4));
    height = static_cast<std::int32_t>(GetU32LE(data + 8));
    bits = GetU16LE(data + 14);
    const std::uint32_t compression = headerSize >= 20 ? GetU32LE(data + 16) : 0;
    std::uint32_t colours = headerSize >= 36 ? std::min<std::uint32_t>(GetU32LE(data + 32), 256) : 0;
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    tableBytes = static_cast<std::uint64_t>(colours) * 4;
    if (compression == kBiBitfields && headerSize == 40) tableBytes += 12;
  }
  if (bits <= 0 || bits > 32) return nullptr;
  const std::int64_t absHeight = height < 0 ? -height : height;
  if (width <= 0 || absHeight <= 0 || width * absHeight > kMaxDibPixels) return nullptr;
  if (headerSize + tableBytes > size) return nullptr;
  budget.Spend(width * absHeight);

  std::vector<std::uint8_t> file(14 + size);
  file[0] = 'B';
  file[1] = 'M';
  PutU32LE(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  PutU32LE(file.data() + 10, static_cast<std::uint32_t>(14 + headerSize + tableBytes));
  std::memcpy(file.data() + 14, data, size);
  TBitmap bitmap;
  try {
    TMemoryStream stream(std::move(file));
    bitmap.LoadFromStream(stream);
  } catch (const Exception&) {
    return nullptr;  // a damaged bitmap is not drawn; the rest of the picture is
  }
  if (bitmap.Empty()) return nullptr;

  auto dib = std::make_unique<Dib>();
  dib->width = bitmap.Width();
  dib->height = bitmap.Height();
  dib->monochrome = bits == 1;
  dib->pixels.resize(static_cast<std::size_t>(dib->width) * static_cast<std::size_t>(dib->height));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(dib->width) * 4);
  const TPalette& palette = bitmap.EffectivePalette();
  for (int y = 0; y < dib->height; ++y) {
    DecodeRowToBGRA(bitmap.ScanLine(y), bitmap.PixelFormat(), palette, dib->width, row.data());
    std::uint32_t* out = dib->pixels.data() + static_cast<std::size_t>(y) * dib->width;
    for (int x = 0; x < dib->width; ++x) out[x] = GetU32LE(row.data() + 4 * x) & 0x00FFFFFFu;
  }
  return dib;
}

}  // namespace velbix::platform::wmfplay
