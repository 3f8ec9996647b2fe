// LZW decoding of frame data: round trips through an independent encoder,
// interlaced row order, damaged and truncated data, and a comparison with a
// value-at-a-time decoder on thousands of random and mangled streams.
#include <gtest/gtest.h>

#include <algorithm>

#include <random>

#include "GIFImage/gif_fixture.h"
#include "GIFImage/reference_lzw.h"

namespace velbix::giftest {
namespace {

struct FrameResult {
  Bytes pixels;
  std::vector<std::string> warnings;
  std::string error;
  std::int64_t position = 0;
  std::size_t streamSize = 0;
};

// Loads one frame (optionally preceded by extension bytes) from
// descriptor + image data + tail, as the block loop would.
FrameResult DecodeFrame(int width, int height, bool interlaced, const Bytes& imageData, const Bytes& extensions = {},
                        const Bytes& tail = {}) {
  FrameResult r;
  TGIFImage image;
  RecordWarnings(image, r.warnings);
  GifWriter g;
  g.Raw(extensions).Descriptor(0, 0, width, height, 0, interlaced).Raw(imageData).Raw(tail);
  TMemoryStream stream(g.bytes());
  TGIFSubImage frame(&image);
  try {
    frame.LoadFromStream(stream);
  } catch (const GIFException& e) {
    r.error = e.what();
  }
  if (frame.Data()) r.pixels.assign(frame.Data(), frame.Data() + frame.DataSize());
  r.position = stream.Position();
  r.streamSize = g.size() - tail.size();
  return r;
}

// Low-entropy pixels that still fill the code table: runs and a few noisy spots.
Bytes PhotoLike(int width, int height, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = (x / 3 + y / 2 + ((x * y) >> 6)) % colours;
      if (rng() % 7 == 0) v = static_cast<int>(rng() % static_cast<unsigned>(colours));
      p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
    }
  return p;
}

struct RoundTrip {
  const char* name;
  int width, height, m, blockSize;
  bool clearWhenFull;
  Bytes pixels;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DecoderRoundTrip, GivesBackTheEncodedIndicesAndStopsAfterTheData) {
  const RoundTrip& c = GetParam();
  const Bytes data = ImageData(EncodeCodes(c.pixels, c.m, c.clearWhenFull), c.m, c.blockSize);
  const FrameResult r = DecodeFrame(c.width, c.height, false, data, {}, {0x3B});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.pixels.size(), c.pixels.size());
  EXPECT_TRUE(r.pixels == c.pixels);
  EXPECT_EQ(r.position, static_cast<std::int64_t>(r.streamSize));  // the trailer is next
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderRoundTrip,
    ::testing::Values(
        RoundTrip{"photo_256", 160, 120, 8, 255, true, PhotoLike(160, 120, 256, 1)},
        RoundTrip{"full_table_kept_until_the_end", 200, 150, 4, 255, false, PhotoLike(200, 150, 16, 2)},
        // One-byte sub-blocks with codes of 9 to 12 bits: a code often needs
        // bits from the sub-block after the next one.
        RoundTrip{"one_byte_sub_blocks", 64, 64, 8, 1, true, PhotoLike(64, 64, 256, 3)},
        RoundTrip{"two_byte_sub_blocks", 64, 40, 3, 2, true, PhotoLike(64, 40, 8, 4)},
        RoundTrip{"two_colours", 33, 17, 2, 255, true, PhotoLike(33, 17, 2, 5)},
        RoundTrip{"long_runs", 300, 300, 8, 255, true, Bytes(90000, 7)},
        RoundTrip{"code_size_11", 50, 40, 11, 255, true, PhotoLike(50, 40, 256, 6)}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(GIFDecoder, InterlacedRowsAreFilledInPassOrder) {
  // Stream row k holds the value k; the buffer shows where each row went.
  Bytes streamOrder;
  for (int k = 0; k < 10; ++k) streamOrder.insert(streamOrder.end(), 3, static_cast<std::uint8_t>(k));
  const FrameResult r = DecodeFrame(3, 10, true, EncodeImage(streamOrder, 4));
  ASSERT_EQ(r.pixels.size(), 30u);
  const int rowOrder[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int k = 0; k < 10; ++k)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.pixels[static_cast<std::size_t>(rowOrder[k]) * 3 + x], k) << "row " << rowOrder[k];

  const FrameResult one = DecodeFrame(4, 1, true, EncodeImage(Bytes{1, 2, 3, 4}, 4));
  EXPECT_EQ(one.pixels, (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(one.warnings.empty());
}

TEST(GIFDecoder, PixelsAfterAnEarlyEndCodeKeepTheFill) {
  const Bytes half = Ramp(8, 2, 5);  // 16 of 32 pixels
  const Bytes data = EncodeImage(half, 3);
  FrameResult plain = DecodeFrame(8, 4, false, data);
  Bytes expected = half;
  expected.resize(32, 0);
  EXPECT_EQ(plain.pixels, expected);
  EXPECT_EQ(plain.error, "");

  // With a transparent colour index the fill is that index.
  GifWriter gce;
  gce.GraphicControl(1, 7);
  FrameResult transparent = DecodeFrame(8, 4, false, data, gce.bytes());
  std::fill(expected.begin() + 16, expected.end(), 7);
  EXPECT_EQ(transparent.pixels, expected);
  // Without the transparency bit the index is not used.
  GifWriter opaque;
  opaque.GraphicControl(0, 7);
  EXPECT_EQ(DecodeFrame(8, 4, false, data, opaque.bytes()).pixels[31], 0);
}

TEST(GIFDecoder, SubBlockLongerThanTheFileWarnsAndKeepsWhatIsThere) {
  const Bytes pixels = PhotoLike(100, 100, 256, 9);
  const Bytes packed = PackCodes(EncodeCodes(pixels, 8), 8).bytes();
  ASSERT_GT(packed.size(), 200u);
  GifWriter g;
  g.Header(100, 100, 256).Descriptor(0, 0, 100, 100).Byte(8).Byte(200);
  g.Raw(Bytes(packed.begin(), packed.begin() + 50));  // 50 of the 200 bytes announced

  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Premature end of data"}));
  ASSERT_EQ(image.FrameCount(), 1);
  const TGIFSubImage* frame = image.Frame(0);
  // 400 bits of 9-bit and wider codes give at least 40 pixels, all right;
  // decoding stops there and the rest keeps the fill.
  int decoded = 0;
  while (decoded < 10000 && frame->Data()[decoded] == pixels[static_cast<std::size_t>(decoded)]) ++decoded;
  EXPECT_GE(decoded, 40);
  // (Fewer than 45 codes, none longer than 45 values.)
  EXPECT_TRUE(std::all_of(frame->Data() + 2025, frame->Data() + 10000, [](std::uint8_t v) { return v == 0; }));
}

TEST(GIFDecoder, FileEndingAfterTheDescriptorLeavesTheFill) {
  GifWriter g;
  g.Header(6, 2, 4).GraphicControl(1, 3).Descriptor(0, 0, 6, 2);
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 12), Bytes(12, 3));
}

TEST(GIFDecoder, ClearCodeResetsTableAndWidth) {
  // m = 2: C = 4, E = 5. The second clear comes as a 4-bit code (the width
  // grew when slot 8 was reached); after it codes are 3 bits again and the
  // code after the clear is a plain value.
  const std::vector<int> codes{4, 1, 2, 6, 4, 3, 6, 5};
  const BitPacker packed = PackCodes(codes, 2);
  EXPECT_EQ(packed.bits(), 3 + 3 + 3 + 3 + 4 + 3 + 3 + 3);
  const FrameResult r = DecodeFrame(7, 1, false, ImageData(codes, 2));
  EXPECT_EQ(r.pixels, (Bytes{1, 2, 1, 2, 3, 3, 3}));
  EXPECT_TRUE(r.warnings.empty());
}

TEST(GIFDecoder, SubBlocksAfterTheEndCodeAreSkipped) {
  Bytes data = EncodeImage(Bytes{1, 2, 3, 1, 2, 3}, 2);
  data.pop_back();  // the terminator
  const Bytes junk{3, 0x21, 0x2C, 0x3B, 2, 0xFF, 0xFF, 0};
  data.insert(data.end(), junk.begin(), junk.end());
  GifWriter g;
  g.Header(6, 1, 4).Descriptor(0, 0, 6, 1).Raw(data).Trailer();
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 6), (Bytes{1, 2, 3, 1, 2, 3}));
}

