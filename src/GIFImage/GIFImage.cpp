#include "GIFImage/GIFImage.h"
#include "imaging/errors.h"
namespace velbix {
void GIFUnitStart(int) {}
void LoadGIFFile(TBitmap&, const std::string&) { throw EGraphicFormat("GIF reader not available yet"); }
}
