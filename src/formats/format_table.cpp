#include "formats/format_table.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "GIFImage/GIFImage.h"
#include "formats/Bmp2Tiff.h"
#include "formats/PCX.h"
#include "formats/Targa.h"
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

// The source's bytes from its position on, in one piece: in place for memory.
template <void (*Read)(TBitmap&, Bytes)>
void ReadRest(TBitmap& bitmap, TByteSource& source) {
  ByteBuffer scratch;
  Read(bitmap, source.Rest(scratch));
}

void ReadBmpBytes(TBitmap& bitmap, Bytes bytes) {
  TMemoryStream stream = TMemoryStream::View(bytes.data(), bytes.size());
  TBitmap temp;
  temp.LoadFromStream(stream);
  bitmap = std::move(temp);
}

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

template <typename FileObject>
void ReadThroughFileObjectBytes(TBitmap& bitmap, Bytes bytes) {
  TMemoryStream stream = TMemoryStream::View(bytes.data(), bytes.size());
  FileObject file;
  file.LoadFromStream(stream);
  bitmap = std::move(file.Bitmap);
}

void ReadPcdBytes(TBitmap& bitmap, Bytes bytes) {
  TMemoryStream stream = TMemoryStream::View(bytes.data(), bytes.size());
  TPCDFile file;
  file.ReadImage(stream);
  bitmap = std::move(file.Bitmap);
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

// ".rle" passes the name check and is read by nothing; ".jpeg" is only
// written. The four-letter TIFF extension is in no row.
constexpr std::array<TImageFormat, 10> kFormats = {{
    {".bmp", "BMP", TFormatId::Bmp, true, &ReadRest<&ReadBmpBytes>, "", nullptr, &WriteBmp, &SaveBmp, 1, 1, ""},
    {".jpg", "JPEG", TFormatId::Jpeg, true, &LoadJPEG, "JPEG loading error", &DescribeJPEG, &WriteJpeg, &SaveJpeg, 2, 2,
     "with the JPEG options"},
    {".gif", "GIF", TFormatId::Gif, true, &LoadGIF, "GIF loading error", &DescribeGIF, nullptr, nullptr, 0, 0, ""},
    {".pcx", "PCX", TFormatId::Pcx, true, &ReadRest<&ReadThroughFileObjectBytes<TPCXFile>>, "", nullptr,
     &WriteThroughFileObject<TPCXFile>, &SavePcx, 4, 4, "24-bit, three planes"},
    {".tga", "TGA", TFormatId::Tga, true, &ReadRest<&ReadThroughFileObjectBytes<TTGAFile>>, "", nullptr,
     &WriteThroughFileObject<TTGAFile>, &SaveTga, 6, 3, "24-bit"},
    {".wmf", "WMF", TFormatId::Wmf, true, &ReadWmf, "", nullptr, nullptr, nullptr, 0, 0, ""},
    {".pcd", "Photo CD", TFormatId::Pcd, true, &ReadRest<&ReadPcdBytes>, "", nullptr, nullptr, nullptr, 0, 0, ""},
    {".tif", "TIFF", TFormatId::Tiff, true, &LoadTIFF, "", &DescribeTIFF, &WriteTiff, &SaveTiff, 5, 5, ""},
    {".rle", "RLE", TFormatId::Rle, true, nullptr, "", nullptr, nullptr, nullptr, 0, 0, ""},
    {".jpeg", "JPEG", TFormatId::Jpeg, false, nullptr, "", nullptr, &WriteJpeg, nullptr, 3, 0, ""},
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