TEST(GIFDecoder, DataBeyondThePixelsIsLeftToTheBlockLoop) {
  // 2 pixels, then more codes and no end code where the extra request looks.
  // In one sub-block the rest was read with it and only the terminator is
  // left, which the block loop skips.
  const std::vector<int> codes{4, 1, 2, 3, 1, 0, 2, 5};
  GifWriter g;
  g.Header(2, 1, 4).Descriptor(0, 0, 2, 1).Raw(ImageData(codes, 2)).Trailer();
  TGIFImage image;
  LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 2), (Bytes{1, 2}));

  // In one-byte sub-blocks the unread ones meet the block loop as blocks.
  GifWriter split;
  split.Header(2, 1, 4).Descriptor(0, 0, 2, 1).Raw(ImageData(codes, 2, 1)).Trailer();
  TGIFImage image2;
  r = Load(image2, split.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
  EXPECT_EQ(image2.FrameCount(), 1);
}

TEST(GIFDecoder, SelfReferringTableEntryFailsTheLoad) {
  // m = 2. After the value 0, code 7 lies beyond the next free slot (6), so
  // P becomes 7; the slot made at the next code is 7 with prefix 7.
  const std::vector<int> codes{4, 0, 7, 1, 7, 5};
  const FrameResult r = DecodeFrame(10, 1, false, ImageData(codes, 2));
  EXPECT_EQ(r.error, "Circular decoder table entry");

  // Frames before the damaged one stay; the stream goes back to the start.
  GifWriter g;
  g.Header(10, 1, 4).Frame(0, 0, 10, 1, Ramp(10, 1, 4), 2).Descriptor(0, 0, 10, 1).Raw(ImageData(codes, 2)).Trailer();
  TGIFImage image;
  const LoadResult load = Load(image, g.bytes());
  EXPECT_EQ(load.error, "Circular decoder table entry");
  EXPECT_EQ(load.position, 0);
  EXPECT_EQ(image.FrameCount(), 1);
}

