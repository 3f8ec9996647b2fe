// The format table (which extension selects which reader and writers), and
// the readers and writers over streams that do not hold their bytes in one
// piece: they must give what the in-place path gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_compare.h"
#include "piecewise_stream.h"
#include "GIFImage/GIFImage.h"
#include "Velbix/pipeline.h"
#include "formats/Bmp2Tiff.h"
#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "formats/gfx_pcd.h"
#include "formats/gfx_pcx.h"
#include "formats/gfx_tga.h"
#include "formats/gfx_tiff.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

using test::ExpectSamePicture;
using test::PiecewiseStream;
using test::Sample;

// Each case is a whole path. FormatOfFile folds the case of the last extension before it looks it
// up, so "a.BMP" finds ".bmp". A name whose last part has no extension, such as "C:\a.bmp\file" or
// "noext", finds no row. So does an extension the table lacks, such as ".png".
TEST(FormatTable, TheExtensionRuleChoosesTheRow) {
  struct Case {
    const char* name;
    const char* row;  // the extension of the chosen row, "" for none
    // These four flags mirror accepted, read, write and writeStandalone on the row. The three
    // function fields are only checked for being set or null.
    bool accepted, read, written, writtenFromHandle;
  };
  for (const Case& c : {
           Case{"a.BMP", ".bmp", true, true, true, true},
           Case{"C:\\Bilder\\x.Jpg", ".jpg", true, true, true, true},
           Case{"x.jpeg", ".jpeg", true, true, true, false},  // the bitmap-handle save writes no ".jpeg"
           Case{"x.gif", ".gif", true, true, false, false},
           Case{"x.pcx", ".pcx", true, true, true, true},
           Case{"x.tga", ".tga", true, true, true, true},
           Case{"x.WMF", ".wmf", true, true, false, false},
           Case{"x.pcd", ".pcd", true, true, false, false},
           Case{"x.tif", ".tif", true, true, true, true},
           Case{"x.rle", ".rle", true, false, false, false},  // passes the name check, read by nothing
           Case{"x.TIFF", ".tiff", true, true, false, false},  // read only
           Case{"x.png", "", false, false, false, false},
           Case{"C:\\a.bmp\\file", "", false, false, false, false},
           Case{"noext", "", false, false, false, false},
       }) {
    SCOPED_TRACE(c.name);
    const TImageFormat* f = FormatOfFile(c.name);
    // An empty row string means the name must select nothing. The flags of such a case are never
    // checked.
    if (*c.row == '\0') {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->extension, c.row);
    // The row reached through the name must be the same object FindImageFormat returns for the
    // lower-case extension. So both lookups read one table.
    EXPECT_EQ(f, FindImageFormat(c.row));
    EXPECT_EQ(f->accepted, c.accepted);
    EXPECT_EQ(f->read != nullptr, c.read);
    EXPECT_EQ(f->write != nullptr, c.written);
    EXPECT_EQ(f->writeStandalone != nullptr, c.writtenFromHandle);
  }
  EXPECT_EQ(FindImageFormat(".BMP"), nullptr);  // the table holds lower case; callers lower-case first
}

// These are invariants every row keeps, whatever the table holds. A row added later must satisfy
// them without a test case of its own.
TEST(FormatTable, EveryRowAgreesWithItself) {
  for (const TImageFormat& f : ImageFormats()) {
    SCOPED_TRACE(std::string(f.extension));
    EXPECT_EQ(LowerAscii(std::string(f.extension)), f.extension);
    EXPECT_EQ(f.extension.front(), '.');
    EXPECT_FALSE(f.name.empty());
    // The name check is checked first, so a reader on a row that fails it could never run.
    if (f.read) {
      EXPECT_TRUE(f.accepted) << "a readable format the loading exports refuse";
    }
    // Wording for a file that cannot be read only makes sense on a row that has a reader to fail.
    if (!f.unreadable.empty()) {
      EXPECT_TRUE(f.read != nullptr) << "the wording of an unreadable file of a format nothing reads";
    }
    // The listed flags decide what the extension lists print. They must be nonzero exactly where
    // the matching writer exists.
    EXPECT_EQ(f.write != nullptr, f.writeListed != 0) << "listed without a writer, or a writer not listed";
    EXPECT_EQ(f.writeStandalone != nullptr, f.standaloneListed != 0);
    // A lookup returns a single pointer. If two rows shared an extension, at least one of them
    // would not get its own address back and would fail here.
    EXPECT_EQ(FindImageFormat(f.extension), &f) << "an extension in two rows";
  }
}

