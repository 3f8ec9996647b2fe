// The format table's describe entries of BMP, PCX, TGA and Photo CD: what a
// file's header says, as the format's reader takes it, before any picture is
// made. A file opened by name and its bytes in memory say the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "formats/pcx/pcx_test_util.h"
#include "formats/tga/tga_fixture.h"
#include "imaging/TBitmap.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "test_util.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected header facts of one case, with no frame count, so every expectation built from it asks
// for zero frames.
struct Facts {
  int width, height, bits;
  std::string compression;
  int palette;
  std::string detail;
};

// Puts every field, frames included, into one line, so a failed EXPECT_EQ shows the whole record
// at once and not just the first field that differs.
std::string Text(const TFileFacts& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + ", " + std::to_string(f.bitsPerPixel) + " bits, " +
         f.compression + ", " + std::to_string(f.paletteEntries) + " entries, '" + f.detail + "', " +
         std::to_string(f.frames) + " frames";
}

// Same layout as the TFileFacts overload, with frames fixed at 0, so the two strings compare field
// by field.
std::string Text(const Facts& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + ", " + std::to_string(f.bits) + " bits, " +
         f.compression + ", " + std::to_string(f.palette) + " entries, '" + f.detail + "', 0 frames";
}

// Looks up the table entry by extension with its leading dot; a missing entry or one without a
// describe function is reported with the extension that was asked for.
const TImageFormat& Row(const std::string& extension) {
  const TImageFormat* row = FindImageFormat(extension);
  EXPECT_NE(row, nullptr) << extension;
  EXPECT_NE(row->describe, nullptr) << extension;
  return *row;
}

// Describes from an in-memory byte source; the tests compare its result with DescribeFile's to
// check that both sources give the same facts.
TFileFacts DescribeBytes(const Bytes& bytes, const std::string& extension) {
  TByteSource source = TByteSource::Memory(bytes);
  TFileFacts facts;
  Row(extension).describe(source, facts);
  return facts;
}

TFileFacts DescribeFile(const std::string& path, const std::string& extension) {
  TByteSource source = TByteSource::File(path);
  TFileFacts facts;
  Row(extension).describe(source, facts);
  return facts;
}

// Keeps the dot and takes only the last suffix, so "a.b.bmp" gives ".bmp"; a name without a dot
// makes substr throw std::out_of_range.
std::string ExtensionOf(const std::string& name) { return name.substr(name.rfind('.')); }

TEST(HeaderFacts, SamplesOfIndependentEncoders) {
  struct Case {
    const char* sample;
    Facts facts;
  };
  const Case cases[] = {
      // PIL writes no count of used colours: the table of an 8-bit file is taken as 256 entries long.
      {"bmp_pal8_stripes.bmp", {64, 48, 8, "none", 256, ""}},
      {"bmp_rgb24_wheel.bmp", {80, 60, 24, "none", 0, ""}},
      {"bmp_rle8_stripes.bmp", {64, 48, 8, "RLE8", 256, ""}},
      {"bmp_pal1_rings.bmp", {100, 80, 1, "none", 2, ""}},
      {"bmp_os2_xor.bmp", {96, 64, 24, "none", 0, "OS/2 header"}},
      {"pcx_pal8_stripes.pcx", {64, 48, 8, "RLE", 256, "1 plane"}},
      {"pcx_rgb24_rings.pcx", {100, 80, 24, "RLE", 0, "3 planes"}},
      {"tga_rle_wheel.tga", {80, 60, 24, "RLE", 0, "true colour"}},
      {"tga_cmap_stripes.tga", {64, 48, 8, "none", 16, "colour-mapped"}},
      {"tga_grey_rings.tga", {100, 80, 8, "none", 0, "grey"}},
      {"tga_rgb16_xor.tga", {48, 32, 16, "none", 0, "true colour"}},
      {"pcd_landscape_rings.pcd", {768, 512, 24, "none", 0, "base image, YCC"}},
  };
  // Each sample is described twice, once from its path and once from its bytes read into memory,
  // against the same expected text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string extension = ExtensionOf(c.sample);
    EXPECT_EQ(Text(DescribeFile(Sample(c.sample), extension)), Text(c.facts));
    EXPECT_EQ(Text(DescribeBytes(ReadFile(Sample(c.sample)), extension)), Text(c.facts));
  }
}

