// Stand-alone TIFF writer.
#pragma once

#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TStream;

// Creates (or overwrites) `fileName` and writes `bitmap` as one TIFF file.
void SaveBitmapAsTiff(const std::string& fileName, const TBitmap& bitmap);
// Writes one TIFF file into `stream` from its current position.
void WriteTiffStream(TStream& stream, const TBitmap& bitmap);

}  // namespace velbix
