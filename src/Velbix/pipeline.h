// The request pipeline the loading exports share, and the frame that keeps
// every exception inside the library.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/file_replace.h"
#include "platform/win32api.h"

namespace velbix {

class TBitmap;

inline constexpr std::int32_t kFailed = -1;

// Runs once per process before the first export does any work: hands the
// core what it needs from the platform (screen depth, metafile player).
void EnsureLibraryStarted();

// Runs `body` with the library started; any exception becomes `onError`.
template <typename Body>
std::int32_t Guarded(Body&& body, std::int32_t onError = kFailed) noexcept {
  try {
    EnsureLibraryStarted();
    return body();
  } catch (...) {
    return onError;
  }
}

// Window and bitmap handles as the platform layer's 32-bit values (on Win32
// the public types are pointers of 32 bits).
template <typename T>
std::uint32_t ToHandle(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
  } else {
    return static_cast<std::uint32_t>(value);
  }
}

// A null pointer counts as the empty name.
inline std::string NameArg(const char* name) { return name ? std::string(name) : std::string(); }

// True when a regular file of that name exists and its lower-cased extension
// is one the format table accepts (the readable ones and ".rle").
bool IsSupportedImageFile(const std::string& name);
// The German error message for a refused file, where the host wants it
// (VXSetMessageHandler): by default the modal box.
void ReportUnsupportedFormat(const std::string& name);
// The exact message text (Windows-1252 bytes).
std::string UnsupportedFormatText(const std::string& name);

// The folder for temporary files, as the window system names it (ending in
// its separator); EInOutError when there is none.
std::string TemporaryFolder();

// A temporary file made by the window system ("~VBX" prefix), deleted when
// this goes.
class TempFile {
 public:
  TempFile();  // throws EInOutError when no directory or name can be had
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The round trip's scratch file in the folder for temporary files: an
// unnamed file where the platform has them (nothing is left even when the
// process dies half-way), else a TempFile.
class ScratchFile {
 public:
  ScratchFile();  // throws EInOutError when neither can be had
  const std::string& Path() const { return named_ ? named_->Path() : unnamed_.Path(); }

 private:
  platform::UnnamedFile unnamed_;
  std::optional<TempFile> named_;
};

// The pipeline: check the name (message and -1 when refused), decode into a
// bitmap, write the bitmap to a temporary BMP file, run `useTemp` on that
// file and return its result. Fails with -1 when the decoded picture is empty.
std::int32_t BmpRoundTrip(const char* fileName, const std::function<std::int32_t(const std::string&)>& useTemp);

// Checks the name like the pipeline and decodes the file into `bitmap`.
// Returns false (after the message when refused) when the name fails.
bool LoadCheckedFile(const char* fileName, TBitmap& bitmap);

// Width and height from the header of a BMP file (offsets 18 and 22).
void ReadBmpSize(const std::string& path, std::int32_t& width, std::int32_t& height);

// side * percent / 100, exact, truncated toward zero.
std::int32_t ZoomSide(std::int32_t side, std::int32_t percent);

}  // namespace velbix
