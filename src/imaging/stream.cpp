/*
 * The stream types. TStream's helpers turn short reads and writes into EReadError and EWriteError.
 * TMemoryStream reads a borrowed view in place and copies it into a buffer of its own before its
 * first change. The file streams sit on stdio and keep their position in pos_. The whole-file
 * helpers size their buffer from OpenFileForReading, and all file-system failures are raised as
 * EInOutError carrying errno.
 */
#include "imaging/stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/errors.h"
#include "imaging/memory.h"

namespace velbix {

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count never reaches Read, so it succeeds even on a stream that cannot read; any shorter
  // result throws.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::uint8_t TStream::ReadByte() {
  std::uint8_t b;
  ReadBuffer(&b, 1);
  return b;
}
std::uint16_t TStream::ReadU16LE() {
  std::uint8_t b[2];
  ReadBuffer(b, 2);
  return GetU16LE(b);
}
std::uint16_t TStream::ReadU16BE() {
  std::uint8_t b[2];
  ReadBuffer(b, 2);
  return GetU16BE(b);
}
void TStream::WriteByte(std::uint8_t v) { WriteBuffer(&v, 1); }
void TStream::WriteU32LE(std::uint32_t v) {
  std::uint8_t b[4];
  PutU32LE(b, v);
  WriteBuffer(b, 4);
}

TMemoryStream TMemoryStream::View(const std::uint8_t* data, std::size_t size) {
  TMemoryStream s;
  // The bytes are borrowed, not copied: they must outlive the stream or last until its first
  // Materialize.
  s.view_ = data;
  s.view_size_ = size;
  return s;
}

std::int64_t TMemoryStream::Size() const {
  return static_cast<std::int64_t>(view_ ? view_size_ : data_.size());
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const std::size_t size = static_cast<std::size_t>(Size());
  // A position that Seek left past the end reads nothing instead of failing.
  if (pos_ >= size) return 0;
  const std::size_t n = std::min(count, size - pos_);
  std::memcpy(buffer, Memory() + pos_, n);
  pos_ += n;
  return n;
}

std::span<const std::uint8_t> TMemoryStream::ContiguousBytes() const {
  if (Size() == 0) return {};  // no bytes, no pointer: data() is null exactly when there is nothing
  return {Memory(), static_cast<std::size_t>(Size())};
}

void TMemoryStream::ReserveAhead(std::uint64_t count) {
  CheckBufferSize(count);  // the sum below cannot wrap
  const std::uint64_t end = static_cast<std::uint64_t>(pos_) + count;
  // The end is checked too: at position 900 MiB, reserving 200 MiB more passes the first check but
  // fails here against the 1 GiB limit.
  CheckBufferSize(end);
  Reserve(static_cast<std::size_t>(end));
}

bool TMemoryStream::AdoptBytes(ByteBuffer& bytes) {
  // Only an empty stream takes the bytes, so nothing already written is lost; a view of zero bytes
  // counts as empty.
  if (Size() != 0) return false;
  *this = TMemoryStream(std::move(bytes));
  bytes.clear();
  pos_ = data_.size();
  return true;
}

