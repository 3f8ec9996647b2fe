#include "formats/PCX.h"
#include "imaging/errors.h"
namespace velbix {
void SavePCX(const std::string&, const TBitmap&, std::uint8_t) { throw EGraphicFormat("writer not available yet"); }
}