TEST(GIFDecoder, ChainThatLoopsThroughTwoEntriesFailsTheLoad) {
  // m = 3: C = 8, E = 9, first free slot 10. After 0, code 12 (beyond the
  // table) makes P = 12; 11 then makes slot 11 = (12, ..) and 1 makes slot
  // 12 = (11, ..): expanding 11 runs 11 -> 12 -> 11 -> ... until the
  // expansion passes 8192 values.
  const std::vector<int> codes{8, 0, 12, 11, 1, 11, 9};
  const FrameResult r = DecodeFrame(20, 1, false, ImageData(codes, 3));
  EXPECT_EQ(r.error, "Circular decoder table entry");
}

TEST(GIFDecoder, CodeAfterTheLastBitWarnsOfUnderRun) {
  // Codes that use up whole bytes, no end code, more pixels than values.
  std::vector<int> codes{4};
  while (codes.size() < 4 || PackCodes(codes, 2).bits() % 8 != 0) codes.push_back(1);
  const int values = static_cast<int>(codes.size()) - 1;
  const FrameResult r = DecodeFrame(values + 5, 1, false, ImageData(codes, 2), {}, {0x3B});
  EXPECT_EQ(r.error, "");
  // Once for the pixel after the data, once for the extra request.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Decoder bit buffer under-run", "Decoder bit buffer under-run"}));
  Bytes expected(static_cast<std::size_t>(values + 5), 0);
  std::fill(expected.begin(), expected.begin() + values, 1);
  EXPECT_EQ(r.pixels, expected);
  EXPECT_EQ(r.position, static_cast<std::int64_t>(r.streamSize));
}