// The strings fix both which extensions appear and their order. ".jpeg" comes right after ".jpg"
// among the writable ones but near the end of the readable ones, so each list keeps its own order.
// The stand-alone list lacks ".jpeg", which agrees with the "x.jpeg" case above.
TEST(FormatTable, ListsInTheOrderUsersKnow) {
  EXPECT_EQ(ReadableExtensions(), ".bmp .jpg .gif .pcx .tga .wmf .pcd .tif .jpeg .tiff");
  EXPECT_EQ(WritableExtensions(), ".bmp .jpg .jpeg .pcx .tif .tga");
  EXPECT_EQ(StandaloneWritableExtensions(), ".bmp .jpg .tga .pcx .tif");
}

// A second row of a format reads as its first row does.
TEST(FormatTable, FourLetterJpegAndTiffRowsReadLikeTheThreeLetterOnes) {
  // Only the reading side is compared. The writers may differ, since ".tiff" is read only while
  // ".tif" is written.
  for (const auto& [alias, row] : {std::pair{".jpeg", ".jpg"}, std::pair{".tiff", ".tif"}}) {
    SCOPED_TRACE(alias);
    const TImageFormat* a = FindImageFormat(alias);
    const TImageFormat* r = FindImageFormat(row);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(a->id, r->id);
    EXPECT_EQ(a->name, r->name);
    EXPECT_EQ(a->read, r->read);
    EXPECT_EQ(a->unreadable, r->unreadable);
    EXPECT_EQ(a->describe, r->describe);
  }
}

// The first bytes of a file name its format where the table knows a mark for
// it: every sample by its content, and nothing for what carries no mark.
TEST(FormatTable, SignaturesTellTheFormatByContent) {
  struct Case {
    const char* sample;
    const char* row;  // "" for none
  };
  for (const Case& c : {
           Case{"bmp_rgb24_wheel.bmp", ".bmp"},      Case{"bmp_os2_xor.bmp", ".bmp"},
           Case{"bmp_rle8_stripes.bmp", ".bmp"},     Case{"jpg_colour_wheel.jpg", ".jpg"},
           Case{"jpg_progressive_xor.jpg", ".jpg"},  Case{"jpg_grey_rings.jpg", ".jpg"},
           Case{"gif_stripes.gif", ".gif"},          Case{"gif_two_frames.gif", ".gif"},
           Case{"pcx_pal8_stripes.pcx", ".pcx"},     Case{"pcx_rgb24_rings.pcx", ".pcx"},
           Case{"wmf_two_shapes.wmf", ".wmf"},       Case{"pcd_landscape_rings.pcd", ".pcd"},
           Case{"tif_rgb_wheel.tif", ".tif"},        Case{"tif_packbits_be_xor.tif", ".tif"},
           Case{"tga_rle_wheel.tga", ""},            Case{"tga_cmap_stripes.tga", ""},
       }) {
    SCOPED_TRACE(c.sample);
    // Only the first kSignatureBytes are passed, or the whole file if it is shorter. That is all a
    // caller sniffing a file's head would have.
    const std::vector<std::uint8_t> bytes = test::ReadFile(Sample(c.sample));
    const std::vector<std::uint8_t> head(bytes.begin(),
                                         bytes.begin() + std::min(bytes.size(), kSignatureBytes));
    const TImageFormat* f = FormatOfContent(head);
    // The TGA samples are expected to give nullptr, since the table has no TGA mark to match.
    if (*c.row == '\0') {
      EXPECT_EQ(f, nullptr) << f->extension;
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->extension, c.row);
    }
  }
  // A plain metafile (no placeable header) and a TIFF in either byte order.
  const auto of = [](std::initializer_list<std::uint8_t> b) { return FormatOfContent(std::vector<std::uint8_t>(b)); };
  // Either 1 or 2 in the first byte still selects the metafile row, so the mark cannot be the
  // first byte alone.
  EXPECT_EQ(of({1, 0, 9, 0, 0, 3, 0x40, 0}), FindImageFormat(".wmf"));
  EXPECT_EQ(of({2, 0, 9, 0, 0, 3, 0x40, 0}), FindImageFormat(".wmf"));
  // "MM" with 0 then '*' is the big-endian form of the "II" header with 42 then 0 used elsewhere
  // in these tests.
  EXPECT_EQ(of({'M', 'M', 0, '*', 0, 0, 0, 8}), FindImageFormat(".tif"));
  // Too short, empty, plain text, a PCX version the reader refuses.
  EXPECT_EQ(of({'B'}), nullptr);
  EXPECT_EQ(of({}), nullptr);
  EXPECT_EQ(of({'h', 'e', 'l', 'l', 'o'}), nullptr);
  EXPECT_EQ(of({0x0A, 0x03, 0x01, 0x08}), nullptr);
}

