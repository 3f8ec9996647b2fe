#include "formats/Targa.h"
#include "imaging/errors.h"
namespace velbix {
void SaveTarga(const std::string&, const TBitmap&, std::uint8_t) { throw EGraphicFormat("writer not available yet"); }
}
