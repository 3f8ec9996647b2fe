// The GIF container: signature, screen descriptor, colour tables, the block
// loop, frames and the trailer, with their errors, warnings and the stream
// position after a failure.
#include <gtest/gtest.h>

#include <cmath>

#include "GIFImage/gif_fixture.h"

namespace velbix::giftest {
namespace {

// Builds the smallest complete file the cases start from: a 4x2 screen with a 4-entry global
// table, one frame covering it and the trailer. The signature is a parameter so cases can vary its
// letter case and version bytes.
Bytes OneFrame(const std::string& signature = "GIF89a") {
  GifWriter g;
  g.Header(4, 2, 4, signature).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Trailer();
  return g.bytes();
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// An empty `error` means the load must succeed; `frames` is the frame count left on the image even
// when loading fails.
struct LoadCase {
  const char* name;
  Bytes bytes;
  std::string error;
  std::vector<std::string> warnings;
  int frames;
};

// Cases are shown by name (their bytes are in the source).
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class GIFLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(GIFLoad, ErrorsWarningsAndFrames) {
  const LoadCase& c = GetParam();
  TGIFImage image;
  const LoadResult r = Load(image, c.bytes);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.warnings, c.warnings);
  EXPECT_EQ(image.FrameCount(), c.frames);
  // Only a failed load is checked for rewinding; `Load` starts reading at position 0, so that is
  // where the stream must be left.
  if (!c.error.empty()) {
    EXPECT_EQ(r.position, 0) << "the stream goes back to where loading began";
  }
}

// Returns the writer rather than bytes so a case can append blocks. A `table` of 0 gives no global
// colour table, as the reload test shows by expecting a count of 0.
GifWriter HeaderOnly(int w, int h, int table = 0) {
  GifWriter g;
  g.Header(w, h, table);
  return g;
}

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  cases.push_back({"lower_case_signature", OneFrame("gif89a"), "", {}, 1});
  cases.push_back({"mixed_case_signature", OneFrame("gIf87a"), "", {}, 1});
  cases.push_back({"any_version_bytes", OneFrame("GIF123"), "", {}, 1});
  // Exactly four bytes ahead of the signature are tolerated; the next two cases show that three or
  // five are not.
  cases.push_back({"four_leading_bytes", Concat({1, 2, 3, 4}, OneFrame()), "", {}, 1});
  cases.push_back({"three_leading_bytes", Concat({1, 2, 3}, OneFrame()), "Invalid GIF signature", {}, 0});
  cases.push_back({"five_leading_bytes", Concat({1, 2, 3, 4, 5}, OneFrame()), "Invalid GIF signature", {}, 0});
  cases.push_back({"fewer_than_six_bytes", Bytes{'G', 'I', 'F', '8', '9'}, "Premature end of data", {}, 0});
  // With fewer than ten bytes the shortage is reported before the signature is judged, so a wrong
  // first letter still gives "Premature end of data".
  cases.push_back({"not_a_signature_and_fewer_than_ten_bytes", Bytes{'X', 'I', 'F', '8', '9', 'a', 0, 0, 0},
                   "Premature end of data", {}, 0});
  cases.push_back({"screen_descriptor_cut", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2}, "Premature end of data", {}, 0});
  {
    Bytes b = HeaderOnly(4, 2, 16).bytes();
    // A 16-entry table is 48 bytes; dropping five leaves it incomplete.
    b.resize(b.size() - 5);
    cases.push_back({"global_table_cut", b, "Premature end of data", {}, 0});
  }
  // Running out of data after the global table, with no trailer, is accepted and yields zero
  // frames.
  cases.push_back({"ends_after_the_global_table", HeaderOnly(4, 2, 16).bytes(), "", {}, 0});
  cases.push_back({"trailer_right_after_the_header", HeaderOnly(4, 2).Trailer().bytes(), "", {}, 0});
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    // Zero bytes between blocks are skipped, so exactly the two frames are counted.
    g.Byte(0).Byte(0).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Byte(0).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Byte(0).Trailer();
    cases.push_back({"zero_bytes_between_blocks", g.bytes(), "", {}, 2});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    g.Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Byte(0x2A).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Trailer();
    // The block loop stops at the unknown byte, which the trailer check then reads.
    cases.push_back({"unknown_block_type", g.bytes(), "", {"Unknown GIF block type", "Invalid Image trailer"}, 1});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    g.Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Comment({"after"}).Trailer();
    // The comment after the last image opens a second frame that never gets image data.
    cases.push_back({"extensions_after_the_last_image_make_a_frame", g.bytes(), "", {}, 2});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    g.GraphicControl(1, 2).Byte(0).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Trailer();
    cases.push_back({"zero_between_extension_and_image", g.bytes(), "", {"Invalid extension introducer"}, 2});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    // Introducer 0x21 with label 0x02 is an extension type the loader rejects; the frame read
    // before it stays on the image.
    g.Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Byte(0x21).Byte(0x02).Byte(0).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2);
    cases.push_back({"error_keeps_earlier_frames", g.bytes(), "Unknown extension type", {}, 1});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    g.Descriptor(0, 0, 4, 2);
    Bytes b = g.bytes();
    // Cutting the last three bytes leaves the image descriptor incomplete.
    b.resize(b.size() - 3);
    cases.push_back({"image_descriptor_cut", b, "Premature end of data", {}, 0});
  }
  {
    GifWriter g = HeaderOnly(4, 2, 4);
    // The final argument asks for an 8-entry local table after the descriptor; removing one byte
    // cuts that table short.
    g.Descriptor(0, 0, 4, 2, 8);
    Bytes b = g.bytes();
    b.resize(b.size() - 1);
    cases.push_back({"local_table_cut", b, "Premature end of data", {}, 0});
  }
  return cases;
}

