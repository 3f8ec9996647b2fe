#include "formats/Bmp2Tiff.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
namespace velbix {
void SaveBitmapAsTiff(const std::string&, const TBitmap&) { throw EGraphicFormat("writer not available yet"); }
void WriteTiffStream(TStream&, const TBitmap&) { throw EGraphicFormat("writer not available yet"); }
}
