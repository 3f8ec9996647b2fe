// The ".tif" and ".tiff" entries of the load dispatcher: the file object's picture reaches
// the caller's bitmap; format errors leave it as it was.
#include <gtest/gtest.h>

#include <string>

#include "formats/gfx_files.h"
#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;

TEST(TiffDispatch, TifFilesLoadThroughTheFileObject) {
  Scratch dir;
  const std::string sample = std::string(VELBIX_SAMPLES_DIR) + "/tif_palette_stripes.tif";
  TTIFFFile direct;
  direct.LoadFromFile(sample);
  const auto bytes = ReadBytes(sample);
  for (const char* name : {"a.tif", "b.TIF", "c.Tif", "d.tiff", "e.TIFF"}) {
    WriteBytes(dir.File(name), bytes);
    TBitmap b;
    LoadGraphicFile(b, dir.File(name));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit) << name;
    EXPECT_EQ(b.Palette(), direct.Bitmap.Palette()) << name;
    EXPECT_EQ(RGBOf(b), RGBOf(direct.Bitmap)) << name;
  }
  // A format error reaches the caller and leaves its bitmap as it was.
  auto broken = bytes;
  broken[2] = 43;
  WriteBytes(dir.File("e.tif"), broken);
  TBitmap kept;
  kept.SetPixelFormat(TPixelFormat::pf24bit);
  kept.SetSize(3, 2);
  try {
    LoadGraphicFile(kept, dir.File("e.tif"));
    ADD_FAILURE() << "no error";
  } catch (const EGraphicFormat& e) {
    EXPECT_STREQ(e.what(), "TIFF: Unsupported version");
  }
  EXPECT_EQ(kept.Width(), 3);
  EXPECT_EQ(kept.PixelFormat(), TPixelFormat::pf24bit);
}

}  // namespace
}  // namespace velbix
