// Decoders for the compressed strip data of the format readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbix {

// Expands PackBits data: reads at most `sourceCount` bytes of `source` and
// writes at most `destCapacity` bytes to `dest`. A run that would cross
// either end is cut there. Destination bytes past the output are left as
// they were. Returns the number of bytes written.
std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity);

}  // namespace velbix
