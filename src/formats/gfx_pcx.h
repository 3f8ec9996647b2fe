// PCX file object.
#pragma once

#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TPCXFile {
 public:
  TBitmap Bitmap;
  // Reads the whole file into memory and decodes it into Bitmap.
  void LoadFromFile(const std::string& path);
  // Bitmap becomes a copy of `bitmap`.
  void SetBitmap(const TBitmap& bitmap);
  // Encodes into memory, then writes the file in one piece.
  void SaveToFile(const std::string& path);
};

}  // namespace velbix
