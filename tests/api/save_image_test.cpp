// VXSaveImageX: file conversion through the public header and the shared
// library, checked with independent decoders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "save_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

struct Message {
  std::string raw;
  int count = 0;
};

// Handler given to VXSetMessageHandler: the first two strings are ignored, the text is copied with
// its explicit length so it need not end in a null, and user must point to a Message.
void Capture(const char*, const char*, const char* raw, uint32_t length, void* user) {
  auto* m = static_cast<Message*>(user);
  m->raw.assign(raw, length);
  ++m->count;
}

// Every test converts into a private folder with a private temporary folder,
// so that any temporary file left behind is seen.
class SaveImageExport : public ::testing::Test {
 protected:
  // TMPDIR is overwritten (third argument 1) before any conversion so temporary files land in
  // temp_. The handler is installed first so every message is counted, and the live bitmap count
  // is kept as the baseline TearDown compares against.
  void SetUp() override {
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    VXSetMessageHandler(&Capture, &message_);
    bitmaps_ = VXLiveBitmapCount();
  }
  // The handler is detached first so later library calls cannot write into message_. Each test is
  // then also checked for "~VB" files left in TMPDIR or in the destination folder, and for bitmaps
  // not freed.
  void TearDown() override {
    VXSetMessageHandler(nullptr, nullptr);
    EXPECT_TRUE(FilesStartingWith(temp_.Path(), "~VB").empty()) << "temporary file left in TMPDIR";
    EXPECT_TRUE(FilesStartingWith(out_.Path(), "~VB").empty()) << "temporary file left beside the destination";
    EXPECT_EQ(VXLiveBitmapCount(), bitmaps_);
    unsetenv("TMPDIR");
  }
  std::string Out(const std::string& name) const { return out_.File(name); }
  // Writes a w by h gradient BMP (13 by 7 by default) into in_ and returns its path.
  std::string Gradient(const std::string& name, int w = 13, int h = 7) {
    const std::string path = in_.File(name);
    WriteFile(path, MakeGradientBmp(w, h));
    return path;
  }

  // in_ holds sources and out_ holds destinations; tests compare out_'s full listing, so nothing
  // else may be written there. work_ is scratch space for the outside decoders.
  ScratchDir temp_, in_, out_, work_;
  Message message_;
  int bitmaps_ = 0;
};

// What the library decodes a file to, through the handle export.
RgbImage Decoded(const std::string& file) {
  // An empty image (width 0) marks failure: both -1 and 0 count as no handle. The handle is
  // deleted after its pixels are copied, so the live bitmap count returns to the baseline.
  RgbImage img;
  const int32_t h = VXLoadImageX(file.c_str(), nullptr, 0, 0);
  if (h == -1 || h == 0) return img;
  HandlePixels(static_cast<uint32_t>(h), img);
  VXDeleteBitmap(static_cast<uint32_t>(h));
  return img;
}

// The parameter is the name of a sample file.
class ConvertSample : public SaveImageExport, public ::testing::WithParamInterface<const char*> {};