TEST(HeaderFacts, VariantsOfTheHeaders) {
  struct Case {
    std::string name;
    std::string extension;
    Bytes file;
    Facts facts;
  };
  std::vector<Case> cases;
  // Row filler that writes x into byte x of the row, so a 4-pixel row holds 0, 1, 2, 3; the row
  // number is ignored.
  const auto grey = [](int x, int, std::uint8_t* r) { r[x] = static_cast<std::uint8_t>(x); };
  {
    Bytes v = MakeGradientBmp(5, 3);
    // Offset 22 is the info header's height; stored negative, it marks rows stored top-down, while
    // the facts still report the height as 3.
    Put32(v, 22, static_cast<std::uint32_t>(-3));
    cases.push_back({"top-down BMP", ".bmp", v, {5, 3, 24, "none", 0, "top-down"}});
  }
  {
    // Six zeroed 4-byte table entries; the first case expects the palette count to be six, the
    // number of entries given.
    Bytes quads(6 * 4, 0);
    cases.push_back({"BMP that uses six colours", ".bmp", MakeBmp(4, 2, 8, quads, grey), {4, 2, 8, "none", 6, ""}});
    Bytes v = MakeBmp(4, 2, 8, quads, grey);
    Put32(v, 46, 300);  // more than the depth has: the depth's count
    cases.push_back({"BMP that claims too many colours", ".bmp", v, {4, 2, 8, "none", 256, ""}});
  }
  {
    // 5-6-5 masks behind the header.
    const Bytes masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    Bytes v = MakeBmp(3, 2, 16, masks, [](int, int, std::uint8_t*) {}, 3);
    // Offset 46 is the count of colours used; cleared, so the 12 mask bytes are not counted as
    // palette entries and the expected palette is 0.
    Put32(v, 46, 0);
    cases.push_back({"16-bit BMP with bit fields", ".bmp", v, {3, 2, 16, "bit fields", 0, ""}});
  }
  {
    // OS/2 core header: 16-bit sizes, a table of 3-byte entries up to the pixels.
    Bytes v(14 + 12 + 4 * 3 + 4, 0);
    v[0] = 'B', v[1] = 'M';
    Put32(v, 2, static_cast<std::uint32_t>(v.size()));
    // Pixels start at byte 38; the gap after the 26 bytes of headers, (38 - 26) / 3, gives the
    // four table entries.
    Put32(v, 10, 14 + 12 + 4 * 3);
    // A header size of 12 selects the OS/2 core header, whose width, height, planes and depth are
    // 16-bit fields.
    Put32(v, 14, 12);
    Put16(v, 18, 7);
    Put16(v, 20, 1);
    Put16(v, 22, 1);
    Put16(v, 24, 4);
    cases.push_back({"OS/2 BMP with a four-colour table", ".bmp", v, {7, 1, 4, "none", 4, "OS/2 header"}});
  }
  {
    // Width is xmax - xmin + 1 = 10 and height ymax - ymin + 1 = 4; 1 bit in each of 4 planes
    // gives 4 bits and a 16-entry palette. The 32 data bytes are 4 rows times 4 planes times 2
    // bytes.
    pcx::Fields f{.bits = 1, .planes = 4, .bytesPerLine = 2, .xmin = 3, .ymin = 2, .xmax = 12, .ymax = 5};
    cases.push_back({"16-colour PCX with its edges off the origin", ".pcx", pcx::MakePcx(f, Bytes(32, 0)),
                     {10, 4, 4, "RLE", 16, "4 planes"}});
    f = {.bits = 8, .planes = 1, .bytesPerLine = 2, .xmax = 1, .ymax = 0};
    // 2000 bytes of pixel data with no palette marker in them: the expected palette count is 0.
    Bytes noPalette = pcx::MakePcx(f, Bytes(2000, 1));
    cases.push_back({"256-colour PCX without the palette's marker", ".pcx", noPalette, {2, 1, 8, "RLE", 0, "1 plane"}});
    Bytes withPalette = pcx::MakePcx(f, {1, 2});
    pcx::AppendPalette(withPalette, [](int i) { return TPaletteEntry{static_cast<std::uint8_t>(i), 0, 0, 0}; });
    cases.push_back({"256-colour PCX with its palette", ".pcx", withPalette, {2, 1, 8, "RLE", 256, "1 plane"}});
    f = {.bits = 1, .planes = 1, .bytesPerLine = 2, .xmax = 15, .ymax = 0};
    Bytes mono = pcx::MakePcx(f, {0, 0});
    mono[2] = 0;  // stored without runs, as the header says
    // Sixteen 1-bit pixels fill the two bytes per line; the expected palette has two entries.
    cases.push_back({"monochrome PCX", ".pcx", mono, {16, 1, 1, "none", 2, "1 plane"}});
  }
  {
    TgaFields f;
    // Type 9 with a 40-entry, 24-bit colour map (120 bytes) after a 5-byte ID field; the palette
    // count comes from the map length, 40.
    f.mapType = 1, f.type = 9, f.depth = 8, f.mapLength = 40, f.mapBits = 24, f.width = 3, f.height = 2;
    f.map = Bytes(40 * 3, 9);
    f.id = Bytes(5, 'x');
    cases.push_back({"run-length colour-mapped TGA", ".tga", MakeTga(f), {3, 2, 8, "RLE", 40, "colour-mapped"}});
    // Resetting clears the map and ID of the previous case before the grey type is set.
    f = {};
    f.type = 11, f.depth = 8, f.width = 300, f.height = 200;
    // No pixel data is given, yet the 300 x 200 size is still reported, so describe does not need
    // the pixels.
    cases.push_back({"run-length grey TGA without data", ".tga", MakeTga(f), {300, 200, 8, "RLE", 0, "grey"}});
  }
  {
    // A portrait pack: the stored base image is 768 x 512 all the same.
    Bytes v = ReadFile(Sample("pcd_landscape_rings.pcd"));
    v[72] = 0x09;
    cases.push_back({"portrait Photo CD pack", ".pcd", v, {768, 512, 24, "none", 0, "base image, YCC"}});
    v.resize(100);
    // The facts stay the same after the file is cut to 100 bytes, so describe takes them from
    // within those first bytes.
    cases.push_back({"Photo CD pack cut short", ".pcd", v, {768, 512, 24, "none", 0, "base image, YCC"}});
  }
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(DescribeBytes(c.file, c.extension)), Text(c.facts));
    // Every case is written to the same name in the scratch directory, overwriting the file of the
    // case before it.
    const std::string path = dir.File("file" + c.extension);
    WriteFile(path, c.file);
    EXPECT_EQ(Text(DescribeFile(path, c.extension)), Text(c.facts));
  }
}