TEST(GIFDecoder, PaddingBitsAfterTheDataAreNotACode) {
  // The data ends with fewer bits than a code: decoding stops quietly.
  std::vector<int> codes{4};
  auto padding = [&] { return static_cast<int>((8 - PackCodes(codes, 2).bits() % 8) % 8); };
  while (codes.size() < 4 || padding() == 0 || padding() >= PackCodes(codes, 2).nextWidth) codes.push_back(2);
  const int values = static_cast<int>(codes.size()) - 1;
  const FrameResult r = DecodeFrame(values + 3, 1, false, ImageData(codes, 2));
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  Bytes expected(static_cast<std::size_t>(values + 3), 0);
  std::fill(expected.begin(), expected.begin() + values, 2);
  EXPECT_EQ(r.pixels, expected);
}

TEST(GIFDecoder, ValuesAboveEightBitsKeepTheirLowByte) {
  const std::vector<int> codes{512, 300, 44 + 256, 1, 513};
  const FrameResult r = DecodeFrame(3, 1, false, ImageData(codes, 9));
  EXPECT_EQ(r.pixels, (Bytes{44, 44, 1}));
}

TEST(GIFDecoder, MinimumCodeSizeAboveElevenIsRefused) {
  FrameResult r = DecodeFrame(4, 1, false, Bytes{12, 1, 0, 0});
  EXPECT_EQ(r.error, "Invalid LZW code size");
  r = DecodeFrame(4, 1, false, ImageData({2048, 1, 2049}, 11));
  EXPECT_EQ(r.error, "");
}

TEST(GIFDecoder, NoCodeAfterAClearEndsTheFill) {
  // m = 2, one byte: two clear codes, then two bits, too few for a code.
  GifWriter gce;
  gce.GraphicControl(1, 9);
  const FrameResult r = DecodeFrame(3, 1, false, Bytes{2, 1, 0x24, 0}, gce.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.pixels, Bytes(3, 9));
}

// A stream that promises more bytes than it delivers.
class ShortStream : public TStream {
 public:
  explicit ShortStream(Bytes bytes) : inner_(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override { return inner_.Read(buffer, count); }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return inner_.Seek(offset, origin); }
  std::int64_t Size() const override { return inner_.Size() + 100; }

 private:
  TMemoryStream inner_;
};

TEST(GIFDecoder, SubBlockThatCannotBeReadAsPromisedFailsTheLoad) {
  GifWriter g;
  g.Header(10, 10, 4).Descriptor(0, 0, 10, 10).Byte(2).Byte(40).Raw(Bytes(10, 0x55));
  ShortStream stream(g.bytes());
  TGIFImage image;
  try {
    image.LoadFromStream(stream);
    FAIL() << "no error";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Premature end of data");
  }
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_TRUE(image.Empty());
}

TEST(GIFDecoder, HugeFrameFromATinyFileFailsWithoutAllocating) {
  GifWriter g;
  g.Header(1, 1).Descriptor(0, 0, 65535, 65535).Byte(2).Byte(0);
  TGIFImage image;
  TMemoryStream stream(g.bytes());
  EXPECT_THROW(image.LoadFromStream(stream), EOutOfMemory);
  EXPECT_EQ(stream.Position(), 0);
}

// ---- the library's decoder against the value-at-a-time one --------------------------------

