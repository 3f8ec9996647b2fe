// Extension blocks: graphic control, text, comment and application
// extensions, the class choice with its registries, and their failures.
#include <gtest/gtest.h>

#include "GIFImage/gif_fixture.h"

namespace velbix::giftest {
namespace {

// Header, the given extension bytes, then one 2x1 image and the trailer.
Bytes WithExtensions(const Bytes& extensions, bool image = true) {
  // The header's 4-entry global table covers indices 1 and 2 of the frame, which is encoded at
  // minimum code size 2. With image false, the extension bytes run straight into the trailer.
  GifWriter g;
  g.Header(2, 1, 4).Raw(extensions);
  if (image) g.Frame(0, 0, 2, 1, Bytes{1, 2}, 2);
  g.Trailer();
  return g.bytes();
}

// The block-size byte is written as given, whatever the identifier's length, so tests can announce
// a size that disagrees with the text. subBlocks is appended unchanged and must carry its own
// terminator if one is wanted.
Bytes AppExtension(int blockSize, const std::string& identifier, const Bytes& subBlocks) {
  GifWriter g;
  g.Byte(0x21).Byte(0xFF).Byte(blockSize).Text(identifier).Raw(subBlocks);
  return g.bytes();
}

template <typename T>
T* ExtensionAs(TGIFImage& image, int frame, int index) {
  // dynamic_cast gives null when the extension at that index is not a T, so the ASSERT_NE checks
  // on the result also check which class the loader chose.
  return dynamic_cast<T*>(image.Frame(frame)->Extensions().Extension(index));
}

TEST(GIFExtensions, GraphicControlSetsTransparency) {
  GifWriter g;
  // 0x01 sets transparency, 0x02 sets user input, and 2 << 2 puts disposal 2 into bits 2 to 4; 7
  // is the transparent index and 250 the delay.
  g.GraphicControl(0x01 | 0x02 | (2 << 2), 7, 250);
  TGIFImage image;
  const LoadResult r = Load(image, WithExtensions(g.bytes()));
  ASSERT_EQ(r.error, "");
  TGIFSubImage* frame = image.Frame(0);
  EXPECT_TRUE(frame->Transparent());
  ASSERT_NE(frame->GraphicControlExtension(), nullptr);
  EXPECT_EQ(frame->GraphicControlExtension()->TransparentColorIndex(), 7);
  EXPECT_EQ(frame->GraphicControlExtension()->Delay(), 250);
  EXPECT_EQ(frame->GraphicControlExtension()->Disposal(), 2);
  EXPECT_TRUE(frame->GraphicControlExtension()->UserInput());
  EXPECT_EQ(frame->GraphicControlExtension()->Label(), 0xF9);
}

TEST(GIFExtensions, FirstOfTwoGraphicControlsGivesTheIndex) {
  // Index from the first; transparent when either has the bit.
  for (const auto& [firstFlags, secondFlags] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1}}) {
    GifWriter g;
    // The indices 3 and 9 differ, so the expected 3 shows which extension gives the index, while
    // the flag pairs put the transparency bit on the second only, the first only, and both.
    g.GraphicControl(firstFlags, 3).GraphicControl(secondFlags, 9);
    TGIFImage image;
    ASSERT_EQ(Load(image, WithExtensions(g.bytes())).error, "");
    TGIFSubImage* frame = image.Frame(0);
    EXPECT_EQ(frame->Extensions().Count(), 2);
    EXPECT_TRUE(frame->Transparent());
    // The frame's graphic control is the first one in its list, not the later one.
    EXPECT_EQ(frame->GraphicControlExtension(), frame->Extensions().Extension(0));
    EXPECT_EQ(frame->GraphicControlExtension()->TransparentColorIndex(), 3);
  }
}

TEST(GIFExtensions, GraphicControlCutShortWarnsAndLoadingGoesOn) {
  GifWriter g;
  // The graphic control follows the only frame and announces 4 bytes, but only the flags byte
  // (with bit 0 set) and one delay byte are there before the data ends.
  g.Header(2, 1, 4).Frame(0, 0, 2, 1, Bytes{1, 2}, 2).Byte(0x21).Byte(0xF9).Byte(4).Byte(1).Byte(0);
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Premature end of data"}));
  // After the warning a second frame still holds the partial extension. That frame is not
  // transparent, even though the flags byte that was read had bit 0 set.
  ASSERT_EQ(image.FrameCount(), 2);
  EXPECT_FALSE(image.Frame(1)->Transparent());
  EXPECT_NE(image.Frame(1)->GraphicControlExtension(), nullptr);
}

