#include "formats/gfx_jpeg.h"
#include <string>
namespace velbix {
struct TJPEGImage::Impl {};
EJPEG::EJPEG(int code) : Exception("JPEG-Fehlernr. " + std::to_string(code)), code_(code) {}
TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;
void TJPEGImage::Assign(const TBitmap&) {}
void TJPEGImage::SaveToFile(const std::string&) { throw EGraphicFormat("JPEG writer not available yet"); }
void LoadJPEGFile(TBitmap&, const std::string&) { throw EGraphicFormat("JPEG loading error"); }
}