// Every readable format to every writable one. Lossless results must decode
// to the library's own decode of the source in independent decoders; a TIFF
// may be one level off where an 8-bit colour map is stored as 16-bit values.
TEST_P(ConvertSample, ToEveryWritableFormat) {
  if (!HavePil()) GTEST_SKIP() << "PIL is not installed";
  const std::string source = Sample(GetParam());
  // The reference is the library's own decode of the source, not the source's bytes.
  const RgbImage want = Decoded(source);
  ASSERT_GT(want.width, 0) << "the library cannot read " << GetParam();

  // Both JPEG spellings are listed. Outputs are pushed in the same order, so outs[i], exts[i] and
  // pilNames[i] refer to the same file.
  const std::vector<std::string> exts = {".bmp", ".pcx", ".tif", ".tga", ".jpg", ".jpeg"};
  std::vector<std::string> outs;
  for (const std::string& ext : exts) {
    outs.push_back(Out("out" + ext));
    EXPECT_EQ(VXSaveImageX(source.c_str(), outs.back().c_str(), "reserved"), 1) << ext;
  }
  // None of the six conversions may raise a message.
  EXPECT_EQ(message_.count, 0);

  std::vector<RgbImage> pil;
  std::vector<std::string> formats;
  ASSERT_TRUE(DecodeWithPil(outs, work_.Path(), pil, &formats)) << "PIL cannot read one of the files";
  // Mean error of libjpeg's own round trip at quality 90 on the same image. A JPEG output may
  // exceed it by 5% plus 0.5; for example, a yardstick of 2.0 allows 2.6.
  const double yardstick = PilJpegMeanError(want, 90, work_.Path());
  ASSERT_GE(yardstick, 0.0);
  const std::vector<std::string> pilNames = {"BMP", "PCX", "TIFF", "TGA", "JPEG", "JPEG"};
  for (std::size_t i = 0; i < exts.size(); ++i) {
    EXPECT_EQ(formats.at(i), pilNames[i]) << exts[i];
    if (exts[i] == ".jpg" || exts[i] == ".jpeg") {
      // No worse than libjpeg's own round trip at the quality of 90.
      EXPECT_LE(MeanDifference(pil[i], want), yardstick * 1.05 + 0.5) << exts[i];
      // The start values are the opposite of the expected ones, so the checks below fail unless
      // JpegFrame sets both.
      int components = 0;
      bool progressive = true;
      ASSERT_TRUE(JpegFrame(ReadFile(outs[i]), components, progressive)) << exts[i];
      EXPECT_EQ(components, 3) << exts[i];
      EXPECT_FALSE(progressive) << exts[i];
      continue;
    }
    // Only the TIFF gets one level of slack; every other lossless output must match exactly.
    const int tolerance = exts[i] == ".tif" ? 1 : 0;
    EXPECT_LE(MaxDifference(pil[i], want), tolerance) << "PIL reads " << exts[i] << " differently";
    // ImageMagick 6 shows monochrome PCX files inverted, PIL's own included.
    const std::vector<std::uint8_t> head = ReadFile(outs[i]);
    // In a PCX header, byte 3 is bits per pixel and byte 65 is the plane count, so this skips
    // 1-bit, one-plane files. The size check keeps index 65 in range.
    if (exts[i] == ".pcx" && head.size() > 65 && head[3] == 1 && head[65] == 1) continue;
    RgbImage magick;
    ASSERT_TRUE(DecodeWithMagick(outs[i], work_.Path(), magick)) << exts[i];
    EXPECT_LE(MaxDifference(magick, want), tolerance) << "ImageMagick reads " << exts[i] << " differently";
  }
  // outs[2] is the ".tif" output; libtiff must also read it within one level.
  RgbImage libtiff;
  ASSERT_TRUE(DecodeWithLibtiff(outs[2], work_.Path(), libtiff));
  EXPECT_LE(MaxDifference(libtiff, want), 1) << "libtiff reads the TIFF differently";
}

INSTANTIATE_TEST_SUITE_P(Samples, ConvertSample,
                         ::testing::Values("bmp_rgb24_wheel.bmp", "bmp_pal8_stripes.bmp", "bmp_pal1_rings.bmp",
                                           "jpg_444_rings.jpg", "jpg_grey_rings.jpg", "gif_stripes.gif",
                                           "pcx_rgb24_rings.pcx", "pcx_pal8_stripes.pcx", "tga_rle_wheel.tga",
                                           "tga_cmap_stripes.tga", "tga_grey_rings.tga", "wmf_two_shapes.wmf",
                                           "pcd_landscape_rings.pcd", "tif_rgb_wheel.tif",
                                           "tif_palette_stripes.tif", "tif_bilevel_rings.tif",
                                           "tif_grey4_rings.tif"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so dots
                           // become underscores; "gif_stripes.gif" becomes "gif_stripes_gif".
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '.') c = '_';
                           return n;
                         });

TEST_F(SaveImageExport, GifToBmpWritesA24BitFile) {
  const std::string out = Out("stripes.bmp");
  // A null third argument is accepted here, as "reserved" is elsewhere.
  ASSERT_EQ(VXSaveImageX(Sample("gif_stripes.gif").c_str(), out.c_str(), nullptr), 1);
  const std::vector<std::uint8_t> f = ReadFile(out);
  ASSERT_GE(f.size(), 54u);
  // A BMP's headers take 54 bytes, and byte 28 is the bits-per-pixel field of the info header.
  EXPECT_EQ(f[28], 24);
}