TEST(GIFExtensions, GraphicControlIsAlwaysSixBytes) {
  // A block-size byte of 9 does not change how much is read.
  GifWriter g;
  // Flags, a 16-bit delay, index 2 and the terminator make the six bytes read. If the 9 were
  // honoured, the image descriptor would be consumed and the frame would not decode to 1, 2.
  g.Byte(0x21).Byte(0xF9).Byte(9).Byte(1).U16(0).Byte(2).Byte(0);
  TGIFImage image;
  const LoadResult r = Load(image, WithExtensions(g.bytes()));
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(image.Frame(0)->GraphicControlExtension()->TransparentColorIndex(), 2);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 2), (Bytes{1, 2}));
}

TEST(GIFExtensions, ReleasingTheGraphicControlUndoesItsEffect) {
  GifWriter g;
  g.Comment({"c"}).GraphicControl(1, 5);
  TGIFImage image;
  ASSERT_EQ(Load(image, WithExtensions(g.bytes())).error, "");
  TGIFSubImage* frame = image.Frame(0);
  ASSERT_TRUE(frame->Transparent());
  // Index 1 is the graphic control because the comment came first. Deleting it through the list
  // clears both the frame's transparency and its graphic-control pointer.
  frame->Extensions().Delete(1);
  EXPECT_FALSE(frame->Transparent());
  EXPECT_EQ(frame->GraphicControlExtension(), nullptr);
  EXPECT_EQ(frame->Extensions().Count(), 1);
}

TEST(GIFExtensions, CommentLines) {
  GifWriter g;
  // The third sub-block announces 4 bytes: 'd', a zero byte and "ef". The expected line is only
  // "d", so the line ends at the embedded zero, and the rest of that sub-block is neither a line
  // nor a terminator.
  g.Byte(0x21).Byte(0xFE).Byte(2).Text("ab").Byte(1).Text("c").Byte(4).Text("d").Byte(0).Text("ef").Byte(0);
  TGIFImage image;
  ASSERT_EQ(Load(image, WithExtensions(g.bytes())).error, "");
  auto* comment = ExtensionAs<TGIFCommentExtension>(image, 0, 0);
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Comment(), (TGIFLines{"ab", "c", "d"}));
  EXPECT_EQ(comment->Label(), 0xFE);
}

TEST(GIFExtensions, TextExtensionRecordAndLines) {
  GifWriter g;
  // Block size 12, then the record in order: left, top, grid width and grid height as
  // little-endian 16-bit values, then cell width, cell height, foreground index and background
  // index. One "hello" sub-block follows.
  g.Byte(0x21).Byte(0x01).Byte(12).U16(1).U16(2).U16(30).U16(40).Byte(5).Byte(6).Byte(7).Byte(8);
  g.Byte(5).Text("hello").Byte(0);
  TGIFImage image;
  ASSERT_EQ(Load(image, WithExtensions(g.bytes())).error, "");
  auto* text = ExtensionAs<TGIFTextExtension>(image, 0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Left(), 1);
  EXPECT_EQ(text->Top(), 2);
  EXPECT_EQ(text->GridWidth(), 30);
  EXPECT_EQ(text->GridHeight(), 40);
  EXPECT_EQ(text->CharWidth(), 5);
  EXPECT_EQ(text->CharHeight(), 6);
  EXPECT_EQ(text->ForegroundColorIndex(), 7);
  EXPECT_EQ(text->BackgroundColorIndex(), 8);
  EXPECT_EQ(text->Text(), (TGIFLines{"hello"}));
}

TEST(GIFExtensions, LoopingExtension) {
  TGIFImage image;
  // One 3-byte sub-block with identifier 1 and loop count 0x0005 little-endian, then the
  // terminator.
  ASSERT_EQ(Load(image, WithExtensions(AppExtension(11, "NETSCAPE2.0", {3, 1, 0x05, 0x00, 0}))).error, "");
  auto* loop = ExtensionAs<TGIFAppExtNSLoop>(image, 0, 0);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->Loops(), 5);
  EXPECT_EQ(loop->IdentifierText(), "NETSCAPE2.0");

  // Buffer size, an identifier that reads nothing, and the second identifier.
  TGIFImage image2;
  // Sub-block identifier 2 carries a 4-byte buffer size. The next sub-block, with identifier 7,
  // holds two bytes that no field takes.
  ASSERT_EQ(Load(image2, WithExtensions(AppExtension(11, "ANIMEXTS1.0", {5, 2, 0x10, 0x20, 0x30, 0x40, 3, 7, 9, 9, 0})))
                .error,
            "");
  auto* anim = ExtensionAs<TGIFAppExtNSLoop>(image2, 0, 0);
  ASSERT_NE(anim, nullptr);
  // The bytes 0x10, 0x20, 0x30 and 0x40 read little-endian give 0x40302010.
  EXPECT_EQ(anim->BufferSize(), 0x40302010u);
  EXPECT_EQ(anim->IdentifierText(), "ANIMEXTS1.0");
  // The frame after the extension still decodes to 1, 2, so the sub-block with identifier 7 was
  // skipped whole rather than left in the stream.
  EXPECT_EQ(Bytes(image2.Frame(0)->Data(), image2.Frame(0)->Data() + 2), (Bytes{1, 2}));
}