void TMemoryStream::Materialize() {
  // Once the view is copied, view_ is null, so Size and every later change use data_.
  if (view_) {
    data_.assign(view_, view_ + view_size_);
    view_ = nullptr;
    view_size_ = 0;
  }
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  Materialize();
  const std::uint64_t end = static_cast<std::uint64_t>(pos_) + count;
  if (end > data_.size()) {
    CheckBufferSize(end);
    try {
      // Grows by doubling unless the writer reserved its size; the new bytes
      // are not cleared, the copy below fills them (a seek past the end
      // leaves a gap that is cleared below).
      if (end > data_.capacity()) data_.reserve(std::max<std::size_t>(end, data_.capacity() * 2));
      const std::size_t old = data_.size();
      data_.resize(end);
      // With 10 bytes held, position 15 and a 3-byte write, data_ grows to 18, bytes 10..14 become
      // zero and the copy fills bytes 15..17.
      if (pos_ > old) std::memset(data_.data() + old, 0, pos_ - old);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(pos_);
  if (origin == SeekOrigin::End) base = Size();
  std::int64_t p = base + offset;
  // A negative result becomes 0. A position past the end is kept, so a later write leaves a
  // zero-filled gap.
  if (p < 0) p = 0;
  pos_ = static_cast<std::size_t>(p);
  return p;
}

void TMemoryStream::SetSize(std::size_t size) {
  Materialize();
  const std::size_t old = data_.size();
  CheckBufferSize(size);
  try {
    data_.resize(size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  // A grown stream reads as zeros where nothing was written yet.
  if (size > old) std::memset(data_.data() + old, 0, size - old);
  if (pos_ > size) pos_ = size;
}

void TMemoryStream::Reserve(std::size_t size) {
  Materialize();
  CheckBufferSize(size);
  try {
    data_.reserve(size);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void TMemoryStream::Clear() {
  data_.clear();
  view_ = nullptr;
  view_size_ = 0;
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  // Clearing first drops any view. If the read throws, the stream is left empty rather than
  // holding its old bytes.
  Clear();
  data_ = ReadFileBytes(path);
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  WriteWholeFile(path, Memory(), static_cast<std::size_t>(Size()));
}

ByteBuffer TMemoryStream::ReleaseBuffer() {
  // The view is copied first, so the caller always gets owned bytes; the stream is empty
  // afterwards.
  Materialize();
  ByteBuffer out = std::move(data_);
  Clear();
  return out;
}

std::vector<std::uint8_t> TMemoryStream::Release() {
  const ByteBuffer bytes = ReleaseBuffer();
  // Builds a std::vector by copying the released bytes.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void TFileCloser::operator()(std::FILE* f) const { std::fclose(f); }

namespace {
using FilePtr = std::unique_ptr<std::FILE, TFileCloser>;
}  // namespace

TReadFile OpenFileForReading(const std::string& path) {
  TReadFile r;
  // The size is taken once, here, by seeking to the end; TFileReadStream and ReadInto use it as
  // the file's length.
  r.file.reset(std::fopen(path.c_str(), "rb"));
  if (!r.file) throw EInOutError("Cannot open file \"" + path + "\"", errno);
  // Straight into the caller's memory: the stdio buffer would only add a copy.
  std::setvbuf(r.file.get(), nullptr, _IONBF, 0);
  if (std::fseek(r.file.get(), 0, SEEK_END) != 0) throw EInOutError("Cannot read file \"" + path + "\"", errno);
  const long size = std::ftell(r.file.get());
  if (size < 0) throw EInOutError("Cannot read file \"" + path + "\"", errno);
  std::rewind(r.file.get());
  r.size = static_cast<std::uint64_t>(size);
  return r;
}

TFileReadStream::TFileReadStream(const std::string& path) : path_(path), file_(OpenFileForReading(path)) {}

std::size_t TFileReadStream::Read(void* buffer, std::size_t count) {
  // A read that starts at or past the size found at open returns 0 without touching the file.
  if (count == 0 || static_cast<std::uint64_t>(pos_) >= file_.size) return 0;
  std::FILE* const f = file_.file.get();
  // filePos_ mirrors the stdio position, so only a read that follows a Seek pays for an fseek, and
  // sequential reads go straight on.
  if (filePos_ != pos_) {
    if (std::fseek(f, static_cast<long>(pos_), SEEK_SET) != 0)
      throw EInOutError("Cannot read file \"" + path_ + "\"", errno);
    filePos_ = pos_;
  }
  const std::size_t got = std::fread(buffer, 1, count, f);
  // A short count with no stdio error means the file has ended, and it is returned as it is.
  if (got < count && std::ferror(f)) throw EInOutError("Cannot read file \"" + path_ + "\"", errno);
  pos_ += static_cast<std::int64_t>(got);
  filePos_ = pos_;
  return got;
}

// Returning 0 makes WriteBuffer raise EWriteError on this read-only stream.
std::size_t TFileReadStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TFileReadStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) base = Size();
  // Only pos_ moves; the fseek waits for the next Read.
  pos_ = std::max<std::int64_t>(base + offset, 0);
  return pos_;
}

namespace {
template <typename Buffer>
Buffer ReadInto(const std::string& path) {
  const TReadFile opened = OpenFileForReading(path);
  std::FILE* const f = opened.file.get();
  const std::uint64_t size = opened.size;
  Buffer bytes;
  CheckBufferSize(static_cast<std::uint64_t>(size));
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
  // An empty file skips fread. A file that has shrunk since its size was taken reads short and
  // throws.
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
    throw EInOutError("Cannot read file \"" + path + "\"", errno);
  return bytes;
}
}  // namespace

ByteBuffer ReadFileBytes(const std::string& path) { return ReadInto<ByteBuffer>(path); }

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) { return ReadInto<std::vector<std::uint8_t>>(path); }

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  // "wb" empties an existing file before anything is written.
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) throw EInOutError("Cannot create file \"" + path + "\"", errno);
  if (size > 0 && std::fwrite(data, 1, size, f.get()) != size)
    throw EInOutError("Cannot write file \"" + path + "\"", errno);
  // The handle is released from FilePtr before fclose, so it is closed once. fclose flushes, so
  // its failure counts as a write failure too.
  if (std::fclose(f.release()) != 0) throw EInOutError("Cannot write file \"" + path + "\"", errno);
}

TFileWriteStream::TFileWriteStream(const std::string& path) : path_(path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw EInOutError("Cannot create file \"" + path + "\"", errno);
  // Rows go out through one small buffer that stays in the cache.
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  file_ = f;
}

TFileWriteStream::~TFileWriteStream() {
  // A failure of this close is not reported; Close is the path that reports one.
  if (file_) std::fclose(static_cast<std::FILE*>(file_));
}

std::size_t TFileWriteStream::Read(void*, std::size_t) { return 0; }

std::size_t TFileWriteStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // A write after Close finds file_ null and throws just as a failed fwrite does.
  if (!file_ || std::fwrite(buffer, 1, count, static_cast<std::FILE*>(file_)) != count)
    throw EInOutError("Cannot write file \"" + path_ + "\"", errno);
  pos_ += static_cast<std::int64_t>(count);
  size_ = std::max(size_, pos_);
  return count;
}

std::int64_t TFileWriteStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) base = size_;
  const std::int64_t p = std::max<std::int64_t>(base + offset, 0);
  if (p == pos_) return p;  // a position query: nothing to flush
  if (!file_ || std::fseek(static_cast<std::FILE*>(file_), static_cast<long>(p), SEEK_SET) != 0)
    throw EInOutError("Cannot write file \"" + path_ + "\"", errno);
  pos_ = p;
  return p;
}

void TFileWriteStream::Close() {
  if (!file_) return;
  std::FILE* f = static_cast<std::FILE*>(file_);
  // file_ is cleared before fclose, so the destructor never closes it again, even when this close
  // throws.
  file_ = nullptr;
  if (std::fclose(f) != 0) throw EInOutError("Cannot write file \"" + path_ + "\"", errno);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Only a regular file counts: a directory or a path that stat cannot reach gives false.
  return S_ISREG(st.st_mode);
}

}  // namespace velbix
