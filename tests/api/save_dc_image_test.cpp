// VXSaveDCImageX: writing a bitmap handle, which the export takes over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "save_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

// 16 colours of a 4-bit picture.
const std::vector<std::uint8_t> kPalette16 = [] {
  // Quads are stored blue, green, red, reserved; the byte casts keep entries in range, e.g. i = 4
  // gives red 308 & 0xFF = 52.
  std::vector<std::uint8_t> quads;
  for (int i = 0; i < 16; ++i) {
    quads.push_back(static_cast<std::uint8_t>(i * 16 + 5));    // blue
    quads.push_back(static_cast<std::uint8_t>(255 - i * 13));  // green
    quads.push_back(static_cast<std::uint8_t>((i * 77) & 0xFF));  // red
    quads.push_back(0);
  }
  return quads;
}();

// A 4-bit picture of odd width and what it shows.
constexpr int kW4 = 13, kH4 = 6;
// Indices step by 3 along a row and 5 down a column, modulo 16; rows 0 and 1 together already
// cover all 16.
int Index4(int x, int y) { return (x * 3 + y * 5) & 15; }

RgbImage Expected4() {
  RgbImage img{kW4, kH4, std::vector<std::uint8_t>(kW4 * kH4 * 3)};
  for (int y = 0; y < kH4; ++y)
    for (int x = 0; x < kW4; ++x) {
      const int i = Index4(x, y);
      std::uint8_t* p = img.rgb.data() + (y * kW4 + x) * 3;
      p[0] = kPalette16[4 * i + 2];
      p[1] = kPalette16[4 * i + 1];
      p[2] = kPalette16[4 * i];
    }
  return img;
}

VXHBITMAP Make4BitHandle() {
  // Each row is 13 nibbles, 6.5 bytes rounded up to 7, then padded to a multiple of four: 8.
  const std::size_t row = 8;  // 13 pixels = 7 bytes, padded to 8
  std::vector<std::uint8_t> bits(row * kH4, 0);
  for (int y = 0; y < kH4; ++y)
    for (int x = 0; x < kW4; ++x)
      bits[y * row + x / 2] |= static_cast<std::uint8_t>(Index4(x, y) << (x % 2 == 0 ? 4 : 0));
  return VXCreateBitmap(kW4, kH4, 4, bits.data(), kPalette16.data(), 16);
}

RgbImage Picture24() {
  // Width 23 is odd on purpose: a 24-bit row of 69 bytes needs padding to 72.
  RgbImage img{23, 11, {}};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      img.rgb.push_back(static_cast<std::uint8_t>(x * 11));
      img.rgb.push_back(static_cast<std::uint8_t>(y * 23));
      img.rgb.push_back(static_cast<std::uint8_t>((x * y) ^ 0x5A));
    }
  return img;
}

class SaveDCImageExport : public HandleExportTest {
 protected:
  // Saves a fresh handle; checks that the handle is gone afterwards.
  int32_t Save(VXHBITMAP handle, const std::string& name, int32_t grey = 0, int32_t smooth = 0, int32_t prog = 0,
               int32_t quality = 90) {
    EXPECT_NE(handle, 0u);
    // The last four arguments are the grey, smoothing, progressive and quality settings, which
    // only the JPEG writer is shown to use.
    const int32_t result = VXSaveDCImageX(out_.File(name).c_str(), "reserved", handle, grey, smooth, prog, quality);
    int32_t w, h;
    // The export takes ownership: a size query returning 0 shows the handle is destroyed, whether
    // or not the save succeeded.
    EXPECT_EQ(VXGetBitmapSize(handle, &w, &h), 0) << name << ": the handle still lives";
    return result;
  }
  std::vector<std::uint8_t> Bytes(const std::string& name) const { return ReadFile(out_.File(name)); }

  ScratchDir work_;
};