TEST_F(SaveImageExport, DestinationsWithoutWriterWriteNothingAndSucceed) {
  const std::string source = Gradient("pic.bmp");
  const std::string keep = Out("keep.gif");
  WriteFile(keep, {'o', 'l', 'd'});
  // None of these names has a writer: GIF in either case, PNG, ".tiff", no extension, and a
  // trailing dot. Each still returns 1, and the existing keep.gif is not replaced.
  for (const char* name : {"x.gif", "X.GIF", "x.png", "x.tiff", "noextension", "x.bmp.", "keep.gif"}) {
    EXPECT_EQ(VXSaveImageX(source.c_str(), Out(name).c_str(), nullptr), 1) << name;
  }
  // Only the file made before the loop exists afterwards.
  EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{"keep.gif"});
  EXPECT_EQ(ReadFile(keep), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(SaveImageExport, ExtensionCaseDoesNotMatterAndJpegNamesWriteJpeg) {
  const std::string source = Gradient("pic.bmp");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> magic;
  };
  // Leading bytes of each format: "BM" for BMP, FF D8 FF for JPEG, little-endian "II" for TIFF and
  // 0x0A for PCX. The upper- and mixed-case extensions must still choose the writer.
  const std::vector<Case> cases = {
      {"A.BMP", {'B', 'M'}}, {"B.Jpg", {0xFF, 0xD8, 0xFF}}, {"C.JPEG", {0xFF, 0xD8, 0xFF}},
      {"D.TIF", {'I', 'I'}}, {"E.PCX", {0x0A}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(VXSaveImageX(source.c_str(), Out(c.name).c_str(), nullptr), 1) << c.name;
    const std::vector<std::uint8_t> f = ReadFile(Out(c.name));
    ASSERT_GE(f.size(), c.magic.size()) << c.name;
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), f.begin())) << c.name;
  }
  // TGA has no fixed leading bytes, so it is checked by decoding it when PIL is present.
  ASSERT_EQ(VXSaveImageX(source.c_str(), Out("F.TGA").c_str(), nullptr), 1);
  std::vector<RgbImage> back;
  if (HavePil()) {
    ASSERT_TRUE(DecodeWithPil({Out("F.TGA")}, work_.Path(), back));
    EXPECT_EQ(MaxDifference(back[0], Decoded(source)), 0);
  }
}

// ".jpeg" and ".tiff" (what writers commonly name their files) read like
// ".jpg" and ".tif": the same bytes give the same file.
TEST_F(SaveImageExport, FourLetterJpegAndTiffNamesReadLikeThreeLetterOnes) {
  struct Case {
    const char* sample;
    const char* renamed;
  };
  // Each sample is copied under a four-letter name, and both copies are converted to BMP so the
  // outputs can be compared byte for byte.
  for (const Case& c : {Case{"jpg_colour_wheel.jpg", "photo.jpeg"}, Case{"tif_palette_stripes.tif", "scan.TIFF"}}) {
    SCOPED_TRACE(c.renamed);
    const std::string renamed = in_.File(c.renamed);
    WriteFile(renamed, ReadFile(Sample(c.sample)));
    ASSERT_EQ(VXSaveImageX(Sample(c.sample).c_str(), Out("direct.bmp").c_str(), nullptr), 1);
    ASSERT_EQ(VXSaveImageX(renamed.c_str(), Out("renamed.bmp").c_str(), nullptr), 1);
    EXPECT_EQ(ReadFile(Out("renamed.bmp")), ReadFile(Out("direct.bmp")));
  }
  EXPECT_EQ(message_.count, 0);
}