Bytes MangledImageData(std::mt19937& rng, int& width, int& height, bool& interlaced) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  width = 1 + pick(40);
  height = 1 + pick(24);
  interlaced = pick(3) == 0;
  // Mostly the usual 2 to 8, sometimes 0, 1 and 9 to 11.
  static const int kCodeSizes[] = {2, 3, 4, 5, 6, 7, 8, 2, 4, 8, 0, 1, 9, 10, 11};
  const int m = kCodeSizes[pick(15)];
  const int C = 1 << m;
  const int colours = 1 + pick(std::min(C, 256));

  // Pixels for a bit more or less than the frame, in short runs.
  const int count = std::max(0, width * height + pick(20) - 10);
  Bytes pixels(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i > 0 && pick(3) ? pixels[i - 1] : pick(colours));
  std::vector<int> codes = EncodeCodes(pixels, m, pick(2) == 0);

  // Mangle: wrong codes, stray clear and end codes, cut or dropped end.
  const int edits = pick(4) == 0 ? 0 : 1 + pick(6);
  for (int e = 0; e < edits && !codes.empty(); ++e) {
    const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(codes.size())));
    switch (pick(5)) {
      case 0: codes[at] = pick(4096); break;
      case 1: codes[at] = C + 2 + pick(64); break;
      case 2: codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(at), C); break;
      case 3: codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(at), C + 1); break;
      default: codes.resize(at); break;
    }
  }
  Bytes packed = PackCodes(codes, m).bytes();
  if (pick(6) == 0)
    for (int i = 0; i < 8; ++i) packed.push_back(static_cast<std::uint8_t>(pick(256)));

  const int blockSize = pick(3) == 0 ? 1 + pick(4) : 1 + pick(255);
  Bytes data{static_cast<std::uint8_t>(pick(30) == 0 ? 12 + pick(3) : m)};
  Bytes blocks = SubBlocks(packed, blockSize, pick(8) != 0);
  switch (pick(8)) {
    case 0: blocks.resize(static_cast<std::size_t>(pick(static_cast<int>(blocks.size()) + 1))); break;  // cut anywhere
    case 1: {  // sub-blocks after the terminator
      const Bytes more = SubBlocks(Bytes{1, 2, 3, 4, 5}, 2);
      blocks.insert(blocks.end(), more.begin(), more.end());
      break;
    }
    default: break;
  }
  data.insert(data.end(), blocks.begin(), blocks.end());
  return data;
}

// One frame of mangled image data, maybe after a graphic control extension
// that names a transparent index (the fill of pixels a short stream leaves).
struct MangledFrame {
  int width = 0, height = 0;
  bool interlaced = false;
  Bytes data;
  std::uint8_t fill = 0;
  GifWriter extensions;
};

MangledFrame NextMangledFrame(std::mt19937& rng) {
  MangledFrame m;
  m.data = MangledImageData(rng, m.width, m.height, m.interlaced);
  m.fill = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 256 : 0);
  if (m.fill) m.extensions.GraphicControl(1, m.fill);
  return m;
}

TEST(GIFDecoder, MatchesValueAtATimeDecodingOnMangledStreams) {
  std::mt19937 rng(20240611);
  int failures = 0;
  for (int i = 0; i < 4000; ++i) {
    const MangledFrame m = NextMangledFrame(rng);
    const int width = m.width, height = m.height;
    const bool interlaced = m.interlaced;
    const Bytes& data = m.data;
    const std::uint8_t fill = m.fill;
    const GifWriter& extensions = m.extensions;

    const FrameResult ours = DecodeFrame(width, height, interlaced, data, extensions.bytes(), {0x3B, 0x21});

    GifWriter whole;
    whole.Raw(extensions.bytes()).Descriptor(0, 0, width, height, 0, interlaced).Raw(data).Raw({0x3B, 0x21});
    TMemoryStream stream(whole.bytes());
    stream.SetPosition(static_cast<std::int64_t>(extensions.size() + 10));
    const ReferenceResult ref = ReferenceDecode(stream, width, height, interlaced, fill);

    const bool same = ours.error == ref.error && ours.warnings == ref.warnings && ours.position == ref.position &&
                      (!ref.error.empty() || ours.pixels == ref.pixels);
    if (!same) {
      ADD_FAILURE() << "case " << i << ": " << width << "x" << height << (interlaced ? " interlaced" : "")
                    << " error '" << ours.error << "' vs '" << ref.error << "', warnings " << ours.warnings.size()
                    << " vs " << ref.warnings.size() << ", position " << ours.position << " vs " << ref.position
                    << (ours.pixels == ref.pixels ? "" : ", pixels differ");
      if (++failures == 5) break;
    }
  }
}