// Both a 4-bit and a 24-bit handle become 24-bit files in all five formats,
// and independent decoders read the lossless ones back to the same pixels.
TEST_F(SaveDCImageExport, FourAnd24BitHandlesIn24BitFilesOfEveryFormat) {
  if (!HavePil()) GTEST_SKIP() << "PIL is not installed";
  struct Source {
    const char* stem;
    VXHBITMAP (*make)();
    RgbImage want;
  };
  const std::vector<Source> sources = {
      {"four", &Make4BitHandle, Expected4()},
      {"true", [] { return MakeHandle24(Picture24()); }, Picture24()},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.stem);
    const std::string stem = s.stem;
    // Each format gets its own handle from s.make(), since every save destroys the one it is
    // given.
    for (const char* ext : {".bmp", ".jpg", ".tga", ".pcx", ".tif"}) ASSERT_EQ(Save(s.make(), stem + ext), 1) << ext;

    const std::vector<std::uint8_t> bmp = Bytes(stem + ".bmp"), tga = Bytes(stem + ".tga"), pcx = Bytes(stem + ".pcx");
    ASSERT_GE(bmp.size(), 54u);
    // Offset 28 of a BMP holds the bits per pixel of its info header.
    EXPECT_EQ(bmp[28], 24);
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[2], 2);    // uncompressed true colour
    EXPECT_EQ(tga[16], 24);  // bits per pixel
    ASSERT_GE(pcx.size(), 128u);
    EXPECT_EQ(pcx[3], 8);   // bits per plane
    EXPECT_EQ(pcx[65], 3);  // planes
    int components = 0;
    bool progressive = true;
    // progressive starts true so a baseline result must come from JpegFrame itself.
    ASSERT_TRUE(JpegFrame(Bytes(stem + ".jpg"), components, progressive));
    EXPECT_EQ(components, 3);
    EXPECT_FALSE(progressive);

    std::vector<RgbImage> pil;
    std::vector<std::string> formats;
    const std::vector<std::string> files = {out_.File(stem + ".bmp"), out_.File(stem + ".tga"),
                                            out_.File(stem + ".pcx"), out_.File(stem + ".tif"),
                                            out_.File(stem + ".jpg")};
    ASSERT_TRUE(DecodeWithPil(files, work_.Path(), pil, &formats));
    EXPECT_EQ(formats, (std::vector<std::string>{"BMP", "TGA", "PCX", "TIFF", "JPEG"}));
    // The first four files are lossless and must decode to the exact pixels; the JPEG, last, is
    // judged separately.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(MaxDifference(pil[i], s.want), 0) << files[i];
    const double yardstick = PilJpegMeanError(s.want, 90, work_.Path());
    ASSERT_GE(yardstick, 0.0);
    // The JPEG may be at most 5% plus half a level worse than PIL's own encoder at the same
    // quality 90.
    EXPECT_LE(MeanDifference(pil[4], s.want), yardstick * 1.05 + 0.5);
    // ImageMagick rechecks the TGA, PCX and TIFF files, indices 1 to 3.
    for (std::size_t i = 1; i < 4; ++i) {
      RgbImage magick;
      ASSERT_TRUE(DecodeWithMagick(files[i], work_.Path(), magick)) << files[i];
      EXPECT_EQ(MaxDifference(magick, s.want), 0) << "ImageMagick: " << files[i];
    }
    RgbImage libtiff;
    ASSERT_TRUE(DecodeWithLibtiff(files[3], work_.Path(), libtiff));
    EXPECT_EQ(MaxDifference(libtiff, s.want), 0) << "libtiff";
    const std::string tiffinfo = work_.File("tiffinfo.txt");
    ASSERT_EQ(RunCommand("/usr/bin/tiffinfo " + Quote(files[3]) + " >" + Quote(tiffinfo) + " 2>&1"), 0);
    const std::vector<std::uint8_t> info = ReadFile(tiffinfo);
    const std::string text(info.begin(), info.end());
    EXPECT_NE(text.find("Bits/Sample: 8"), std::string::npos) << text;
    EXPECT_NE(text.find("Samples/Pixel: 3"), std::string::npos) << text;
  }
}

