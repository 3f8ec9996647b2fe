// Photo CD base images: colour conversion, layout, orientation, short files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_pcd.h"
#include "bitmap_compare.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kW = 768, kH = 512;
constexpr std::size_t kBase = 196608;
constexpr std::size_t kGroup = 3 * kW;
constexpr std::size_t kFullSize = kBase + kGroup * (kH / 2);

// Exact reference: the matrix in units of 1e-7, rounded to nearest with ties to
// even on the exact value, clamped.
int ExactChannel(std::int64_t scaled) {
  constexpr std::int64_t D = 10000000;
  std::int64_t q = scaled >= 0 ? scaled / D : -((-scaled + D - 1) / D);
  const std::int64_t r = scaled - q * D;
  if (2 * r > D || (2 * r == D && (q & 1))) ++q;
  return q < 0 ? 0 : (q > 255 ? 255 : static_cast<int>(q));
}
TBGRPixel Exact(int y, int c1, int c2) {
  const std::int64_t u = c1 - 156, v = c2 - 137, l = 14074880LL * y;
  return {static_cast<std::uint8_t>(ExactChannel(l + 20360448LL * u)),
          static_cast<std::uint8_t>(ExactChannel(l - 3954176LL * u - 6739200LL * v)),
          static_cast<std::uint8_t>(ExactChannel(l + 13230336LL * v))};
}

TEST(PcdColour, WorkedValues) {
  struct Case {
    int y, c1, c2;
    TBGRPixel bgr;
  };
  const Case cases[] = {
      {0, 156, 137, {0, 0, 0}},
      {182, 156, 137, {255, 255, 255}},  // 256.16 clamped
      {100, 156, 137, {141, 141, 141}},
      {100, 156, 237, {141, 73, 255}},  // red 273 clamped
      {0, 0, 255, {0, 0, 156}},        // blue negative, clamped to 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(YCCToRGB(static_cast<std::uint8_t>(c.y), static_cast<std::uint8_t>(c.c1), static_cast<std::uint8_t>(c.c2)),
              c.bgr)
        << c.y << " " << c.c1 << " " << c.c2;
}

TEST(PcdColour, EveryInputMatchesTheExactlyRoundedMatrix) {
  for (int y = 0; y < 256; ++y)
    for (int c1 = 0; c1 < 256; ++c1)
      for (int c2 = 0; c2 < 256; ++c2) {
        const TBGRPixel got =
            YCCToRGB(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c2));
        const TBGRPixel want = Exact(y, c1, c2);
        if (!(got == want)) {
          ADD_FAILURE() << "Y " << y << " C1 " << c1 << " C2 " << c2 << ": got " << int{got.Red} << ","
                        << int{got.Green} << "," << int{got.Blue} << " expected " << int{want.Red} << ","
                        << int{want.Green} << "," << int{want.Blue};
          return;
        }
      }
}

// The colour of stored pixel (x, row) of a pack, from its bytes.
TBGRPixel StoredPixel(const Bytes& pack, int x, int row) {
  const std::size_t g = kBase + kGroup * static_cast<std::size_t>(row / 2);
  const std::uint8_t y = pack[g + static_cast<std::size_t>(row % 2) * kW + x];
  const std::uint8_t c1 = pack[g + 2 * kW + x / 2];
  const std::uint8_t c2 = pack[g + 2 * kW + kW / 2 + x / 2];
  return Exact(y, c1, c2);
}