// Names each instantiated test after its case, so a failure shows which file broke.
INSTANTIATE_TEST_SUITE_P(Cases, GIFLoad, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(GIFContainer, StreamGoesBackToWhereLoadingBeganAfterAnError) {
  const Bytes bad = Concat(HeaderOnly(4, 2, 4).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).bytes(), Bytes{0x21, 0x02, 0});
  // Seven filler bytes sit before the file and the stream starts at 7, so a rewind to 7 rather
  // than to 0 shows that the starting position is restored. The frame read before the bad
  // extension is still counted.
  TMemoryStream stream(Concat(Bytes(7, 0xEE), bad));
  stream.SetPosition(7);
  TGIFImage image;
  EXPECT_THROW(image.LoadFromStream(stream), GIFException);
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_EQ(image.FrameCount(), 1);
}

TEST(GIFContainer, ScreenDescriptorAndTablesAreKept) {
  GifWriter g;
  // The screen is 300x200 with a 32-entry global table; the frame at (3, 4) is 5x6, interlaced,
  // and has its own 4-entry table.
  g.Header(300, 200, 32).Descriptor(3, 4, 5, 6, 4, true).Raw(EncodeImage(Ramp(5, 6, 4), 2)).Trailer();
  TGIFImage image;
  ASSERT_EQ(Load(image, g.bytes()).error, "");
  EXPECT_EQ(image.Width(), 300);
  EXPECT_EQ(image.Height(), 200);
  EXPECT_FALSE(image.Empty());
  const TGIFHeader& header = image.Header();
  // The screen's packed byte: 0x80 marks a global table, 0x70 is colour resolution 7, and 4
  // encodes 2^(4+1) = 32 entries.
  EXPECT_EQ(header.Descriptor()[4], 0x80 | 0x70 | 4);
  EXPECT_EQ(header.ColorMap().Count(), 32);
  EXPECT_EQ(header.ColorMap().Entry(31)[1], 255 - 31);
  TGIFSubImage* frame = image.Frame(0);
  EXPECT_EQ(frame->Left(), 3);
  EXPECT_EQ(frame->Top(), 4);
  EXPECT_EQ(frame->Width(), 5);
  EXPECT_EQ(frame->Height(), 6);
  EXPECT_TRUE(frame->Interlaced());
  EXPECT_EQ(frame->ColorMap().Count(), 4);
  // With a local table, the effective map is the frame's own table, not the global one.
  EXPECT_EQ(&frame->EffectiveColorMap(), &frame->ColorMap());
  // 30 is one byte per pixel of the 5x6 frame.
  EXPECT_EQ(frame->DataSize(), 30u);
}

