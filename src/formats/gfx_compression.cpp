#include "formats/gfx_compression.h"

#include <algorithm>
#include <cstring>

namespace velbix {

std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < sourceCount && out < destCapacity) {
    const int header = static_cast<std::int8_t>(source[in++]);
    if (header >= 0) {
      // A literal run may end early at either end; what is there is copied.
      const std::size_t n = std::min({static_cast<std::size_t>(header) + 1, sourceCount - in, destCapacity - out});
      std::memcpy(dest + out, source + in, n);
      in += static_cast<std::size_t>(header) + 1;
      out += n;
    } else if (header != -128) {
      if (in >= sourceCount) break;
      const std::size_t n = std::min(static_cast<std::size_t>(1 - header), destCapacity - out);
      std::memset(dest + out, source[in++], n);
      out += n;
    }
  }
  return out;
}

}  // namespace velbix
