// Byte streams. Readers load a whole file into a TMemoryStream and work on its
// bytes (ContiguousBytes) directly in their hot loops; the rest of the virtual
// interface is for the occasional header read and for code that accepts any
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "imaging/pixel_memory.h"  // AllocateLargeBytes

namespace velbix {

// An allocator whose resize leaves new bytes as they come from the heap: a
// buffer that is overwritten at once (a file read into it, rows written to
// it) is then touched once instead of being cleared first. Large blocks come
// from AllocateLargeBytes (placed and advised for few page faults).
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kLargeBlockBytes) return std::allocator<T>::allocate(n);
    return static_cast<T*>(AllocateLargeBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBlockBytes)
      std::allocator<T>::deallocate(p, n);
    else
      FreeLargeBytes(p, n * sizeof(T));
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
// Bytes whose growth does not clear them.
using ByteBuffer = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes; returns how many were read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes `count` bytes; returns how many were written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Size() const = 0;

  // The whole content, when the stream holds it in memory in one piece: readers
  // then work on it in place. Empty, with a null data(), for an empty stream
  // and for any stream whose bytes are elsewhere (read those through Read).
  // Valid until the next write.
  virtual std::span<const std::uint8_t> ContiguousBytes() const { return {}; }
  // Makes room for `count` more bytes from the position on, so that a writer
  // that knows its output's size writes it without regrowing; EOutOfMemory
  // beyond the buffer limit. Streams that do not grow in memory ignore it.
  virtual void ReserveAhead(std::uint64_t count) { (void)count; }
  // An empty stream that keeps its bytes in memory takes `bytes` over as its
  // content, positioned at its end, and returns true (`bytes` is left
  // empty); any other stream returns false and nothing changes. Spares a
  // writer that built a whole file the copy.
  virtual bool AdoptBytes(ByteBuffer& bytes) {
    (void)bytes;
    return false;
  }

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Begin); }

  // Reads exactly `count` bytes or throws EReadError ("Stream-Read-Fehler").
  void ReadBuffer(void* buffer, std::size_t count);
  // Writes exactly `count` bytes or throws EWriteError.
  void WriteBuffer(const void* buffer, std::size_t count);

  std::uint8_t ReadByte();
  std::uint16_t ReadU16LE();
  std::uint16_t ReadU16BE();
  void WriteByte(std::uint8_t v);
  void WriteU32LE(std::uint32_t v);
};

// Growable in-memory stream. Can also be a read-only view of bytes owned
// elsewhere (no copy); writing to a view copies it first.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(ByteBuffer bytes) : data_(std::move(bytes)) {}
  // Copies the bytes (for small buffers; large ones come as ByteBuffer).
  explicit TMemoryStream(const std::vector<std::uint8_t>& bytes) : data_(bytes.begin(), bytes.end()) {}
  static TMemoryStream View(const std::uint8_t* data, std::size_t size);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() const override;
  std::span<const std::uint8_t> ContiguousBytes() const override;
  void ReserveAhead(std::uint64_t count) override;
  bool AdoptBytes(ByteBuffer& bytes) override;

  // The stream's bytes (valid until the next write or SetSize).
  const std::uint8_t* Memory() const { return view_ ? view_ : data_.data(); }
  void SetSize(std::size_t size);
  // Makes room for `size` bytes in all, so that writing up to there does not reallocate.
  void Reserve(std::size_t size);
  void Clear();

  // Replaces the content with the whole file (EInOutError when it cannot be read;
  // EOutOfMemory above the buffer limit). Position becomes 0.
  void LoadFromFile(const std::string& path);
  // Writes the whole content to a file, replacing it (EInOutError on failure).
  void SaveToFile(const std::string& path) const;

  // Moves the bytes out (the stream becomes empty).
  ByteBuffer ReleaseBuffer();
  // Copies the bytes out and empties the stream.
  std::vector<std::uint8_t> Release();

 private:
  void Materialize();

  ByteBuffer data_;
  const std::uint8_t* view_ = nullptr;
  std::size_t view_size_ = 0;
  std::size_t pos_ = 0;
};

// A file being written, for writers that stream their output instead of
// building the whole file in memory first. Creates or truncates the file
// (EInOutError "Cannot create file" when it cannot); write failures raise
// EInOutError "Cannot write file". Reading is not supported.
class TFileWriteStream : public TStream {
 public:
  explicit TFileWriteStream(const std::string& path);
  ~TFileWriteStream() override;
  TFileWriteStream(const TFileWriteStream&) = delete;
  TFileWriteStream& operator=(const TFileWriteStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() const override { return size_; }
  // Flushes and closes the file; a failure raises EInOutError.
  void Close();

 private:
  std::string path_;
  void* file_ = nullptr;  // std::FILE*
  std::int64_t pos_ = 0;
  std::int64_t size_ = 0;
};

// A file opened for reading without stdio's buffer (reads go straight into
// the caller's memory), and its size. EInOutError when it cannot be opened or
// measured, with the messages of the whole-file helpers below.
struct TFileCloser {
  void operator()(std::FILE* f) const;
};
struct TReadFile {
  std::unique_ptr<std::FILE, TFileCloser> file;
  std::uint64_t size = 0;
};
TReadFile OpenFileForReading(const std::string& path);

// A file read through the stream interface, for readers that take a file's
// parts as they need them (a directory, then each strip) instead of all its
// bytes at once. Reads go straight into the caller's memory; the size is the
// file's when it was opened (a file that shrinks since reads short). Opening
// fails as OpenFileForReading does; a read the system refuses raises
// EInOutError "Cannot read file". Writing is not supported.
class TFileReadStream : public TStream {
 public:
  explicit TFileReadStream(const std::string& path);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(file_.size); }

 private:
  std::string path_;
  TReadFile file_;
  std::int64_t pos_ = 0;       // where the next read starts
  std::int64_t filePos_ = 0;   // where the file stands; a seek is made only when they differ
};

// Whole-file helpers (EInOutError on failure). The file is read into a
// buffer sized once from the file's size, never cleared first.
ByteBuffer ReadFileBytes(const std::string& path);
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
bool FileExists(const std::string& path);  // a regular file; directories do not count

// Little/big-endian helpers on raw bytes.
inline std::uint16_t GetU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t GetU16BE(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t GetU32BE(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline void PutU16LE(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32LE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU16BE(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void PutU32BE(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace velbix
