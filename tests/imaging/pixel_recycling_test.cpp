// Large pixel blocks handed from a picture that goes to the next one while
// recycling is on: the new picture must hold only its own pixels, and the
// kept block must go back when recycling ends. Under the address checker the
// mapped blocks are fenced like heap blocks: the bytes past a picture and a
// kept block are poisoned, so overruns and late writes are reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/pixel_memory.h"
#include "test_util.h"

#if defined(VELBIX_ADDRESS_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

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
  ASSERT_TRUE(TPixelRecycling::Available()) << "every Linux build keeps pixel blocks, the sanitized ones too";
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
  ASSERT_TRUE(TPixelRecycling::Available()) << "every Linux build keeps pixel blocks, the sanitized ones too";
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

#if defined(VELBIX_ADDRESS_CHECKED)
struct Picture {
  const char* name;
  int width, height;
  TPixelFormat format;
};

TBitmap Make(const Picture& p) {
  TBitmap b;
  b.SetPixelFormat(p.format);
  b.SetSize(p.width, p.height);
  return b;
}

// The picture's bytes, padding included, are addressable; the bytes after
// them, for a whole row and more, are not.
void ExpectFenced(TBitmap& b) {
  const std::size_t total = b.RowBytes() * static_cast<std::size_t>(b.Height());
  ASSERT_GE(total, kMappedPixelsMin);
  const std::uint8_t* first = b.Bits();
  const std::uint8_t* end = first + total;
  EXPECT_EQ(__asan_region_is_poisoned(const_cast<std::uint8_t*>(first), total), nullptr);
  EXPECT_TRUE(__asan_address_is_poisoned(end));
  EXPECT_TRUE(__asan_address_is_poisoned(end + b.RowBytes() - 1));
}

TEST(PixelRecycling, UnderTheAddressCheckerWhatLiesPastAPictureIsPoisoned) {
  // Pictures ending on a page boundary and inside a page, rows with padding.
  const Picture pictures[] = {{"16 MiB exactly", 2048, 2048, TPixelFormat::pfDevice},
                              {"ends inside a page", 2049, 2049, TPixelFormat::pf32bit},
                              {"padded 24-bit rows", 2731, 2050, TPixelFormat::pf24bit}};
  // Blocks kept for them: cut, taken as they are or grown.
  const Picture before[] = {{"after a larger picture", 4096, 2048, TPixelFormat::pf32bit},
                            {"after a 16 MiB picture", 2048, 2048, TPixelFormat::pf32bit}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    {
      TBitmap b = Make(p);
      ExpectFenced(b);
    }
    for (const Picture& q : before) {
      SCOPED_TRACE(q.name);
      const TPixelRecycling recycle;
      const std::uint8_t* keptAt = nullptr;
      {
        TBitmap old = Make(q);
        keptAt = old.Bits();
      }
      ASSERT_GT(TPixelRecycling::KeptBytes(), 0u);
      EXPECT_TRUE(__asan_address_is_poisoned(keptAt)) << "a kept block is poisoned while it is kept";
      TBitmap b = Make(p);
      EXPECT_EQ(TPixelRecycling::KeptBytes(), 0u);  // taken
      ExpectFenced(b);
    }
  }
}

TEST(PixelRecyclingDeathTest, UnderTheAddressCheckerOverrunsAndLateWritesAreReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Picture p{"16 MiB", 2048, 2048, TPixelFormat::pfDevice};
  EXPECT_DEATH(
      {
        TBitmap b = Make(p);
        volatile std::uint8_t* past = b.ScanLine(p.height - 1) + b.RowBytes();
        *past = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        const TPixelRecycling recycle;
        volatile std::uint8_t* gone = nullptr;
        {
          TBitmap b = Make(p);
          gone = b.ScanLine(0);
        }
        *gone = 1;  // its block is kept for the next picture, not this one
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace velbix
