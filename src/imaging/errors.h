// Exception hierarchy used throughout the library. Every export catches these
// (and everything else) at its boundary; nothing escapes to a host.
#pragma once

#include <stdexcept>
#include <string>

namespace velbix {

// Base of all library errors: carries a message text only.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Format errors of the readers and writers ("Invalid PCX Version ...", "JPEG loading error").
class EGraphicFormat : public Exception {
 public:
  using Exception::Exception;
};

// A stream could not deliver the bytes that were asked for.
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream-Read-Fehler") {}
  using Exception::Exception;
};

// A stream could not take the bytes that were written.
class EWriteError : public Exception {
 public:
  EWriteError() : Exception("Stream-Write-Fehler") {}
  using Exception::Exception;
};

// File-system level failure (open, create, read, write of a file).
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& message, int code = 0) : Exception(message), code_(code) {}
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// A buffer larger than the library allows (see memory.h) or an allocation failure.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Zu wenig Arbeitsspeicher") {}
  using Exception::Exception;
};

// A picture whose size exceeds the picture budget (see memory.h). Raised
// where the size is first known, before anything picture-sized is allocated.
class EPictureTooLarge : public EOutOfMemory {
 public:
  using EOutOfMemory::EOutOfMemory;
};

// Malformed data for the bitmap's own BMP reader.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace velbix
