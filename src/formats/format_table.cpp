#include "formats/format_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "GIFImage/GIFImage.h"
#include "formats/Bmp2Tiff.h"
#include "formats/PCX.h"
#include "formats/Targa.h"
#include "formats/gfx_bmp.h"
#include "formats/gfx_jpeg.h"
#include "formats/gfx_pcd.h"
#include "formats/gfx_pcx.h"
#include "formats/gfx_tga.h"
#include "formats/gfx_tiff.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/byte_source.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "imaging/text.h"

namespace velbix {

namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- readers: each format's unit behind one signature -------------------------
// A reader decodes into an object of its own and hands the pixels over at the
// end: the caller's bitmap keeps its content when the reader fails, and no
// second picture-sized buffer is made.

// The platform plays a metafile from its bytes in one piece (in place for
// bytes in memory).
void ReadWmf(TBitmap& bitmap, TByteSource& source) {
  ByteBuffer scratch;
  const Bytes bytes = source.Rest(scratch);
  const std::unique_ptr<TMetafile> meta = LoadMetafileBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // The size is known before the bitmap takes it: refuse a picture beyond the
  // budget before the first side is allocated.
  CheckPictureSize(meta->Width(), meta->Height());
  bitmap.SetWidth(meta->Width());
  bitmap.SetHeight(meta->Height());
  meta->Draw(bitmap);
}

// A metafile's header: the placeable header's box and units, or the plain
// header's type and version. The records are the platform's to play.
void DescribeWmf(TByteSource& source, TFileFacts& facts) {
  std::uint8_t h[22];
  const std::size_t got = source.Read(h, sizeof h);
  facts.compression = "none";
  if (got >= 22 && GetU32LE(h) == 0x9AC6CDD7u) {
    const auto side = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(GetU16LE(h + at))); };
    facts.width = side(10) - side(6);
    facts.height = side(12) - side(8);
    facts.detail = "placeable, vector, " + std::to_string(GetU16LE(h + 14)) + " units per inch";
    return;
  }
  if (got >= 4 && (GetU16LE(h) == 1 || GetU16LE(h) == 2) && GetU16LE(h + 2) == 9) {
    facts.detail = "vector";
    return;
  }
  throw EGraphicFormat("Invalid metafile header");
}

// Readers over the source itself: bytes in memory in place, a file a block
// at a time.
void ReadBmp(TBitmap& bitmap, TByteSource& source) {
  TBitmap temp;
  temp.LoadFromSource(source);
  bitmap = std::move(temp);
}

template <typename FileObject>
void ReadThroughFileObject(TBitmap& bitmap, TByteSource& source) {
  FileObject file;
  file.LoadFromSource(source);
  bitmap = std::move(file.Bitmap);
}

// ---- header descriptions -------------------------------------------------------------

template <typename FileObject>
void DescribeThroughFileObject(TByteSource& source, TFileFacts& facts) {
  FileObject file;
  file.Describe(source, facts);
}

// ---- the conversion's writers -------------------------------------------------------

void WriteBmp(const TBitmap& bitmap, const std::string& path) { bitmap.SaveToFile(path); }

void WriteJpeg(const TBitmap& bitmap, const std::string& path) {
  TJPEGImage jpeg;
  jpeg.Assign(bitmap);
  jpeg.SetCompressionQuality(90);
  jpeg.SaveToFile(path);
}

template <typename FileObject>
void WriteThroughFileObject(const TBitmap& bitmap, const std::string& path) {
  FileObject file;
  file.SetBitmap(bitmap);
  file.SaveToFile(path);
}

void WriteTiff(const TBitmap& bitmap, const std::string& path) {
  // The TIFF writer drops the columns of a 1- or 4-bit row past its last
  // whole byte; such a picture goes to it as an 8-bit copy, which keeps every
  // pixel and the palette.
  const TPixelFormat format = bitmap.PixelFormat();
  const bool cropped = (format == TPixelFormat::pf1bit && bitmap.Width() % 8 != 0) ||
                       (format == TPixelFormat::pf4bit && bitmap.Width() % 4 != 0);
  if (!cropped) {
    WriteThroughFileObject<TTIFFFile>(bitmap, path);
    return;
  }
  TBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(TPixelFormat::pf8bit);
  WriteThroughFileObject<TTIFFFile>(copy, path);
}

// ---- the bitmap-handle save's writers ------------------------------------------------

void SaveBmp(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings&) { bitmap.SaveToFile(path); }

void SaveJpeg(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings& settings) {
  TJPEGImage jpeg;
  jpeg.SetPixelFormat(TJPEGPixelFormat::jf24Bit);
  jpeg.SetScale(TJPEGScale::jsFullSize);
  jpeg.SetSmoothing(settings.smoothing);
  jpeg.SetProgressiveEncoding(settings.progressive);
  jpeg.SetGrayscale(settings.grayscale);
  jpeg.SetCompressionQuality(settings.quality);
  jpeg.Assign(bitmap);
  jpeg.SaveToFile(path);
}

void SaveTga(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings&) {
  SaveTarga(path, bitmap, 2);  // 24-bit, uncompressed
}

void SavePcx(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings&) {
  SavePCX(path, bitmap, 4);  // 24-bit, three planes
}

void SaveTiff(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings&) {
  SaveBitmapAsTiff(path, bitmap);
}

// ---- the table ------------------------------------------------------------------------

