// Large pixel blocks handed from a picture that goes to the next one while
// recycling is on: the new picture must hold only its own pixels, and the
// kept block must go back when recycling ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "test_util.h"

namespace velbix {
namespace {

// Rows of a bitmap as bytes, padding included.
std::vector<std::uint8_t> RowBytesOf(const TBitmap& b) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + b.RowBytes());
  return out;
}

// A picture whose every byte (padding included) is 0xA5, then released.
void LeaveGarbage(int width, int height, TPixelFormat format) {
  TBitmap b;
  b.SetPixelFormat(format);
  b.SetSize(width, height);
  std::memset(b.RowsForOverwrite(0, height), 0xA5, b.RowBytes() * static_cast<std::size_t>(height));
}

TEST(PixelRecycling, ANewPictureInAKeptBlockHoldsOnlyItsOwnPixels) {
  if (!TPixelRecycling::Available()) GTEST_SKIP() << "this build keeps no pixel blocks (address checker, or no resizable mappings)";
  // A 24-bit file of odd width: its rows widen into device pixels whose
  // fourth bytes the file does not hold.
  test::ScratchDir dir;
  const std::string path = dir.File("p.bmp");
  test::WriteFile(path, test::MakeBmp(2047, 2200, 24, {}, [](int x, int y, std::uint8_t* row) {
                    row[3 * x] = static_cast<std::uint8_t>(x);
                    row[3 * x + 1] = static_cast<std::uint8_t>(y);
                    row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
                  }));
  TBitmap fromFile, white;
  fromFile.LoadFromFile(path, TPixelFormat::pfDevice);
  white.SetPixelFormat(TPixelFormat::pf24bit);
  white.SetSize(2047, 2200);
  const std::vector<std::uint8_t> expectFile = RowBytesOf(fromFile), expectWhite = RowBytesOf(white);

  struct Case {
    const char* name;
    int width, height;  // of the picture before, in device pixels
  };
  // The kept block is grown, cut or taken as it is.
  for (const Case c : {Case{"smaller", 2048, 2048}, Case{"larger", 4096, 2048}, Case{"same", 2047, 2200}}) {
    SCOPED_TRACE(c.name);
    {
      const TPixelRecycling recycle;
      LeaveGarbage(c.width, c.height, TPixelFormat::pfDevice);
      EXPECT_GT(TPixelRecycling::KeptBytes(), 0u);
      TBitmap b;
      b.LoadFromFile(path, TPixelFormat::pfDevice);
      EXPECT_EQ(TPixelRecycling::KeptBytes(), 0u);  // taken
      EXPECT_TRUE(RowBytesOf(b) == expectFile);
    }
    EXPECT_EQ(TPixelRecycling::KeptBytes(), 0u);
    {
      const TPixelRecycling recycle;
      LeaveGarbage(c.width, c.height, TPixelFormat::pfDevice);
      TBitmap b;
      b.SetPixelFormat(TPixelFormat::pf24bit);
      b.SetSize(2047, 2200);
      EXPECT_TRUE(RowBytesOf(b) == expectWhite);
    }
  }
}

TEST(PixelRecycling, KeptOnlyWhileOnAndGivenBackAtTheEnd) {
  if (!TPixelRecycling::Available()) GTEST_SKIP() << "this build keeps no pixel blocks (address checker, or no resizable mappings)";
  LeaveGarbage(2048, 2048, TPixelFormat::pfDevice);
  EXPECT_EQ(TPixelRecycling::KeptBytes(), 0u);  // off: straight back to the system
  {
    const TPixelRecycling outer;
    {
      const TPixelRecycling inner;
      LeaveGarbage(2048, 2048, TPixelFormat::pfDevice);
      LeaveGarbage(2048, 3072, TPixelFormat::pfDevice);  // the larger one stays
      EXPECT_EQ(TPixelRecycling::KeptBytes(), std::size_t{2048} * 3072 * 4);
      LeaveGarbage(16, 16, TPixelFormat::pfDevice);  // small pictures are not kept
      EXPECT_EQ(TPixelRecycling::KeptBytes(), std::size_t{2048} * 3072 * 4);
    }
    EXPECT_GT(TPixelRecycling::KeptBytes(), 0u);  // still on
  }
  EXPECT_EQ(TPixelRecycling::KeptBytes(), 0u);
}

}  // namespace
}  // namespace velbix