TBGRPixel At(const TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// A pack whose every luma, C1 and C2 byte differs from its neighbours.
Bytes SyntheticPack(std::uint8_t attribute) {
  Bytes pack(kFullSize, 0);
  pack[72] = attribute;
  for (std::size_t i = kBase; i < pack.size(); ++i) pack[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
  return pack;
}

void Decode(const Bytes& pack, TPCDFile& file) {
  TMemoryStream s = TMemoryStream::View(pack.data(), pack.size());
  file.ReadImage(s);
}

TEST(PcdReader, SampleLandscapeImage) {
  const Bytes pack = ReadFile(Sample("pcd_landscape_rings.pcd"));
  ASSERT_EQ(pack.size(), kFullSize);
  TPCDFile file;
  file.LoadFromFile(Sample("pcd_landscape_rings.pcd"));
  ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(file.Bitmap.Width(), kW);
  ASSERT_EQ(file.Bitmap.Height(), kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!(At(file.Bitmap, x, y) == StoredPixel(pack, x, y))) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        return;
      }
    }
  // The sample's top-left quarter is neutral grey; its top-right one pinkish.
  const TBGRPixel tl = At(file.Bitmap, 100, 100), tr = At(file.Bitmap, 600, 100);
  EXPECT_TRUE(tl.Red == tl.Green && tl.Green == tl.Blue);
  EXPECT_GT(tr.Red, tr.Green);
}

TEST(PcdReader, OrientationFromTheAttributeByte) {
  struct Case {
    std::uint8_t attribute;
    bool landscape;
  };
  const Case cases[] = {{0x08, true}, {0x48, true}, {0xC8, true}, {0x09, false}, {0x00, false}, {0x3F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.attribute});
    const Bytes pack = SyntheticPack(c.attribute);
    TPCDFile file;
    Decode(pack, file);
    ASSERT_EQ(file.Bitmap.Width(), c.landscape ? kW : kH);
    ASSERT_EQ(file.Bitmap.Height(), c.landscape ? kH : kW);
    for (int row = 0; row < kH; row += 1)
      for (int x = 0; x < kW; x += (row % 37 == 0 ? 1 : 41)) {
        // Portrait: stored (x, row) becomes (row, w - 1 - x).
        const TBGRPixel got = c.landscape ? At(file.Bitmap, x, row) : At(file.Bitmap, row, kW - 1 - x);
        if (!(got == StoredPixel(pack, x, row))) {
          ADD_FAILURE() << "stored pixel " << x << "," << row;
          return;
        }
      }
  }
}

TEST(PcdReader, PortraitCorners) {
  Bytes pack(kFullSize, 0);
  pack[72] = 0x00;
  // Neutral chroma; first stored luma byte 100, last of the first row 182.
  for (std::size_t g = kBase; g < pack.size(); g += kGroup) {
    std::fill(pack.begin() + static_cast<std::ptrdiff_t>(g + 2 * kW),
              pack.begin() + static_cast<std::ptrdiff_t>(g + 2 * kW + kW / 2), 156);
    std::fill(pack.begin() + static_cast<std::ptrdiff_t>(g + 2 * kW + kW / 2),
              pack.begin() + static_cast<std::ptrdiff_t>(g + 3 * kW), 137);
  }
  pack[kBase] = 100;
  pack[kBase + kW - 1] = 182;
  TPCDFile file;
  Decode(pack, file);
  EXPECT_EQ(file.Bitmap.Pixel(0, kW - 1), RGBColor(141, 141, 141));  // bottom-left
  EXPECT_EQ(file.Bitmap.Pixel(0, 0), RGBColor(255, 255, 255));       // top-left
  EXPECT_EQ(file.Bitmap.Pixel(1, 0), RGBColor(0, 0, 0));
}

