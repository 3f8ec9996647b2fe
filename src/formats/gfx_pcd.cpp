#include "formats/gfx_pcd.h"
#include "imaging/errors.h"
namespace velbix {
void TPCDFile::LoadFromFile(const std::string&) { throw EGraphicFormat("PCD reader not available yet"); }
}
