// The metafile object the load dispatcher draws from. Playing metafiles is the
// platform's job; the platform hands its loader to the core when the library
// starts (SetMetafileLoader).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velbix {

class TBitmap;

class TMetafile {
 public:
  virtual ~TMetafile() = default;
  // Size in screen pixels.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Draws the picture with its top-left corner at (0, 0), at its own size.
  virtual void Draw(TBitmap& target) const = 0;
};

// Makes a metafile object of a whole file's bytes.
using MetafileLoader = std::unique_ptr<TMetafile> (*)(std::vector<std::uint8_t> bytes);

void SetMetafileLoader(MetafileLoader loader);
// Loads through the installed loader; EInvalidGraphic when none is installed.
std::unique_ptr<TMetafile> LoadMetafileBytes(std::vector<std::uint8_t> bytes);

}  // namespace velbix
