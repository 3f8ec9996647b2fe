// Byte-string helpers shared by every layer: file-name extensions and ASCII
// case mapping. Only the ASCII letters change case; every other byte (the
// 8-bit characters of a Windows-1252 name) stays as it is.
#pragma once

#include <string>

namespace velbix {

// The tail of `name` from its last '.', dot included, provided no '\' or ':'
// follows it; otherwise empty. '/' is not a separator here.
std::string ExtractExtension(const std::string& name);
// Maps only the ASCII letters A-Z to a-z.
std::string LowerAscii(std::string s);
// Maps only the ASCII letters a-z to A-Z.
std::string UpperAscii(std::string s);
// ExtractExtension + LowerAscii: the extension every format choice compares.
std::string LowerExtension(const std::string& name);

}  // namespace velbix