TEST(GIFContainer, ColourTableCapacityRule) {
  // Tables smaller than 16 entries still reserve 16; from 16 on, capacity equals the count.
  const std::pair<int, int> sizes[] = {{2, 16}, {4, 16}, {8, 16}, {16, 16}, {32, 32}, {64, 64}, {128, 128}, {256, 256}};
  for (const auto& [count, capacity] : sizes) {
    TGIFImage image;
    ASSERT_EQ(Load(image, HeaderOnly(1, 1, count).bytes()).error, "");
    EXPECT_EQ(image.Header().ColorMap().Count(), count);
    EXPECT_EQ(image.Header().ColorMap().Capacity(), capacity) << count;
    EXPECT_FALSE(image.Header().ColorMap().Sorted());
  }
}

TEST(GIFContainer, FrameWithZeroSizeTakesTheScreenSize) {
  GifWriter g;
  // A zero width and a height of 9 on a 6x3 screen give one warning, and the frame takes the
  // screen's 6x3 size, so its data is 18 bytes.
  g.Header(6, 3, 4).Descriptor(0, 0, 0, 9).Raw(EncodeImage(Ramp(6, 3, 4), 2)).Trailer();
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Image exceeds Logical Screen size"}));
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Frame(0)->Width(), 6);
  EXPECT_EQ(image.Frame(0)->Height(), 3);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 18), Ramp(6, 3, 4));
}

TEST(GIFContainer, FramesBeyondTheScreenLoadUnchanged) {
  GifWriter g;
  g.Header(10, 10, 4);
  // Frames at offsets 5, 10 and 15, sized 20, 30 and 40, all reach past the 10x10 screen, yet they
  // load as given and produce no warning.
  for (int i = 1; i <= 3; ++i) g.Frame(5 * i, 5 * i, 10 + 10 * i, 10 + 10 * i, Ramp(10 + 10 * i, 10 + 10 * i, 4), 2);
  g.Trailer();
  auto image = std::make_unique<TGIFImage>();
  const LoadResult r = Load(*image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(image->FrameCount(), 3);
  EXPECT_EQ(image->Frame(2)->Width(), 40);
  EXPECT_EQ(image->Frame(2)->Left(), 15);
  EXPECT_EQ(image->Width(), 10);
  EXPECT_EQ(image->Height(), 10);
  // Destroying the image while it holds these frames must not fail.
  image.reset();  // released without error
}

TEST(GIFContainer, ExtensionsBeforeTheTrailerMakeAnEmptyFrame) {
  GifWriter g;
  g.Header(4, 2, 4).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Comment({"x"}).Trailer();
  TGIFImage image;
  ASSERT_EQ(Load(image, g.bytes()).error, "");
  ASSERT_EQ(image.FrameCount(), 2);
  TGIFSubImage* last = image.Frame(1);
  EXPECT_TRUE(last->Empty());
  EXPECT_EQ(last->Extensions().Count(), 1);
  EXPECT_EQ(last->Width(), 0);
}

TEST(GIFContainer, ZeroByteAfterAnExtensionEndsTheFrameThere) {
  GifWriter g;
  // The graphic control extension followed by a zero byte ends frame 0 as an empty but transparent
  // frame; the image after it starts a new frame without that extension.
  g.Header(4, 2, 4).GraphicControl(1, 2).Byte(0).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Trailer();
  TGIFImage image;
  ASSERT_EQ(Load(image, g.bytes()).error, "");
  ASSERT_EQ(image.FrameCount(), 2);
  EXPECT_TRUE(image.Frame(0)->Empty());
  EXPECT_TRUE(image.Frame(0)->Transparent());
  EXPECT_EQ(image.Frame(1)->Extensions().Count(), 0);
  EXPECT_FALSE(image.Frame(1)->Transparent());
  EXPECT_EQ(Bytes(image.Frame(1)->Data(), image.Frame(1)->Data() + 8), Ramp(4, 2, 4));
}

TEST(GIFContainer, StrayByteBeforeAnImageIsReadAsItsDescriptor) {
  // After "Invalid extension introducer" the frame reads its descriptor from
  // the stray byte on; the separator is not checked.
  GifWriter g;
  // 0x2A stands where the image separator belongs; it is stored as the first descriptor byte, and
  // the next nine bytes give position 0,0, size 4x2 and no flags.
  g.Header(4, 2, 4).GraphicControl(0, 0).Byte(0x2A).U16(0).U16(0).U16(4).U16(2).Byte(0);
  g.Raw(EncodeImage(Ramp(4, 2, 4), 2)).Trailer();
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Invalid extension introducer"}));
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Frame(0)->Descriptor()[0], 0x2A);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 8), Ramp(4, 2, 4));
}

