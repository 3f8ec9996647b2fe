// A TIFF file loaded by its name is read in parts (header, directory, then
// each strip or tile as it is decoded), never whole: every file must load
// to what its bytes in memory load to, or fail with the same error, also
// when it is cut short or its strips are stored out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "load_outcome.h"
#include "formats/gfx_files.h"
#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

using Outcome = test::LoadOutcome;

// Through the load dispatcher, both ways: by file name and from memory.
Outcome ByName(const std::string& path) { return test::LoadByName(path); }
Outcome ByBytes(const Bytes& bytes) { return test::LoadByBytes(bytes, ".tif"); }
using test::ExpectSameOutcome;

// The file cut after `size` bytes loads both ways alike.
void ExpectSameWhenCut(const Scratch& dir, const Bytes& file, std::size_t size) {
  SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(file.size()) + " bytes");
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  const std::string path = dir.File("cut.tif");
  WriteBytes(path, cut);
  ExpectSameOutcome(ByName(path), ByBytes(cut));
}

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* folder : {VELBIX_SAMPLES_DIR, VELBIX_TEST_DATA_DIR "/tiff"})
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".tif") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TiffFileLoad, EveryFixtureLoadsByNameAsFromItsBytes) {
  const std::vector<std::string> files = FixtureFiles();
  ASSERT_FALSE(files.empty());
  Scratch dir;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadBytes(path);
    const Outcome named = ByName(path);
    ExpectSameOutcome(named, ByBytes(bytes));
    // Refused layouts fail alike; the rest must give a picture.
    if (path.find("refused_") == std::string::npos) {
      EXPECT_EQ(named.error, "");
      EXPECT_FALSE(named.picture.Empty());
    } else {
      EXPECT_NE(named.error, "");
    }
    // Cut inside the header, the directory, the data and just before the end.
    for (const std::size_t size : {std::size_t{5}, std::size_t{12}, bytes.size() / 4, bytes.size() / 2,
                                   bytes.size() * 3 / 4, bytes.size() - 1})
      ExpectSameWhenCut(dir, bytes, size);
  }
}

// ---- strips stored out of order ----------------------------------------------------------

Bytes PackBitsLiteral(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); i += 128) {
    const std::size_t n = std::min<std::size_t>(128, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

Bytes Compressed(std::uint16_t compression, const Bytes& strip) {
  switch (compression) {
    case 5: return LiteralLZW(strip);
    case 8: return Zlib(strip);
    case 32773: return PackBitsLiteral(strip);
    default: return strip;
  }
}

void Put(Bytes& out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An RGB picture in strips of `rowsPerStrip` rows, little-endian, with the
// directory and its tables right after the header and the strips stored
// last first: every strip is behind the one read before it. `stripStarts`
// receives where each stored strip begins.
Bytes StripsLastFirst(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                      std::uint16_t compression, const Bytes& rgb, std::vector<std::size_t>& stripStarts) {
  const std::uint32_t rowBytes = 3 * width;
  const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<Bytes> data(strips);
  for (std::uint32_t j = 0; j < strips; ++j) {
    const std::size_t from = std::size_t{j} * rowsPerStrip * rowBytes;
    const std::size_t to = std::min<std::size_t>(rgb.size(), from + std::size_t{rowsPerStrip} * rowBytes);
    data[j] = Compressed(compression, Bytes(rgb.begin() + static_cast<std::ptrdiff_t>(from),
                                            rgb.begin() + static_cast<std::ptrdiff_t>(to)));
  }
  constexpr std::uint32_t kEntries = 9;
  const std::uint32_t offsetsAt = 8 + 2 + 12 * kEntries + 4;
  const std::uint32_t countsAt = offsetsAt + 4 * strips;
  const std::uint32_t bitsAt = countsAt + 4 * strips;
  std::vector<std::uint32_t> offsets(strips), counts(strips);
  std::uint32_t at = bitsAt + 6;
  stripStarts.clear();
  for (std::uint32_t k = strips; k-- > 0;) {
    offsets[k] = at;
    counts[k] = static_cast<std::uint32_t>(data[k].size());
    stripStarts.push_back(at);
    at += counts[k];
  }
  Bytes out = {'I', 'I', 42, 0};
  Put(out, 8, 4);
  Put(out, kEntries, 2);
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Put(out, tag, 2);
    Put(out, type, 2);
    Put(out, count, 4);
    Put(out, value, 4);
  };
  entry(256, SHORT, 1, width);
  entry(257, SHORT, 1, height);
  entry(258, SHORT, 3, bitsAt);
  entry(259, SHORT, 1, compression);
  entry(262, SHORT, 1, 2);
  entry(273, LONG, strips, strips == 1 ? offsets[0] : offsetsAt);
  entry(277, SHORT, 1, 3);
  entry(278, LONG, 1, rowsPerStrip);
  entry(279, LONG, strips, strips == 1 ? counts[0] : countsAt);
  Put(out, 0, 4);
  for (std::uint32_t o : offsets) Put(out, o, 4);
  for (std::uint32_t c : counts) Put(out, c, 4);
  for (int i = 0; i < 3; ++i) Put(out, 8, 2);
  for (std::uint32_t k = strips; k-- > 0;) out.insert(out.end(), data[k].begin(), data[k].end());
  return out;
}

TEST(TiffFileLoad, StripsStoredLastFirstLoadByNameAndCutShort) {
  Scratch dir;
  // 36 pixels: rows the bitmap's own size (expanded in place); 37: through a
  // strip buffer. 41 rows in strips of 6: a short last strip.
  for (const std::uint32_t width : {36u, 37u})
    for (const std::uint16_t compression : {std::uint16_t{1}, std::uint16_t{5}, std::uint16_t{8}, std::uint16_t{32773}}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", compression " + std::to_string(compression));
      const std::uint32_t height = 41;
      Bytes rgb;
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          rgb.insert(rgb.end(), {static_cast<std::uint8_t>(7 * x), static_cast<std::uint8_t>(5 * y),
                                 static_cast<std::uint8_t>(x ^ (3 * y))});
      std::vector<std::size_t> starts;
      const Bytes file = StripsLastFirst(width, height, 6, compression, rgb, starts);
      const std::string path = dir.File("backwards.tif");
      WriteBytes(path, file);

      TTIFFFile tiff;
      tiff.LoadFromFile(path);
      EXPECT_EQ(RGBOf(tiff.Bitmap), rgb);
      ExpectSameOutcome(ByName(path), ByBytes(file));
      // Cut at the start, inside and at the end of every stored strip.
      for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : file.size();
        for (const std::size_t size : {starts[k], (starts[k] + end) / 2, end - 1}) ExpectSameWhenCut(dir, file, size);
      }
    }
}

TEST(TiffFileLoad, AMissingFileFailsAsAFileThatCannotBeOpened) {
  Scratch dir;
  TTIFFFile tiff;
  try {
    tiff.LoadFromFile(dir.File("absent.tif"));
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velbix
