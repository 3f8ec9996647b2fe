// The Photo CD reader on arbitrary bytes (after the byte that picks memory or
// a file, as for every target). A pack keeps its picture 196,608
// bytes in; what lies between its first sector and the picture is never
// read. So that every input reaches the decoding, an input is taken as the
// pack's first 128 bytes (the attribute byte among them) followed by the
// picture's bytes, and the pack is laid out from those with zeros between.
// An input shorter than 128 bytes is a pack that short.
//
// The picture is always the base image of 768 x 512 pixels, turned upright
// for portrait packs. One file object decodes every input, so the picture's
// memory is reused instead of mapped afresh for each input; the picture is
// not written on as BMP, a step that is the same for every input here and
// that the other targets run on pictures of every shape.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/gfx_pcd.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace {

constexpr std::size_t kHeadBytes = 128;
constexpr std::size_t kPictureBytes = std::size_t{velbix::TPCDFile::kBaseWidth} * velbix::TPCDFile::kBaseHeight * 3 / 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velbix;
  fuzz::Setup();
  // The harness budget is below this fixed picture: allow exactly it.
  static const bool budget = [] {
    SetMaxPixels(std::uint64_t{TPCDFile::kBaseWidth} * TPCDFile::kBaseHeight);
    return true;
  }();
  (void)budget;
  // Bytes past a whole picture are never read; the bytes between the head
  // and the picture stay zero, as only those two parts are ever written.
  const fuzz::Input input = fuzz::SplitInput(data, size);
  data = input.data;
  size = input.size;
  static std::vector<std::uint8_t> pack(TPCDFile::kBaseImageOffset + kPictureBytes + 1);
  size = std::min(size, kHeadBytes + kPictureBytes + 1);
  std::size_t packSize = size;
  std::memcpy(pack.data(), data, std::min(size, kHeadBytes));
  if (size > kHeadBytes) {
    std::memcpy(pack.data() + TPCDFile::kBaseImageOffset, data + kHeadBytes, size - kHeadBytes);
    packSize = TPCDFile::kBaseImageOffset + (size - kHeadBytes);
  }
  static TPCDFile file;
  try {
    if (input.source == fuzz::Source::Memory) {
      TMemoryStream stream = TMemoryStream::View(pack.data(), packSize);
      file.ReadImage(stream);
    } else {
      // The pack as a file, read through the file source.
      static const std::string path = fuzz::ScratchFile(".pcd");
      WriteWholeFile(path, pack.data(), packSize);
      TFileReadStream stream(path);
      file.ReadImage(stream);
    }
  } catch (const Exception&) {
  }
  return 0;
}