TEST(GIFContainer, LoadingAgainReplacesEverything) {
  GifWriter first;
  first.Header(8, 8, 16).Frame(0, 0, 8, 8, Ramp(8, 8, 16), 4).Frame(0, 0, 8, 8, Ramp(8, 8, 16), 4).Trailer();
  GifWriter second;
  // The second file has no global table, so after reloading nothing from the first file may
  // remain: frames, size or colour map.
  second.Header(3, 1).Frame(0, 0, 3, 1, Bytes{1, 0, 1}, 2, 2).Trailer();
  TGIFImage image;
  ASSERT_EQ(Load(image, first.bytes()).error, "");
  ASSERT_EQ(image.FrameCount(), 2);
  ASSERT_EQ(Load(image, second.bytes()).error, "");
  EXPECT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Header().ColorMap().Count(), 0);
  EXPECT_EQ(&image.Frame(0)->EffectiveColorMap(), &image.Frame(0)->ColorMap());
}

TEST(GIFContainer, FileLoadsByName) {
  TGIFImage image;
  image.LoadFromFile(std::string(VELBIX_SAMPLES_DIR) + "/gif_two_frames.gif");
  EXPECT_EQ(image.Width(), 64);
  EXPECT_EQ(image.Height(), 48);
  EXPECT_EQ(image.FrameCount(), 2);
}

TEST(GIFContainer, LoadingReportsProgress) {
  GifWriter g;
  g.Header(4, 2, 4).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Frame(0, 0, 4, 2, Ramp(4, 2, 4), 2).Trailer();
  TGIFImage image;
  std::vector<std::pair<TProgressStage, int>> events;
  // Each event must come from this image and carry the text "Loading...".
  image.OnProgress = [&](const void* sender, TProgressStage stage, int percent, const std::string& text) {
    EXPECT_EQ(sender, &image);
    EXPECT_EQ(text, "Loading...");
    events.emplace_back(stage, percent);
  };
  TMemoryStream stream(g.bytes());
  image.LoadFromStream(stream);
  // Two frames give four events: starting, one running event per frame, and ending.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], std::make_pair(TProgressStage::psStarting, 0));
  EXPECT_EQ(events[1].first, TProgressStage::psRunning);
  EXPECT_GT(events[1].second, 0);
  EXPECT_LT(events[1].second, events[2].second);
  // After the second frame only the trailer is left.
  const double size = static_cast<double>(g.size());
  // After the second frame only the one-byte trailer is unread, so the percent is 100 * (size - 1)
  // / size rounded; with a size of 100 bytes that would be 99.
  EXPECT_EQ(events[2], std::make_pair(TProgressStage::psRunning, static_cast<int>(std::lround(100 * (size - 1) / size))));
  EXPECT_EQ(events[3], std::make_pair(TProgressStage::psEnding, 100));

  // A failing load ends with 0.
  events.clear();
  // Three bytes cannot hold a signature; the load throws and reports only starting, then ending at
  // 0.
  TMemoryStream broken(Bytes{'G', 'I', 'F'});
  EXPECT_THROW(image.LoadFromStream(broken), GIFException);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], std::make_pair(TProgressStage::psEnding, 0));
}

}  // namespace
}  // namespace velbix::giftest
