#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
namespace velbix {
void TTIFFFile::LoadFromFile(const std::string&) { throw EGraphicFormat("TIFF reader not available yet"); }
void TTIFFFile::SetBitmap(const TBitmap& b) { Bitmap.Assign(b); }
void TTIFFFile::SaveToFile(const std::string&) { throw EGraphicFormat("TIFF writer not available yet"); }
}