TEST_F(SaveDCImageExport, JpegSettingsUseTheLowByteOfEachArgument) {
  const RgbImage pic = Picture24();
  auto save = [&](const std::string& name, int32_t grey, int32_t smooth, int32_t prog, int32_t quality) {
    EXPECT_EQ(Save(MakeHandle24(pic), name, grey, smooth, prog, quality), 1) << name;
    return Bytes(name);
  };
  const auto q44 = save("q44.jpg", 0, 0, 0, 44);
  ASSERT_FALSE(q44.empty());
  // Only the low byte counts: 300 & 0xFF = 44, so the bytes equal the quality-44 file exactly;
  // equal bytes also show the output is deterministic.
  EXPECT_EQ(save("q300.jpg", 0, 0, 0, 300), q44);
  EXPECT_NE(save("q90.jpg", 0, 0, 0, 90), q44);
  // Quality 0 is raised to 1, so both files are identical.
  EXPECT_EQ(save("q0.jpg", 0, 0, 0, 0), save("q1.jpg", 0, 0, 0, 1));  // libjpeg's lower limit

  // Smoothing concerns decoding only.
  for (int32_t smooth : {1, 255, 0x12345}) EXPECT_EQ(save("s.jpg", 0, smooth, 0, 44), q44) << smooth;

  struct Case {
    int32_t grey, prog;
    int components;
    bool progressive;
  };
  // The low byte decides: grey 256 has low byte 0 and keeps colour, 0x301 has 1 and gives one
  // component, prog 512 stays baseline, and -1 (low byte 0xFF) turns both on.
  for (const Case& c : {Case{1, 0, 1, false}, Case{256, 0, 3, false}, Case{0x301, 0, 1, false},
                        Case{0, 1, 3, true}, Case{0, 512, 3, false}, Case{-1, -1, 1, true}}) {
    int components = 0;
    bool progressive = false;
    ASSERT_TRUE(JpegFrame(save("c.jpg", c.grey, 0, c.prog, 75), components, progressive)) << c.grey << "/" << c.prog;
    EXPECT_EQ(components, c.components) << "grey-scale flag " << c.grey;
    EXPECT_EQ(progressive, c.progressive) << "progressive flag " << c.prog;
  }
}

TEST_F(SaveDCImageExport, OtherExtensionsWriteNothingButDestroyTheHandle) {
  for (const char* name : {"x.jpeg", "x.gif", "x.png", "x.tiff", "noextension"})
    EXPECT_EQ(Save(MakeHandle24(Picture24()), name), 1) << name;
  EXPECT_TRUE(DirectoryEntries(out_.Path()).empty());
  // Extension case does not matter.
  EXPECT_EQ(Save(MakeHandle24(Picture24()), "UP.TGA"), 1);
  // An 18-byte header, 8 more bytes and 23 * 11 * 3 = 759 bytes of uncompressed pixels: 785 in
  // all.
  EXPECT_EQ(Bytes("UP.TGA").size(), 18u + 8u + 23u * 11u * 3u);
}

TEST_F(SaveDCImageExport, InvalidHandleFails) {
  EXPECT_EQ(VXSaveDCImageX(out_.File("x.bmp").c_str(), nullptr, 0, 0, 0, 0, 90), -1);
  // A null second argument is accepted; handle 0 and an arbitrary value are both refused.
  EXPECT_EQ(VXSaveDCImageX(out_.File("x.bmp").c_str(), nullptr, 0x7FFF1234u, 0, 0, 0, 90), -1);
  EXPECT_TRUE(DirectoryEntries(out_.Path()).empty());
}

TEST_F(SaveDCImageExport, FailingWriteGivesMinusOneLeavesNothingAndDestroysTheHandle) {
  for (const char* ext : {".bmp", ".jpg", ".tga", ".pcx", ".tif"}) {
    const std::string taken = std::string("taken") + ext;
    // A folder already holding the destination name makes the write fail.
    ASSERT_EQ(::mkdir(out_.File(taken).c_str(), 0755), 0);
    EXPECT_EQ(Save(MakeHandle24(Picture24()), taken), -1) << ext;
    EXPECT_EQ(Save(Make4BitHandle(), std::string("missing/x") + ext), -1) << ext;
  }
  // Only the five blocking folders remain: neither failure leaves a partial or temporary file.
  EXPECT_EQ(DirectoryEntries(out_.Path()).size(), 5u);
  EXPECT_TRUE(FilesStartingWith(out_.Path(), "taken").size() == 5u);
}

TEST_F(SaveDCImageExport, ReplacesAnExistingFile) {
  const std::string name = "pic.bmp";
  // The old file is larger than the new one, so the size check below shows it was replaced, not
  // partly overwritten.
  WriteFile(out_.File(name), std::vector<std::uint8_t>(10000, 7));
  ASSERT_EQ(Save(MakeHandle24(Picture24()), name), 1);
  RgbImage back;
  ASSERT_TRUE(ParseBmp24(Bytes(name), back));
  EXPECT_EQ(MaxDifference(back, Picture24()), 0);
  // Each row of 23 * 3 = 69 bytes is padded to 72; 11 rows after a 54-byte header make 846 bytes.
  EXPECT_EQ(Bytes(name).size(), 54u + 11u * 72u);
}

}  // namespace
}  // namespace velbix::test