TEST(PcdReader, ShortFilesLeaveTheMissingPixelsBlack) {
  const Bytes full = SyntheticPack(0x08);
  // Cut inside the C2 bytes of pair 10: C2 bytes up to column pair 100 remain,
  // so columns 0..199 of rows 20 and 21 are whole.
  const std::size_t cut = kBase + kGroup * 10 + 2 * kW + kW / 2 + 100;
  const Bytes pack(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
  TPCDFile file;
  Decode(pack, file);
  ASSERT_EQ(file.Bitmap.Width(), kW);
  EXPECT_TRUE(At(file.Bitmap, 767, 19) == StoredPixel(full, 767, 19));
  EXPECT_TRUE(At(file.Bitmap, 199, 21) == StoredPixel(full, 199, 21));
  EXPECT_TRUE(At(file.Bitmap, 200, 20) == (TBGRPixel{0, 0, 0}));
  EXPECT_TRUE(At(file.Bitmap, 0, 22) == (TBGRPixel{0, 0, 0}));
  EXPECT_TRUE(At(file.Bitmap, 767, 511) == (TBGRPixel{0, 0, 0}));

  // Files that end before the base image, or before the attribute byte.
  for (std::size_t size : {std::size_t{0}, std::size_t{50}, std::size_t{1000}, kBase + 5}) {
    SCOPED_TRACE(size);
    Bytes tiny(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    if (size > 72) tiny[72] = 0x08;
    TPCDFile f;
    Decode(tiny, f);
    ASSERT_EQ(f.Bitmap.Width(), kW);
    ASSERT_EQ(f.Bitmap.Height(), kH);
    for (int y : {0, 255, 511})
      for (int x : {0, 400, 767}) EXPECT_EQ(f.Bitmap.Pixel(x, y), clBlack);
  }
}

// One file object reading pack after pack decodes into the picture it
// already holds when the orientation matches: each result must equal a fresh
// object's, with nothing of the previous pack left, and a picture taken from
// an earlier read must keep its pixels.
TEST(PcdReader, OneFileObjectForManyPacks) {
  const Bytes landscape = SyntheticPack(0x08);
  const Bytes portrait = SyntheticPack(0x09);
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); };
  const std::size_t midGroup = kBase + kGroup * 100 + 2 * kW + kW / 2 + 40;
  const Bytes packs[] = {landscape, cut(landscape, midGroup), cut(landscape, 60), portrait,
                         cut(portrait, midGroup), landscape, cut(portrait, kBase + 1)};
  TPCDFile reused;
  TBitmap earlier;
  for (std::size_t i = 0; i < std::size(packs); ++i) {
    SCOPED_TRACE(i);
    Decode(packs[i], reused);
    TPCDFile fresh;
    Decode(packs[i], fresh);
    ExpectSamePicture(reused.Bitmap, fresh.Bitmap);
    if (i > 0) {
      TPCDFile before;
      Decode(packs[i - 1], before);
      ExpectSamePicture(earlier, before.Bitmap);
    }
    earlier.Assign(reused.Bitmap);  // shares the pixels until either side writes
  }
}

// A stream that is not a memory stream, to exercise the reader's other path.
class ChunkStream : public TStream {
 public:
  explicit ChunkStream(const Bytes& b) : bytes_(b) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, bytes_.size() - std::min(pos_, bytes_.size()));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, static_cast<std::uint8_t*>(buffer));
    pos_ += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin ? 0 : (origin == SeekOrigin::Current ? pos_ : Size());
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(pos_);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  const Bytes& bytes_;
  std::size_t pos_ = 0;
};

TEST(PcdReader, AnyStreamAndTheDispatcher) {
  const Bytes pack = SyntheticPack(0x09);
  ChunkStream stream(pack);
  stream.SetPosition(1234);
  TPCDFile a;
  a.ReadImage(stream);
  ASSERT_EQ(a.Bitmap.Width(), kH);
  EXPECT_TRUE(At(a.Bitmap, 5, kW - 1 - 9) == StoredPixel(pack, 9, 5));

  ScratchDir dir;
  WriteFile(dir.File("photo.PCD"), pack);
  TBitmap b;
  LoadGraphicFile(b, dir.File("photo.PCD"));
  ASSERT_EQ(b.Width(), kH);
  ASSERT_EQ(b.Height(), kW);
  for (int y = 0; y < kW; y += 97)
    for (int x = 0; x < kH; x += 31) EXPECT_EQ(b.Pixel(x, y), a.Bitmap.Pixel(x, y));
}

}  // namespace
}  // namespace velbix::test