// ".rle" passes the name check and is read by nothing; ".jpeg" and ".tiff"
// read like ".jpg" and ".tif", and only the conversion writes ".jpeg".
using namespace std::string_view_literals;
constexpr std::array<TImageFormat, 11> kFormats = {{
    {".bmp", "BMP", TFormatId::Bmp, true, &ReadBmp, "", &DescribeBmp, &WriteBmp, &SaveBmp, 1, 1, "",
     {{{0, "BM"sv}}}},
    {".jpg", "JPEG", TFormatId::Jpeg, true, &LoadJPEG, "JPEG loading error", &DescribeJPEG, &WriteJpeg,
     &SaveJpeg, 2, 2, "with the JPEG options", {{{0, "\xFF\xD8\xFF"sv}}}},
    {".gif", "GIF", TFormatId::Gif, true, &LoadGIF, "GIF loading error", &DescribeGIF, nullptr, nullptr, 0,
     0, "", {{{0, "GIF87a"sv}, {0, "GIF89a"sv}}}},
    {".pcx", "PCX", TFormatId::Pcx, true, &ReadThroughFileObject<TPCXFile>, "", &DescribeThroughFileObject<TPCXFile>,
     &WriteThroughFileObject<TPCXFile>, &SavePcx, 4, 4, "24-bit, three planes",
     {{{0, "\x0A\x05\x01"sv}}}},  // the only version read
    {".tga", "TGA", TFormatId::Tga, true, &ReadThroughFileObject<TTGAFile>, "", &DescribeThroughFileObject<TTGAFile>,
     &WriteThroughFileObject<TTGAFile>, &SaveTga, 6, 3, "24-bit"},
    {".wmf", "WMF", TFormatId::Wmf, true, &ReadWmf, "", &DescribeWmf, nullptr, nullptr, 0, 0, "",
     {{{0, "\xD7\xCD\xC6\x9A"sv},                  // placeable
       {0, "\x01\x00\x09\x00\x00\x03"sv},          // plain, in memory
       {0, "\x02\x00\x09\x00\x00\x03"sv}}}},       // plain, on disk
    {".pcd", "Photo CD", TFormatId::Pcd, true, &ReadThroughFileObject<TPCDFile>, "",
     &DescribeThroughFileObject<TPCDFile>, nullptr, nullptr, 0, 0, "", {{{2048, "PCD_IPI"sv}}}},
    {".tif", "TIFF", TFormatId::Tiff, true, &LoadTIFF, "", &DescribeTIFF, &WriteTiff,
     &SaveTiff, 5, 5, "", {{{0, "II*\0"sv}, {0, "MM\0*"sv}}}},
    {".rle", "RLE", TFormatId::Rle, true, nullptr, "", nullptr, nullptr, nullptr, 0, 0, ""},
    {".jpeg", "JPEG", TFormatId::Jpeg, true, &LoadJPEG, "JPEG loading error", &DescribeJPEG, &WriteJpeg, nullptr, 3, 0,
     ""},
    {".tiff", "TIFF", TFormatId::Tiff, true, &LoadTIFF, "", &DescribeTIFF, nullptr, nullptr, 0, 0, ""},
}};

// Rows are told apart by their extension alone.
constexpr bool ExtensionsDistinct() {
  for (std::size_t i = 0; i < kFormats.size(); ++i)
    for (std::size_t j = i + 1; j < kFormats.size(); ++j)
      if (kFormats[i].extension == kFormats[j].extension) return false;
  return true;
}
static_assert(ExtensionsDistinct(), "two rows of the format table share an extension");

std::string SpaceSeparated(const std::vector<const TImageFormat*>& rows) {
  std::string out;
  for (const TImageFormat* f : rows) {
    if (!out.empty()) out += ' ';
    out += f->extension;
  }
  return out;
}

}  // namespace

std::span<const TImageFormat> ImageFormats() { return kFormats; }

const TImageFormat* FindImageFormat(std::string_view lowerExtension) {
  for (const TImageFormat& f : kFormats)
    if (f.extension == lowerExtension) return &f;
  return nullptr;
}

const TImageFormat* FormatOfFile(const std::string& name) { return FindImageFormat(LowerExtension(name)); }

const TImageFormat* FormatOfContent(std::span<const std::uint8_t> head) {
  for (const TImageFormat& f : kFormats) {
    if (!f.read) continue;
    for (const TSignature& sig : f.signatures) {
      if (sig.bytes.empty() || head.size() < sig.offset + sig.bytes.size()) continue;
      if (std::equal(sig.bytes.begin(), sig.bytes.end(), head.begin() + sig.offset,
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return &f;
    }
  }
  return nullptr;
}

std::vector<const TImageFormat*> ListedFormats(std::uint8_t TImageFormat::*listed) {
  std::vector<const TImageFormat*> rows;
  for (const TImageFormat& f : kFormats)
    if (f.*listed != 0) rows.push_back(&f);
  std::stable_sort(rows.begin(), rows.end(),
                   [listed](const TImageFormat* a, const TImageFormat* b) { return a->*listed < b->*listed; });
  return rows;
}

std::string ReadableExtensions() {
  std::vector<const TImageFormat*> rows;
  for (const TImageFormat& f : kFormats)
    if (f.read) rows.push_back(&f);
  return SpaceSeparated(rows);
}

std::string WritableExtensions() { return SpaceSeparated(ListedFormats(&TImageFormat::writeListed)); }

std::string StandaloneWritableExtensions() { return SpaceSeparated(ListedFormats(&TImageFormat::standaloneListed)); }

}  // namespace velbix