// Every signature leads back to its own format: no row's mark is taken by
// an earlier row, a mark lies within the bytes looked at, and a second row of
// a format carries none (its first row does).
TEST(FormatTable, EverySignatureFindsItsOwnFormat) {
  // The first row with the same id is found for each row. Only that row may carry a signature.
  for (const TImageFormat& f : ImageFormats()) {
    SCOPED_TRACE(std::string(f.extension));
    const TImageFormat* first = nullptr;
    for (const TImageFormat& g : ImageFormats())
      if (!first && g.id == f.id) first = &g;
    for (const TSignature& sig : f.signatures) {
      // An empty byte string is treated as no signature at all.
      if (sig.bytes.empty()) continue;
      EXPECT_EQ(first, &f) << "a signature on a second row of its format";
      EXPECT_TRUE(f.read != nullptr) << "a signature on a row that reads nothing";
      // A mark that ended past kSignatureBytes could never be seen in a head of that length.
      ASSERT_LE(sig.offset + sig.bytes.size(), kSignatureBytes);
      // The bytes before the mark are filled with 0x55, so the mark at its offset must decide on
      // its own. For example, offset 2 with "AB" gives 0x55 0x55 'A' 'B'.
      std::vector<std::uint8_t> head(sig.offset, 0x55);
      head.insert(head.end(), sig.bytes.begin(), sig.bytes.end());
      EXPECT_EQ(FormatOfContent(head), &f);
    }
  }
}

// This runs a file object's LoadFromStream on the stream. Its Bitmap is then moved into the
// caller's bitmap.
template <typename FileObject>
void ThroughFileObject(TBitmap& bitmap, TStream& stream) {
  FileObject file;
  file.LoadFromStream(stream);
  bitmap = std::move(file.Bitmap);
}

