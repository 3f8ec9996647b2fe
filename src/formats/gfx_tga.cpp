#include "formats/gfx_tga.h"
#include "imaging/errors.h"
namespace velbix {
void TTGAFile::LoadFromFile(const std::string&) { throw EGraphicFormat("TGA reader not available yet"); }
void TTGAFile::SetBitmap(const TBitmap& b) { Bitmap.Assign(b); }
void TTGAFile::SaveToFile(const std::string&) { throw EGraphicFormat("TGA writer not available yet"); }
}
