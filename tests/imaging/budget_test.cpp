// The picture budget: pictures beyond it are refused where their size is
// known, before anything picture-sized exists; pictures inside it load as
// they always did, from a file or from memory alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_compare.h"
#include "GIFImage/GIFContainer.h"
#include "Velbix/pipeline.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "platform/portable/portable_state.h"
#include "test_util.h"

namespace velbix {
namespace {

using test::ExpectSamePicture;
using test::Sample;

// With a limit of 1000 pixels, 1000 x 1 and 40 x 25 = 1000 pass while 1001 x 1 and 41 x 25 = 1025
// are refused; a zero or negative width passes whatever the height, and 0x7FFFFFFF squared, which
// needs 64 bits, is still refused.
TEST(PictureBudget, RefusesExactlyWhatExceedsIt) {
  const ScopedMaxPixels budget(1000);
  struct Row {
    std::int64_t w, h;
    bool refused;
  } rows[] = {{1000, 1, false}, {1, 1000, false}, {1001, 1, true}, {40, 25, false},
              {41, 25, true},   {0, 1 << 30, false}, {-5, 1 << 30, false}, {0x7FFFFFFF, 0x7FFFFFFF, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + " x " + std::to_string(r.h));
    if (r.refused)
      EXPECT_THROW(CheckPictureSize(r.w, r.h), EPictureTooLarge);
    else
      EXPECT_NO_THROW(CheckPictureSize(r.w, r.h));
  }
}

// The limit is shared state read by later tests, so it is put back to its starting value; setting
// 0 gives DefaultMaxPixels instead of a limit of zero.
TEST(PictureBudget, SetReturnsThePreviousAndZeroRestoresTheDefault) {
  const std::uint64_t start = MaxPixels();
  EXPECT_EQ(SetMaxPixels(12345), start);
  EXPECT_EQ(MaxPixels(), 12345u);
  EXPECT_EQ(SetMaxPixels(0), 12345u);
  EXPECT_EQ(MaxPixels(), DefaultMaxPixels());
  SetMaxPixels(start);
}

// The 10 x 10 picture is made before the limit of 100 exists; 11 x 10 = 110 is then refused before
// anything is allocated, and the message names the requested size.
TEST(PictureBudget, BitmapRefusesBeforeAllocatingAndKeepsItsPicture) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  bitmap.SetSize(10, 10);
  bitmap.SetPixel(3, 4, RGBColor(1, 2, 3));
  const ScopedMaxPixels budget(100);
  try {
    bitmap.SetSize(11, 10);
    FAIL() << "no error";
  } catch (const EOutOfMemory& e) {  // the budget is a memory error to callers that only know those
    EXPECT_NE(dynamic_cast<const EPictureTooLarge*>(&e), nullptr);
    EXPECT_NE(std::string(e.what()).find("11 x 10"), std::string::npos) << e.what();
  }
  EXPECT_EQ(bitmap.Width(), 10);
  EXPECT_EQ(bitmap.Height(), 10);
  EXPECT_EQ(bitmap.Pixel(3, 4), RGBColor(1, 2, 3));
}

std::vector<std::uint8_t> Bytes(const std::string& path) { return ReadWholeFile(path); }

// The reference is loaded before any limit is set; under 5000 pixels the two frames total 6144 and
// are refused, while keeping only the first counts 3072, leaves frame 1 empty and gives the same
// frame 0 data as the reference.
TEST(PictureBudget, GifFramesCountTogetherUnlessOnlyTheFirstIsKept) {
  // Two frames of 64 x 48 (3072 pixels each) on a 64 x 48 screen.
  const std::vector<std::uint8_t> gif = Bytes(Sample("gif_two_frames.gif"));
  TGIFImage reference;
  {
    TMemoryStream s = TMemoryStream::View(gif.data(), gif.size());
    reference.LoadFromStream(s);
  }
  ASSERT_EQ(reference.FrameCount(), 2);
  ASSERT_FALSE(reference.Frame(1)->Empty());

  const ScopedMaxPixels budget(5000);
  {
    TGIFImage all;
    TMemoryStream s = TMemoryStream::View(gif.data(), gif.size());
    EXPECT_THROW(all.LoadFromStream(s), EPictureTooLarge);
  }
  TGIFImage first;
  first.KeepOnlyFirstFrame = true;
  TMemoryStream s = TMemoryStream::View(gif.data(), gif.size());
  first.LoadFromStream(s);
  ASSERT_EQ(first.FrameCount(), 2);
  EXPECT_TRUE(first.Frame(1)->Empty());
  EXPECT_EQ(first.KeptFramePixels(), 3072u);
  ASSERT_EQ(first.Frame(0)->DataSize(), reference.Frame(0)->DataSize());
  EXPECT_EQ(std::vector<std::uint8_t>(first.Frame(0)->Data(), first.Frame(0)->Data() + 3072),
            std::vector<std::uint8_t>(reference.Frame(0)->Data(), reference.Frame(0)->Data() + 3072));
}

// The first frame is kept and the second dropped, yet the second is still parsed, so its code size
// of 12 fails the whole load with a GIFException.
TEST(PictureBudget, LaterFramesThatAreNotKeptAreStillChecked) {
  // A second frame whose LZW code size no table can hold fails the load,
  // kept or not.
  std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (std::uint8_t codeSize : {std::uint8_t{2}, std::uint8_t{12}}) {
    const std::uint8_t frame[] = {',', 0, 0, 0, 0, 2, 0, 2, 0, 0, codeSize, 1, 0x2C, 0};
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
  }
  gif.push_back(';');
  TGIFImage image;
  image.KeepOnlyFirstFrame = true;
  TMemoryStream s = TMemoryStream::View(gif.data(), gif.size());
  EXPECT_THROW(image.LoadFromStream(s), GIFException);
}

// Each sample is loaded by file and from its bytes with the extension taken from its path, and
// both must give the same picture; the metafile loader is installed first so the WMF sample can be
// read from bytes.
TEST(LoadFromMemory, GivesWhatTheFileGives) {
  EnsureLibraryStarted();
  SetMetafileLoader(&platform::LoadMetafileFromBytes);
  for (const char* name : {"bmp_rle8_stripes.bmp", "gif_offset_transparent.gif", "jpg_colour_wheel.jpg",
                           "pcx_rgb24_rings.pcx", "tga_rle_wheel.tga", "pcd_landscape_rings.pcd",
                           "tif_palette_stripes.tif", "wmf_two_shapes.wmf"}) {
    SCOPED_TRACE(name);
    const std::string path = Sample(name);
    TBitmap fromFile, fromMemory;
    LoadGraphicFile(fromFile, path);
    ASSERT_FALSE(fromFile.Empty());
    const std::vector<std::uint8_t> bytes = Bytes(path);
    LoadGraphicFromMemory(fromMemory, LowerExtension(path), bytes.data(), bytes.size());
    ExpectSamePicture(fromFile, fromMemory);
  }
}

// An extension with no reader throws nothing and leaves the 3 x 2 bitmap as it was.
TEST(LoadFromMemory, UnknownExtensionLeavesTheBitmap) {
  TBitmap bitmap;
  bitmap.SetSize(3, 2);
  const std::uint8_t junk[] = {1, 2, 3};
  LoadGraphicFromMemory(bitmap, ".rle", junk, sizeof junk);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
}

// Each hostile file claims a huge size and must be refused with EPictureTooLarge; the bitmap must
// hold at most one pixel afterwards, with the product taken in 64 bits so it cannot overflow.
TEST(LoadFromMemory, HugeClaimsAreRefusedByTheBudget) {
  EnsureLibraryStarted();
  SetMetafileLoader(&platform::LoadMetafileFromBytes);
  for (const char* name : {"big_bmp_rle8_32000.bmp", "big_bmp_seed_64x16777215.bmp", "big_pcx_32000.pcx",
                           "big_tga_grey_rle_32767.tga", "big_tif_32767.tif", "big_gif_screen_16384.gif",
                           "big_wmf_16000.wmf", "big_jpg_18000_truncated.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(VELBIX_TEST_DATA_DIR) + "/hostile/" + name;
    const std::vector<std::uint8_t> bytes = Bytes(path);
    TBitmap bitmap;
    EXPECT_THROW(LoadGraphicFromMemory(bitmap, LowerExtension(path), bytes.data(), bytes.size()), EPictureTooLarge);
    EXPECT_LE(static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height(), 1);
  }
}

}  // namespace
}  // namespace velbix
