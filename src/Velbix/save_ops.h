// What the saving exports and the velbix tool's convert, save and effect
// commands share: writing a destination safely, the bitmap-handle writers and
// the effect selection.
#pragma once

#include <cstdint>
#include <string>

namespace velbix {

class TBitmap;

// A destination written through a temporary file in its own folder: writers
// write to Path(), Commit() renames the result over the destination. Until
// then an existing destination is untouched; when the object goes without a
// commit (a writer failed) the temporary file is removed. Path() carries the
// destination's extension so that writers chosen by extension still choose.
class DestinationFile {
 public:
  // Reserves a unique name in the destination's folder (EInOutError when
  // none can be made there).
  explicit DestinationFile(const std::string& destination);
  ~DestinationFile();
  DestinationFile(const DestinationFile&) = delete;
  DestinationFile& operator=(const DestinationFile&) = delete;

  const std::string& Path() const { return work_; }
  // Moves what was written into place; when nothing was written the
  // destination is left as it was. EInOutError when the move fails.
  void Commit();

 private:
  std::string destination_;
  std::string reserved_;  // the exclusively created name that keeps work_ ours
  std::string work_;
};

// True when the conversion writes something for this destination name
// (.bmp .jpg .jpeg .pcx .tif .tga in any letter case).
bool ConversionWrites(const std::string& destination);
// Writes `bitmap` in the format the destination's extension selects, through a
// DestinationFile; ".gif" and unknown extensions write nothing.
void WriteConvertedFile(const TBitmap& bitmap, const std::string& destination);

// JPEG settings of the bitmap-handle save.
struct HandleJpegSettings {
  bool grayscale = false;
  bool smoothing = true;
  bool progressive = false;
  std::uint8_t quality = 90;
};
// True when the bitmap-handle save writes something for this destination name
// (.bmp .jpg .tga .pcx .tif in any letter case).
bool HandleSaveWrites(const std::string& destination);
// Converts `bitmap` to 24 bits and writes it as the destination's extension
// selects (BMP, JPEG with `jpeg`, 24-bit TGA, 24-bit three-plane PCX, TIFF).
void WriteHandleFormats(TBitmap& bitmap, const std::string& destination, const HandleJpegSettings& jpeg);

enum class EffectKind { GrayScale, Negativ, Spray, Gamma, Fisheye };
// Runs an effect with its integer argument (ignored by grey scale and
// negative; the gamma exponent and the fish-eye amount as real numbers).
void RunEffect(EffectKind kind, std::int32_t argument, TBitmap& source, TBitmap& dest);

}  // namespace velbix