TEST(GIFExtensions, UnregisteredApplicationKeepsRawBlocks) {
  TGIFImage image;
  // An identifier no registry knows keeps each sub-block's bytes as they are, one entry per
  // sub-block.
  ASSERT_EQ(Load(image, WithExtensions(AppExtension(11, "VIEWERS 1.0", {3, 'a', 'b', 'c', 1, 'd', 0}))).error, "");
  auto* app = ExtensionAs<TGIFUnknownAppExtension>(image, 0, 0);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->IdentifierText(), "VIEWERS 1.0");
  ASSERT_EQ(app->Blocks().size(), 2u);
  EXPECT_EQ(app->Blocks()[0].Data, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(app->Blocks()[1].Data, (Bytes{'d'}));
}

TEST(GIFExtensions, IdentifiersCompareExactly) {
  TGIFImage image;
  // Lower case does not match the registered looping name, so the raw class is chosen.
  ASSERT_EQ(Load(image, WithExtensions(AppExtension(11, "netscape2.0", {3, 1, 5, 0, 0}))).error, "");
  EXPECT_NE(ExtensionAs<TGIFUnknownAppExtension>(image, 0, 0), nullptr);
}

TEST(GIFExtensions, ApplicationBlockOfTenBytes) {
  // The identifier takes the 10 bytes and the first byte after them, which
  // is then read again as the first sub-block size.
  TGIFImage image;
  // Block size 10: the identifier text ends in byte 2, and that same byte then serves as the size
  // of the "xy" sub-block, followed by the terminator.
  const LoadResult r = Load(image, WithExtensions(AppExtension(10, "ABCDEFGHIJ", {2, 'x', 'y', 0})));
  ASSERT_EQ(r.error, "");
  auto* app = ExtensionAs<TGIFUnknownAppExtension>(image, 0, 0);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->IdentifierText(), std::string("ABCDEFGHIJ\x02"));
  ASSERT_EQ(app->Blocks().size(), 1u);
  EXPECT_EQ(app->Blocks()[0].Data, (Bytes{'x', 'y'}));
}

TEST(GIFExtensions, ChosenClassIsAskedAgainFromWhereItsAnswerLeftTheStream) {
  // An unregistered identifier whose first sub-block has 11 bytes naming
  // the looping extension: the second answer decides.
  Bytes data = AppExtension(11, "SOMETHING!!", {11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0});
  TMemoryStream stream(data);
  // Position 1 is the label, just past the introducer.
  stream.SetPosition(1);
  // The identifier itself is unregistered, so the looping class comes from the 11-byte first
  // sub-block. The stream is expected back at the label afterwards.
  EXPECT_EQ(ChooseExtensionClass(stream), &TGIFAppExtNSLoop::ClassInfo);
  EXPECT_EQ(stream.Position(), 1);

  TGIFImage image;
  ASSERT_EQ(Load(image, WithExtensions(data)).error, "");
  auto* loop = ExtensionAs<TGIFAppExtNSLoop>(image, 0, 0);
  ASSERT_NE(loop, nullptr);
  // The extension keeps the identifier it actually read, not the name that chose its class.
  EXPECT_EQ(loop->IdentifierText(), "SOMETHING!!");
  EXPECT_EQ(loop->Loops(), 0);  // 'N' is no loop-count sub-block

  // The looping extension's own 3-byte sub-block keeps the first answer.
  TMemoryStream plain(AppExtension(11, "NETSCAPE2.0", {3, 1, 0, 0, 0}));
  plain.SetPosition(1);
  EXPECT_EQ(ChooseExtensionClass(plain), &TGIFAppExtNSLoop::ClassInfo);
}