TEST(HeaderFacts, HeadersTheReadersRefuse) {
  struct Case {
    std::string name;
    std::string extension;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    Bytes v = MakeGradientBmp(4, 4);
    // Twenty bytes end just after the width field, inside the info header.
    cases.push_back({"BMP cut inside its header", ".bmp", Bytes(v.begin(), v.begin() + 20)});
    Bytes notBmp = v;
    notBmp[0] = 'X';
    cases.push_back({"BMP without its signature", ".bmp", notBmp});
    Bytes depth = v;
    // Offset 28 is the bit count; 7 is a depth the reader refuses.
    Put16(depth, 28, 7);
    cases.push_back({"BMP of 7 bits per pixel", ".bmp", depth});
    Bytes size = v;
    Put32(size, 18, 0);
    cases.push_back({"BMP without width", ".bmp", size});
  }
  {
    const pcx::Fields f{.planes = 3, .bytesPerLine = 1, .xmax = 0, .ymax = 0};
    Bytes v = pcx::MakePcx(f, {1, 2, 3});
    // A PCX header is 128 bytes, so 100 bytes end inside it.
    cases.push_back({"PCX cut inside its header", ".pcx", Bytes(v.begin(), v.begin() + 100)});
    Bytes version = v;
    version[1] = 3;
    cases.push_back({"PCX of version 3", ".pcx", version});
    Bytes maker = v;
    maker[0] = 0;
    cases.push_back({"PCX without its maker byte", ".pcx", maker});
  }
  {
    TgaFields f;
    f.width = 2, f.height = 2;
    f.data = Bytes(12, 0);
    Bytes v = MakeTga(f);
    // A TGA header is 18 bytes; 17 bytes end one short.
    cases.push_back({"TGA cut inside its header", ".tga", Bytes(v.begin(), v.begin() + 17)});
    Bytes type = v;
    type[2] = 4;
    cases.push_back({"TGA of image type 4", ".tga", type});
    Bytes depth = v;
    depth[16] = 4;
    cases.push_back({"TGA of 4 bits per pixel", ".tga", depth});
  }
  cases.push_back({"empty Photo CD file", ".pcd", {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must throw Exception while only the header is read.
    EXPECT_THROW(DescribeBytes(c.file, c.extension), Exception);
  }
}

TEST(HeaderFacts, NoPictureIsMadeAndTheBudgetPlaysNoPart) {
  // Headers of pictures far beyond a tiny budget are described; loading
  // the same files is refused.
  struct Budget {
    // Keeps the previous limit that SetMaxPixels returns; the destructor puts it back even when an
    // expectation fails, so later tests see the old budget.
    std::uint64_t saved = SetMaxPixels(16);
    ~Budget() { SetMaxPixels(saved); }
  } budget;
  TgaFields tga;
  tga.width = 60000, tga.height = 50000;
  const pcx::Fields pcx{.planes = 3, .bytesPerLine = 60000, .xmax = 59999, .ymax = 49999};
  Bytes bmp = MakeGradientBmp(4, 4);
  // Only the header claims 60000 x 50000 (3e9 pixels against a budget of 16); the pixel data stays
  // the size of a 4 x 4 picture.
  Put32(bmp, 18, 60000);
  Put32(bmp, 22, 50000);
  struct Case {
    std::string extension;
    Bytes file;
  };
  const Case cases[] = {{".bmp", bmp}, {".tga", MakeTga(tga)}, {".pcx", pcx::MakePcx(pcx, {})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const TFileFacts facts = DescribeBytes(c.file, c.extension);
    EXPECT_EQ(facts.width, 60000);
    EXPECT_EQ(facts.height, 50000);
    TBitmap picture;
    // Loading must fail with EPictureTooLarge rather than some other error, so the size is what
    // gets the file refused.
    EXPECT_THROW(LoadGraphicFromMemory(picture, c.extension, c.file.data(), c.file.size()), EPictureTooLarge);
  }
}

}  // namespace
}  // namespace velbix::test