// Each reader gets the same bytes through a PiecewiseStream. Its picture must equal what
// LoadGraphicFromMemory makes from the bytes in one buffer.
TEST(StreamReaders, BytesFromElsewhereGiveWhatTheBytesInPlaceGive) {
  EnsureLibraryStarted();
  struct Case {
    const char* sample;
    std::function<void(TBitmap&, TStream&)> read;
  };
  const std::vector<Case> cases = {
      {"bmp_rle8_stripes.bmp", [](TBitmap& b, TStream& s) { b.LoadFromStream(s); }},
      {"bmp_rgb24_wheel.bmp", [](TBitmap& b, TStream& s) { b.LoadFromStream(s); }},
      {"pcx_pal8_stripes.pcx", &ThroughFileObject<TPCXFile>},
      {"pcx_rgb24_rings.pcx", &ThroughFileObject<TPCXFile>},
      {"tga_rle_wheel.tga", &ThroughFileObject<TTGAFile>},
      {"tga_cmap_stripes.tga", &ThroughFileObject<TTGAFile>},
      {"tif_rgb_wheel.tif", &ThroughFileObject<TTIFFFile>},
      {"tif_packbits_be_xor.tif", &ThroughFileObject<TTIFFFile>},
      {"tif_palette_stripes.tif", &ThroughFileObject<TTIFFFile>},
      {"tif_cmyk_wheel.tif", &ThroughFileObject<TTIFFFile>},
      {"gif_interlaced_rings.gif", [](TBitmap& b, TStream& s) { LoadGIFStream(b, s); }},
      {"pcd_landscape_rings.pcd",
       [](TBitmap& b, TStream& s) {
         TPCDFile file;
         file.ReadImage(s);
         b = std::move(file.Bitmap);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::vector<std::uint8_t> bytes = test::ReadFile(Sample(c.sample));
    TBitmap inPlace, copied;
    // The in-place load picks its reader from the sample's lower-cased extension, as a load by
    // name would.
    LoadGraphicFromMemory(inPlace, LowerExtension(c.sample), bytes.data(), bytes.size());
    // Without this, two empty bitmaps could compare equal and hide a reader that failed on both
    // paths.
    ASSERT_FALSE(inPlace.Empty());
    PiecewiseStream stream(bytes);
    c.read(copied, stream);
    ExpectSamePicture(inPlace, copied);
  }
}

// Each writer runs twice on the same bitmap: once into a TMemoryStream and once into a
// PiecewiseStream. The bytes must match exactly.
TEST(StreamWriters, AnyStreamGetsTheBytesAMemoryStreamGets) {
  TBitmap colour, palette;
  // A 24-bit source and an 8-bit palette source drive each writer through its colour path and its
  // palette path.
  LoadGraphicFile(colour, Sample("bmp_rgb24_wheel.bmp"));
  LoadGraphicFile(palette, Sample("bmp_pal8_stripes.bmp"));
  ASSERT_FALSE(colour.Empty());
  ASSERT_FALSE(palette.Empty());
  struct Case {
    const char* what;
    const TBitmap* bitmap;
    std::function<void(const TBitmap&, TStream&)> write;
  };
  const auto tga = [](const TBitmap& b, TStream& s) {
    TTGAFile file;
    file.SetBitmap(b);
    file.SaveToStream(s);
  };
  const auto tiff = [](const TBitmap& b, TStream& s) {
    TTIFFFile file;
    file.SetBitmap(b);
    file.SaveToStream(s);
  };
  const auto bmp = [](const TBitmap& b, TStream& s) { b.SaveToStream(s); };
  const std::vector<Case> cases = {
      {"BMP 24", &colour, bmp},          {"BMP 8", &palette, bmp},
      {"TGA 24", &colour, tga},          {"TGA 8", &palette, tga},
      {"TIFF 24", &colour, tiff},        {"TIFF 8", &palette, tiff},
      {"stand-alone TIFF", &colour, [](const TBitmap& b, TStream& s) { WriteTiffStream(s, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream memory;
    c.write(*c.bitmap, memory);
    // An empty output would make the comparison below pass with nothing written.
    ASSERT_GT(memory.Size(), 0);
    PiecewiseStream elsewhere;
    c.write(*c.bitmap, elsewhere);
    const std::span<const std::uint8_t> expected = memory.ContiguousBytes();
    // std::equal with four iterators also fails when the lengths differ, so extra or missing bytes
    // count as a mismatch.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), elsewhere.Bytes().begin(), elsewhere.Bytes().end()));
    // The writer leaves the memory stream's position at its end. So a further write would append
    // rather than overwrite.
    EXPECT_EQ(memory.Position(), memory.Size());  // the writer's position ends behind the file
  }
}

// WriteTiffStream starts at the stream's current position and leaves the bytes before it alone.
TEST(StreamWriters, AStandAloneTiffGoesBehindWhatAMemoryStreamHolds) {
  TBitmap bitmap;
  LoadGraphicFile(bitmap, Sample("bmp_rgb24_wheel.bmp"));
  TMemoryStream alone;
  WriteTiffStream(alone, bitmap);
  // Four bytes already sit in the stream, and the seek puts the position after them.
  TMemoryStream behind(std::vector<std::uint8_t>{'h', 'e', 'a', 'd'});
  behind.Seek(0, SeekOrigin::End);
  WriteTiffStream(behind, bitmap);
  // For example, if the stand-alone TIFF is N bytes, the stream must hold exactly N + 4.
  ASSERT_EQ(behind.Size(), alone.Size() + 4);
  EXPECT_EQ(0, std::memcmp(behind.Memory(), "head", 4));
  // The TIFF bytes equal the stand-alone ones byte for byte. So every offset inside the TIFF is
  // counted from the TIFF's own first byte, not from the start of the stream.
  EXPECT_EQ(0, std::memcmp(behind.Memory() + 4, alone.Memory(), static_cast<std::size_t>(alone.Size())));
}

}  // namespace
}  // namespace velbix
