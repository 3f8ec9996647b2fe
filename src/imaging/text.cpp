/*
 * Extension extraction and case mapping that change only ASCII letters, so every other byte of a
 * name passes through unchanged.
 */
#include "imaging/text.h"

namespace velbix {

std::string ExtractExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  // A later '\' or ':' puts the dot inside a folder or drive part: "dir.v1\file" yields empty,
  // while "a.b.TXT" yields ".TXT".
  if (name.find_first_of("\\:", dot + 1) != std::string::npos) return {};
  return name.substr(dot);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerExtension(const std::string& name) { return LowerAscii(ExtractExtension(name)); }

}  // namespace velbix
