#include "formats/gfx_files.h"

#include "GIFImage/GIFImage.h"
#include "formats/gfx_jpeg.h"
#include "formats/gfx_pcd.h"
#include "formats/gfx_pcx.h"
#include "formats/gfx_tga.h"
#include "formats/gfx_tiff.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace velbix {

std::string ExtractExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  if (name.find_first_of("\\:", dot + 1) != std::string::npos) return {};
  return name.substr(dot);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerExtension(const std::string& name) { return LowerAscii(ExtractExtension(name)); }

namespace {

void LoadBmpFile(TBitmap& bitmap, const std::string& path) {
  TBitmap temp;
  temp.LoadFromFile(path);
  // The temporary is dropped right after: handing its pixels over is the copy.
  bitmap = std::move(temp);
}

void DrawMetafile(TBitmap& bitmap, const TMetafile* meta);

void LoadMetafileBranch(TBitmap& bitmap, const std::string& path) {
  const std::unique_ptr<TMetafile> meta = LoadMetafileFile(path);
  DrawMetafile(bitmap, meta.get());
}

void DrawMetafile(TBitmap& bitmap, const TMetafile* meta) {
  // The size is known before the bitmap takes it: refuse a picture beyond the
  // budget before the first side is allocated.
  CheckPictureSize(meta->Width(), meta->Height());
  bitmap.SetWidth(meta->Width());
  bitmap.SetHeight(meta->Height());
  meta->Draw(bitmap);
}

template <typename FileObject>
void LoadThroughFileObject(TBitmap& bitmap, const std::string& path) {
  FileObject file;
  file.LoadFromFile(path);
  // The file object goes right after: handing its pixels over is the copy,
  // and spares a second picture-sized buffer.
  bitmap = std::move(file.Bitmap);
}

template <typename FileObject>
void LoadStreamThroughFileObject(TBitmap& bitmap, TStream& stream) {
  FileObject file;
  file.LoadFromStream(stream);
  bitmap = std::move(file.Bitmap);
}

template <typename FileObject>
void SaveThroughFileObject(const TBitmap& bitmap, const std::string& path) {
  FileObject file;
  file.SetBitmap(bitmap);
  file.SaveToFile(path);
}

}  // namespace

void LoadGraphicFile(TBitmap& bitmap, const std::string& path) {
  if (!FileExists(path)) return;
  const std::string ext = LowerExtension(path);
  if (ext == ".bmp") LoadBmpFile(bitmap, path);
  else if (ext == ".jpg") LoadJPEGFile(bitmap, path);
  else if (ext == ".gif") LoadGIFFile(bitmap, path);
  else if (ext == ".pcx") LoadThroughFileObject<TPCXFile>(bitmap, path);
  else if (ext == ".tga") LoadThroughFileObject<TTGAFile>(bitmap, path);
  else if (ext == ".wmf") LoadMetafileBranch(bitmap, path);
  else if (ext == ".pcd") LoadThroughFileObject<TPCDFile>(bitmap, path);
  else if (ext == ".tif") LoadThroughFileObject<TTIFFFile>(bitmap, path);
}

void LoadGraphicFromMemory(TBitmap& bitmap, const std::string& extension, const std::uint8_t* data,
                           std::size_t size) {
  const std::string ext = LowerAscii(extension);
  TMemoryStream stream = TMemoryStream::View(data, size);
  if (ext == ".bmp") {
    TBitmap temp;
    temp.LoadFromStream(stream);
    bitmap = std::move(temp);
  } else if (ext == ".jpg") {
    LoadJPEGBytes(bitmap, std::vector<std::uint8_t>(data, data + size));
  } else if (ext == ".gif") {
    LoadGIFStream(bitmap, stream);
  } else if (ext == ".pcx") {
    LoadStreamThroughFileObject<TPCXFile>(bitmap, stream);
  } else if (ext == ".tga") {
    LoadStreamThroughFileObject<TTGAFile>(bitmap, stream);
  } else if (ext == ".wmf") {
    const std::unique_ptr<TMetafile> meta = LoadMetafileBytes(std::vector<std::uint8_t>(data, data + size));
    DrawMetafile(bitmap, meta.get());
  } else if (ext == ".pcd") {
    TPCDFile file;
    file.ReadImage(stream);
    bitmap = std::move(file.Bitmap);
  } else if (ext == ".tif") {
    LoadStreamThroughFileObject<TTIFFFile>(bitmap, stream);
  }
}

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path) { SaveGraphicFile(bitmap, path, path); }

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path, const std::string& formatName) {
  const std::string ext = LowerExtension(formatName);
  // The TIFF writer drops the columns of a 1- or 4-bit row past its last
  // whole byte; such a picture goes to it as an 8-bit copy, which keeps every
  // pixel and the palette.
  auto saveTiff = [&] {
    const TPixelFormat format = bitmap.PixelFormat();
    const bool cropped = (format == TPixelFormat::pf1bit && bitmap.Width() % 8 != 0) ||
                         (format == TPixelFormat::pf4bit && bitmap.Width() % 4 != 0);
    if (!cropped) {
      SaveThroughFileObject<TTIFFFile>(bitmap, path);
      return;
    }
    TBitmap copy;
    copy.Assign(bitmap);
    copy.SetPixelFormat(TPixelFormat::pf8bit);
    SaveThroughFileObject<TTIFFFile>(copy, path);
  };
  if (ext == ".bmp") {
    bitmap.SaveToFile(path);
  } else if (ext == ".jpg" || ext == ".jpeg") {
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.SetCompressionQuality(90);
    jpeg.SaveToFile(path);
  } else if (ext == ".pcx") {
    SaveThroughFileObject<TPCXFile>(bitmap, path);
  } else if (ext == ".tif") {
    saveTiff();
  } else if (ext == ".tga") {
    SaveThroughFileObject<TTGAFile>(bitmap, path);
  }
  // ".gif" and anything else: nothing is written.
}

}  // namespace velbix
