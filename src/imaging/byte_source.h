// The bytes a reader decodes, wherever they are: one source under every
// reader, so that loading by name and loading from memory run the same code.
//
// A source shows the next bytes as a view [Data(), End()) that refills on
// demand (Ensure) and can move to any offset (Seek, for formats whose parts
// point at each other). Memory is shown in place, all of it at once, and
// never copied. A file (or any stream without its bytes in one piece) is
// read a block at a time into a window that moves on with the reader; large
// reads into the caller's memory (Read) go straight from the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "imaging/stream.h"

namespace velbix {

class TByteSource {
 public:
  // The bytes in memory, owned elsewhere and kept alive by the caller.
  static TByteSource Memory(std::span<const std::uint8_t> bytes);
  // The file at `path`, opened for reading now (EInOutError "Cannot open
  // file" as OpenFileForReading raises it); reads that fail raise EInOutError.
  static TByteSource File(const std::string& path);
  // The stream's bytes from its position on (offsets stay the stream's own):
  // in place where the stream holds them in memory, else a block at a time.
  // The stream must outlive the source.
  explicit TByteSource(TStream& stream);

  TByteSource(TByteSource&&) noexcept;
  TByteSource& operator=(TByteSource&&) noexcept;
  TByteSource(const TByteSource&) = delete;
  TByteSource& operator=(const TByteSource&) = delete;
  ~TByteSource();

  // The size of the whole file or buffer (a file that shrinks since it was
  // opened ends where its bytes end).
  std::uint64_t Size() const { return size_; }
  // The offset of Data().
  std::uint64_t Offset() const;
  // The bytes from the position to the end (0 past the end).
  std::uint64_t Remaining() const;
  bool AtEnd() const { return Remaining() == 0; }
  // All bytes, where the source holds them in memory in one piece; empty
  // (with a null data()) otherwise.
  std::span<const std::uint8_t> InMemory() const;

  // The view: the bytes from the position on that are at hand now. It stays
  // valid until the next Ensure, Seek, Read or BytesAt.
  const std::uint8_t* Data() const { return p_; }
  const std::uint8_t* End() const { return end_; }
  std::size_t Available() const { return static_cast<std::size_t>(end_ - p_); }
  // Moves the position inside the view (Data() <= p <= End()).
  void MoveTo(const std::uint8_t* p) { p_ = p; }
  void Advance(std::size_t n) { p_ += n; }
  // Makes at least `want` bytes available from the position on, or all that
  // remain; returns Available(). The window grows to `want` when it must
  // (within the buffer limit: EOutOfMemory beyond it).
  std::size_t Ensure(std::size_t want);

  // Moves to `offset`; an offset past the end leaves nothing to read.
  void Seek(std::uint64_t offset);
  void Skip(std::uint64_t n) { Seek(Offset() + n); }
  // Copies up to `n` bytes from the position into `buffer` and moves past
  // them; returns how many there were (fewer only at the end).
  std::size_t Read(void* buffer, std::size_t n);
  // Reads exactly `n` bytes or throws EReadError.
  void ReadExact(void* buffer, std::size_t n);
  // The `n` bytes at `offset` (fewer at the end), without moving the
  // position: in place where they are in memory or in the window, else read
  // into `scratch`, which the result then points into.
  std::span<const std::uint8_t> BytesAt(std::uint64_t offset, std::size_t n, ByteBuffer& scratch);
  // Every byte from the position to the end, the same way.
  std::span<const std::uint8_t> Rest(ByteBuffer& scratch);

  // The window's block: what one refill of a file source reads at least.
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

 private:
  TByteSource() = default;
  // Reads from the stream at `offset` into `out`, up to `n` bytes; a stream
  // that ends early ends the source there.
  std::size_t ReadStream(std::uint64_t offset, std::uint8_t* out, std::size_t n);

  std::unique_ptr<TStream> owned_;  // the file a File source opened
  TStream* stream_ = nullptr;       // null for memory
  const std::uint8_t* base_ = nullptr;  // memory: the byte at offset 0
  std::uint64_t size_ = 0;
  // A stream's window: window_[0] is at offset windowOffset_.
  ByteBuffer window_;
  std::uint64_t windowOffset_ = 0;
  std::uint64_t streamPos_ = 0;  // where the stream stands
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

}  // namespace velbix
