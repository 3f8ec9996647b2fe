#include "formats/gfx_pcx.h"
#include "imaging/errors.h"
namespace velbix {
void TPCXFile::LoadFromFile(const std::string&) { throw EGraphicFormat("PCX reader not available yet"); }
void TPCXFile::SetBitmap(const TBitmap& b) { Bitmap.Assign(b); }
void TPCXFile::SaveToFile(const std::string&) { throw EGraphicFormat("PCX writer not available yet"); }
}