TEST_F(SaveImageExport, RefusedSourcesShowTheMessageAndWriteNothing) {
  // A JPEG's bytes: the name decides.
  const std::string jpeg = in_.File("photo.jfif");
  // The bytes are a valid JPEG, but the ".jfif" name is refused.
  WriteFile(jpeg, ReadFile(Sample("jpg_colour_wheel.jpg")));
  const std::string out = Out("out.bmp");
  EXPECT_EQ(VXSaveImageX(jpeg.c_str(), out.c_str(), nullptr), -1);
  EXPECT_EQ(message_.count, 1);
  // The message shows the file name in upper case.
  EXPECT_NE(message_.raw.find("PHOTO.JFIF"), std::string::npos);
  // A missing file and a null source are each refused with one message, three in all, and no
  // destination file is created.
  EXPECT_EQ(VXSaveImageX(in_.File("missing.bmp").c_str(), out.c_str(), nullptr), -1);
  EXPECT_EQ(VXSaveImageX(nullptr, out.c_str(), nullptr), -1);
  EXPECT_EQ(message_.count, 3);
  EXPECT_TRUE(DirectoryEntries(out_.Path()).empty());
}

TEST_F(SaveImageExport, SourceThatDecodesToNothingFails) {
  // ".rle" passes the name check but no reader takes it.
  const std::string rle = in_.File("pic.rle");
  WriteFile(rle, MakeGradientBmp(4, 4));
  EXPECT_EQ(VXSaveImageX(rle.c_str(), Out("out.bmp").c_str(), nullptr), -1);
  EXPECT_EQ(message_.count, 0);
  EXPECT_TRUE(DirectoryEntries(out_.Path()).empty());
}

TEST_F(SaveImageExport, FailingReaderLeavesTheDestinationUntouched) {
  std::vector<std::uint8_t> broken = MakeGradientBmp(40, 40);
  // The cut file keeps its headers but loses most of its pixel data.
  broken.resize(100);  // the pixel data is cut off
  const std::string source = in_.File("broken.bmp");
  WriteFile(source, broken);
  const std::string out = Out("out.bmp");
  // Existing content must survive a failed read, and no other file may appear.
  WriteFile(out, {'o', 'l', 'd'});
  EXPECT_EQ(VXSaveImageX(source.c_str(), out.c_str(), nullptr), -1);
  EXPECT_EQ(ReadFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{"out.bmp"});
}

TEST_F(SaveImageExport, FailingWriteLeavesNoFileBehind) {
  const std::string source = Gradient("pic.bmp");
  // A folder that does not exist, and a destination that is a folder: the
  // file is written beside it but cannot take its place.
  EXPECT_EQ(VXSaveImageX(source.c_str(), Out("missing/out.bmp").c_str(), nullptr), -1);
  // A folder holds the destination name, so the file written beside it cannot take its place. Both
  // the out_ listing and the folder must end up free of leftovers.
  ASSERT_EQ(::mkdir(Out("taken.tga").c_str(), 0755), 0);
  EXPECT_EQ(VXSaveImageX(source.c_str(), Out("taken.tga").c_str(), nullptr), -1);
  EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{"taken.tga"});
  EXPECT_TRUE(DirectoryEntries(Out("taken.tga")).empty());
}

TEST_F(SaveImageExport, ReplacesAnExistingDestinationAndMayOverwriteItsSource) {
  const std::string source = Gradient("pic.bmp", 9, 5);
  const std::string out = Out("out.bmp");
  // The old content is 5000 filler bytes, more than a 9 by 5 BMP needs.
  WriteFile(out, std::vector<std::uint8_t>(5000, 0xAB));
  ASSERT_EQ(VXSaveImageX(source.c_str(), out.c_str(), nullptr), 1);
  RgbImage back, want;
  ASSERT_TRUE(ParseBmp24(ReadFile(out), back));
  ASSERT_TRUE(ParseBmp24(ReadFile(source), want));
  EXPECT_EQ(MaxDifference(back, want), 0);
  // Converting a file onto itself reads it whole before the file is replaced.
  ASSERT_EQ(VXSaveImageX(out.c_str(), out.c_str(), nullptr), 1);
  // After converting in place, the file must still decode to the original pixels.
  ASSERT_TRUE(ParseBmp24(ReadFile(out), back));
  EXPECT_EQ(MaxDifference(back, want), 0);
}

}  // namespace
}  // namespace velbix::test
