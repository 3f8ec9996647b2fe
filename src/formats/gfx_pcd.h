// PCD file object.
#pragma once

#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TPCDFile {
 public:
  TBitmap Bitmap;
  // Reads the whole file into memory and decodes it into Bitmap.
  void LoadFromFile(const std::string& path);
};

}  // namespace velbix
