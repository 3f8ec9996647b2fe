#include "imaging/pixel_memory.h"

#include <new>
#include <utility>

#include "imaging/errors.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#if defined(MREMAP_MAYMOVE)
#include <mutex>
#define VELBIX_MAPPED_PIXELS 1
#else
#define VELBIX_MAPPED_PIXELS 0
#endif
#if defined(VELBIX_ADDRESS_CHECKED)
#include <sanitizer/asan_interface.h>
#endif

namespace velbix {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void AdviseLargeBlock(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  if (!data || size < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t last = (begin + size) & ~std::uintptr_t{kHugePage - 1};
  // Only advice: where the system says no, the block simply stays as it is.
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void* AllocateLargeBytes(std::size_t bytes) {
  void* block = ::operator new(bytes, std::align_val_t{kHugePage});
  AdviseLargeBlock(block, bytes);
  return block;
}

void FreeLargeBytes(void* block, std::size_t bytes) noexcept {
  (void)bytes;
  ::operator delete(block, std::align_val_t{kHugePage});
}

#if VELBIX_MAPPED_PIXELS
namespace {

// What the address checker is told about mapped blocks: the bytes of a
// picture are addressable, the rest of its mapping and a kept block are not.
// Every mapping is made wholly addressable again before it goes back to the
// system, since whatever is mapped there next knows nothing of it.
void Poison(void* p, std::size_t n) {
#if defined(VELBIX_ADDRESS_CHECKED)
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void Unpoison(void* p, std::size_t n) {
#if defined(VELBIX_ADDRESS_CHECKED)
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void Unmap(void* block, std::size_t size) {
  Unpoison(block, size);
  ::munmap(block, size);
}

// The one large block kept while recycling is on, and how many scopes want it.
struct TSpareBlock {
  std::mutex mutex;
  int scopes = 0;
  void* block = nullptr;
  std::size_t bytes = 0;
};

TSpareBlock& Spare() {
  static TSpareBlock spare;
  return spare;
}

std::size_t PageRounded(std::size_t size) {
  constexpr std::size_t kPage = 4096;
  return (size + kPage - 1) & ~(kPage - 1);
}

// `size` bytes of address space on a 2 MiB boundary, or null. Mapped
// readable and writable (nothing is backed before it is touched).
void* ReserveAligned(std::size_t size) {
  void* area = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > begin) ::munmap(area, aligned - begin);
  if (const std::size_t tail = kHugePage - (aligned - begin); tail != 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

// The spare block at `size` bytes: cut or grown where it is, else moved to
// a 2 MiB boundary (a move elsewhere would break its huge pages up). Null
// when it cannot be had; the spare is then gone.
void* ResizeSpare(void* spare, std::size_t spareBytes, std::size_t size) {
  if (spareBytes == size) return spare;
  void* block = ::mremap(spare, spareBytes, size, 0);
  if (block != MAP_FAILED) return block;
  if (void* target = ReserveAligned(size)) {
    block = ::mremap(spare, spareBytes, size, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (block != MAP_FAILED) return block;
    ::munmap(target, size);
  }
  ::munmap(spare, spareBytes);
  return nullptr;
}

// A block of `size` bytes (a multiple of the page size). The spare block is
// taken when there is one: its pages are already there, so only the part
// beyond them costs page faults.
std::uint8_t* MapPixels(std::size_t size) {
  void* spare = nullptr;
  std::size_t spareBytes = 0;
  {
    TSpareBlock& s = Spare();
    std::lock_guard lock(s.mutex);
    spare = std::exchange(s.block, nullptr);
    spareBytes = std::exchange(s.bytes, 0);
  }
  if (spare) {
    Unpoison(spare, spareBytes);  // it may move or shrink: its old place is forgotten
    if (void* block = ResizeSpare(spare, spareBytes, size)) return static_cast<std::uint8_t*>(block);
  }
  // Placed on a 2 MiB boundary and advised whole, so that it is backed by
  // huge pages from its first byte (a picture in few page faults) and stays
  // one mapping that can later grow or move whole.
  void* block = ReserveAligned(size);
  if (!block) return nullptr;
#if defined(MADV_HUGEPAGE)
  (void)::madvise(block, size, MADV_HUGEPAGE);  // only advice
#endif
  return static_cast<std::uint8_t*>(block);
}

// Gives a block back to the system, or keeps it as the spare while
// recycling is on (the larger of two candidates stays).
void UnmapPixels(void* block, std::size_t size) {
  Poison(block, size);  // nothing may touch it now, kept or not
  {
    TSpareBlock& s = Spare();
    std::lock_guard lock(s.mutex);
    if (s.scopes > 0 && size > s.bytes) {
      std::swap(block, s.block);
      std::swap(size, s.bytes);
    }
  }
  if (block) Unmap(block, size);
}

}  // namespace

TPixelRecycling::TPixelRecycling() {
  TSpareBlock& s = Spare();
  std::lock_guard lock(s.mutex);
  ++s.scopes;
}

TPixelRecycling::~TPixelRecycling() {
  void* block = nullptr;
  std::size_t size = 0;
  {
    TSpareBlock& s = Spare();
    std::lock_guard lock(s.mutex);
    if (--s.scopes == 0) {
      block = std::exchange(s.block, nullptr);
      size = std::exchange(s.bytes, 0);
    }
  }
  if (block) Unmap(block, size);
}

bool TPixelRecycling::Available() { return true; }

std::size_t TPixelRecycling::KeptBytes() {
  TSpareBlock& s = Spare();
  std::lock_guard lock(s.mutex);
  return s.bytes == 0 ? 0 : s.bytes - kAddressCheckGuardBytes;
}
#else
TPixelRecycling::TPixelRecycling() = default;
TPixelRecycling::~TPixelRecycling() = default;
bool TPixelRecycling::Available() { return false; }
std::size_t TPixelRecycling::KeptBytes() { return 0; }
#endif

std::shared_ptr<std::uint8_t[]> AllocatePixelBlock(std::size_t size) {
#if VELBIX_MAPPED_PIXELS
  if (size >= kMappedPixelsMin) {
    const std::size_t mapped = PageRounded(size + kAddressCheckGuardBytes);
    std::uint8_t* block = MapPixels(mapped);
    if (!block) throw EOutOfMemory();
    Unpoison(block, size);
    Poison(block + size, mapped - size);
    try {
      // On failure the constructor hands the block to the deleter itself.
      return std::shared_ptr<std::uint8_t[]>(block, [mapped](std::uint8_t* p) { UnmapPixels(p, mapped); });
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
#endif
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
  if (!block) throw EOutOfMemory();
  AdviseLargeBlock(block.get(), size);  // a picture in few page faults
  try {
    return std::shared_ptr<std::uint8_t[]>(std::move(block));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace velbix