TEST(GIFExtensions, ClassChoice) {
  struct Case {
    Bytes afterIntroducer;
    TGIFExtensionClass expected;
  };
  // Each case gives the bytes from the label on. A size of 12, or 11 with the identifier cut
  // short, still picks the base application class. A size of 10 needs its ten bytes and one more
  // to be present; a missing size gives null.
  const Case cases[] = {
      {{0x01}, &TGIFTextExtension::ClassInfo},
      {{0xF9}, &TGIFGraphicControlExtension::ClassInfo},
      {{0xFE}, &TGIFCommentExtension::ClassInfo},
      {{0xFF, 12}, &TGIFApplicationExtension::ClassInfo},
      {{0xFF, 11, 'N', 'E', 'T'}, &TGIFApplicationExtension::ClassInfo},  // identifier cut short
      {{0xFF, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, &TGIFUnknownAppExtension::ClassInfo},
      {{0xFF, 10, 1, 2, 3}, nullptr},  // ten bytes announced, three there
      {{0xFF}, nullptr},               // no block size
      {{0x02}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.afterIntroducer);
    // The label is printed on failure, or -1 for the empty input.
    EXPECT_EQ(ChooseExtensionClass(stream), c.expected) << (c.afterIntroducer.empty() ? -1 : c.afterIntroducer[0]);
    // Every answer, null included, leaves the stream where it started.
    EXPECT_EQ(stream.Position(), 0);
  }
}

struct FailCase {
  const char* name;
  Bytes extension;
  std::string error;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class GIFExtensionFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(GIFExtensionFailure, FailsTheLoad) {
  const FailCase& c = GetParam();
  GifWriter g;
  g.Header(2, 1, 4).Frame(0, 0, 2, 1, Bytes{1, 2}, 2).Raw(c.extension);
  TGIFImage image;
  const LoadResult r = Load(image, g.bytes());
  EXPECT_EQ(r.error, c.error);
  // After each failure the stream is back at position 0, and the frame loaded before the bad
  // extension stays in the image.
  EXPECT_EQ(r.position, 0);
  EXPECT_EQ(image.FrameCount(), 1);
}

// A missing label, an unknown label, or an application header too short to choose a class gives an
// unknown type. Sizes 0, 9 and 12 fail on the block size. Looping sub-blocks shorter than their
// identifier needs are invalid data.
INSTANTIATE_TEST_SUITE_P(
    Cases, GIFExtensionFailure,
    ::testing::Values(
        FailCase{"unknown_label", {0x21, 0x02, 0}, "Unknown extension type"},
        FailCase{"label_missing", {0x21}, "Unknown extension type"},
        FailCase{"application_block_size_missing", {0x21, 0xFF}, "Unknown extension type"},
        FailCase{"application_ten_bytes_cut", {0x21, 0xFF, 10, 'A', 'B'}, "Unknown extension type"},
        FailCase{"application_block_size_9", AppExtension(9, "ABCDEFGHI", {0}),
                 "Unsupported Application Extension block size"},
        FailCase{"application_block_size_0", {0x21, 0xFF, 0, 0}, "Unsupported Application Extension block size"},
        FailCase{"application_block_size_12", AppExtension(12, "NETSCAPE2.0x", {0}),
                 "Unsupported Application Extension block size"},
        FailCase{"application_identifier_cut", {0x21, 0xFF, 11, 'N', 'E'}, "Premature end of data"},
        FailCase{"loop_count_sub_block_too_short", AppExtension(11, "NETSCAPE2.0", {2, 1, 5, 0}), "Invalid GIF data"},
        FailCase{"buffer_size_sub_block_too_short", AppExtension(11, "NETSCAPE2.0", {4, 2, 1, 2, 3, 0}),
                 "Invalid GIF data"},
        FailCase{"loop_sub_block_without_identifier", AppExtension(11, "NETSCAPE2.0", {3}), "Premature end of data"},
        FailCase{"loop_count_cut", AppExtension(11, "NETSCAPE2.0", {3, 1, 5}), "Premature end of data"},
        FailCase{"raw_sub_block_cut", AppExtension(11, "OTHERAPP1.0", {5, 1, 2}), "Premature end of data"},
        FailCase{"text_record_cut", {0x21, 0x01, 12, 0, 0, 0}, "Premature end of data"},
        FailCase{"comment_line_cut", {0x21, 0xFE, 5, 'a', 'b'}, "Premature end of data"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST(GIFExtensions, SubBlockChainsMayEndWithTheFile) {
  // No terminator and no more bytes: not an error for text, comment, raw
  // and looping data.
  const Bytes endings[] = {
      {0x21, 0xFE, 2, 'h', 'i'},
      {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'x'},
      AppExtension(11, "OTHERAPP1.0", {1, 'z'}),
      AppExtension(11, "NETSCAPE2.0", {3, 1, 2, 0}),
  };
  for (const Bytes& ending : endings) {
    GifWriter g;
    g.Header(2, 1, 4).Frame(0, 0, 2, 1, Bytes{1, 2}, 2).Raw(ending);
    TGIFImage image;
    const LoadResult r = Load(image, g.bytes());
    // The label is printed to tell the four endings apart.
    EXPECT_EQ(r.error, "") << int(ending[1]);
    // Each ending still leaves a second frame in the image, as the cut graphic control does.
    EXPECT_EQ(image.FrameCount(), 2);
  }
}

}  // namespace
}  // namespace velbix::giftest
