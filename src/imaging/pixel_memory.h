// Large blocks: the pixels of big pictures and the byte buffers that hold
// whole files. Every rule about where such a block comes from lives here:
//
// - Pixel blocks of kMappedPixelsMin bytes and more are mappings of their
//   own, placed on a 2 MiB boundary and advised for huge pages, where the
//   system can resize mappings (elsewhere they come from the heap, advised).
// - While a TPixelRecycling lives, the largest such block that goes is kept
//   for the next picture instead of going back to the system.
// - Byte buffers of kLargeBlockBytes and more start on a 2 MiB boundary and
//   are advised likewise.
//
// Under the address checker the same blocks are mapped and kept, but the
// bytes past a picture (at least kAddressCheckGuardBytes of them) and a kept
// block as a whole are poisoned, so that an overrun past the pixels, or a
// use of pixels already given back, is reported as it would be for a heap
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Set in builds under the address checker.
#if defined(__SANITIZE_ADDRESS__)
#define VELBIX_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELBIX_ADDRESS_CHECKED 1
#endif
#endif

namespace velbix {

// Byte buffers from this size on start on a 2 MiB boundary, so that the
// huge-page advice covers them from their first byte.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// Pixel blocks from this size on are mappings of their own where the system
// allows.
inline constexpr std::size_t kMappedPixelsMin = std::size_t{16} << 20;

// Poisoned bytes a mapped pixel block carries past the picture under the
// address checker (0 in other builds): an overrun by a whole row of a wide
// picture still lands in them.
#if defined(VELBIX_ADDRESS_CHECKED)
inline constexpr std::size_t kAddressCheckGuardBytes = std::size_t{64} << 10;
#else
inline constexpr std::size_t kAddressCheckGuardBytes = 0;
#endif

// Asks the system to back the whole 2 MiB pages inside a fresh, not yet
// touched block with huge pages where it can: a picture-sized buffer then
// costs a few page faults instead of one per 4 KiB. Blocks below 4 MiB and
// systems without the facility are left alone.
void AdviseLargeBlock(void* data, std::size_t size);

// A byte buffer's block of `bytes` (kLargeBlockBytes or more) on a 2 MiB
// boundary, advised; throws std::bad_alloc as operator new does. Given back
// with FreeLargeBytes and the same size.
void* AllocateLargeBytes(std::size_t bytes);
void FreeLargeBytes(void* block, std::size_t bytes) noexcept;

// A block for `size` pixel bytes (not 0), not cleared; it goes back (or is
// kept) when its last owner lets go. Throws EOutOfMemory when it cannot be
// had. The caller checks the buffer limit.
std::shared_ptr<std::uint8_t[]> AllocatePixelBlock(std::size_t size);

// While one of these lives (any thread), the pixels of a large bitmap that
// goes are kept for the next large bitmap instead of going back to the system
// at once: a picture loaded, written and read back in another format then
// costs fresh pages only for what the second one needs beyond the first.
// One block at most is kept; it goes back when the last of these ends.
class TPixelRecycling {
 public:
  TPixelRecycling();
  ~TPixelRecycling();
  TPixelRecycling(const TPixelRecycling&) = delete;
  TPixelRecycling& operator=(const TPixelRecycling&) = delete;
  // Whether this build keeps blocks at all (not where the system cannot
  // resize mappings).
  static bool Available();
  // Bytes of the block kept now (0 when none): the picture it held rounded up
  // to whole pages.
  static std::size_t KeptBytes();
};

}  // namespace velbix
