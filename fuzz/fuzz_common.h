// Shared by the fuzz targets: run a file-based reader on fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velbix::fuzz {

// Writes the input to a private temporary file with the given extension and
// runs the load dispatcher on it; library exceptions are expected and
// swallowed, anything else (crash, leak, sanitizer report) is a finding.
void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension);

}  // namespace velbix::fuzz