// A frame reaching past the logical screen is decoded into its part on the
// screen only: the same errors, warnings and stream position as decoding it
// whole, and the same values where it is kept (none when it is wholly off).
TEST(GIFDecoder, WindowedDecodingMatchesWholeDecodingOnMangledStreams) {
  std::mt19937 rng(20250117);
  int failures = 0;
  for (int i = 0; i < 3000; ++i) {
    const MangledFrame m = NextMangledFrame(rng);
    const int width = m.width, height = m.height;
    const bool interlaced = m.interlaced;
    const Bytes& data = m.data;
    const GifWriter& extensions = m.extensions;
    const FrameResult whole = DecodeFrame(width, height, interlaced, data, extensions.bytes(), {0x3B, 0x21});

    const int left = static_cast<int>(rng() % 4), top = static_cast<int>(rng() % 4);
    const int screenWidth = 1 + static_cast<int>(rng() % static_cast<unsigned>(width + 4));
    const int screenHeight = 1 + static_cast<int>(rng() % static_cast<unsigned>(height + 4));
    if (left + width <= screenWidth && top + height <= screenHeight) continue;  // not cut
    if (width == screenWidth && height == screenHeight) continue;              // kept whole
    const int keptWidth = std::clamp(screenWidth - left, 0, width), keptHeight = std::clamp(screenHeight - top, 0, height);
    Bytes expected;
    if (keptWidth > 0 && keptHeight > 0 && whole.error.empty())
      for (int y = 0; y < keptHeight; ++y)
        expected.insert(expected.end(), whole.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                        whole.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + keptWidth);

    TGIFImage image;
    image.Header().SetSize(static_cast<std::uint16_t>(screenWidth), static_cast<std::uint16_t>(screenHeight));
    FrameResult cut;
    RecordWarnings(image, cut.warnings);
    GifWriter g;
    g.Raw(extensions.bytes()).Descriptor(left, top, width, height, 0, interlaced).Raw(data).Raw({0x3B, 0x21});
    TMemoryStream stream(g.bytes());
    TGIFSubImage frame(&image);
    try {
      frame.LoadFromStream(stream);
    } catch (const GIFException& e) {
      cut.error = e.what();
    }
    if (frame.Data()) cut.pixels.assign(frame.Data(), frame.Data() + frame.DataSize());
    cut.position = stream.Position();

    const bool same = cut.error == whole.error && cut.warnings == whole.warnings && cut.position == whole.position &&
                      (!whole.error.empty() || (cut.pixels == expected && frame.StoredWidth() * frame.StoredHeight() ==
                                                                            static_cast<int>(expected.size())));
    if (!same) {
      ADD_FAILURE() << "case " << i << ": " << width << "x" << height << (interlaced ? " interlaced" : "") << " at "
                    << left << "," << top << " on " << screenWidth << "x" << screenHeight << " error '" << cut.error
                    << "' vs '" << whole.error << "', warnings " << cut.warnings.size() << " vs "
                    << whole.warnings.size() << ", position " << cut.position << " vs " << whole.position
                    << (cut.pixels == expected ? "" : ", pixels differ");
      if (++failures == 5) break;
    }
  }
}

}  // namespace
}  // namespace velbix::giftest
