// Replacing destinations on Windows: the new file is a temporary made by the
// system beside the destination ("~VBX" prefix), moved over the destination
// once it is complete. Windows has no unnamed files.
#include "platform/file_replace.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "imaging/errors.h"

namespace velbix::platform {

namespace {

// The folder part of a name, separator included ("." for the current folder).
std::string FolderOf(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? std::string(".") : name.substr(0, cut + 1);
}

}  // namespace

void AllowUnnamedFiles(bool) {}

struct ReplacementFile::Impl {
  std::string destination;
  std::string path;
  bool committed = false;
};

ReplacementFile::ReplacementFile(const std::string& destination) : impl_(std::make_unique<Impl>()) {
  impl_->destination = destination;
  const DWORD attributes = ::GetFileAttributesA(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw EInOutError("Cannot write \"" + destination + "\": it is a folder");
  // A read-only file is not replaced, as the system's own copy refuses it
  // (the move over it would succeed all the same).
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    throw EInOutError("Cannot write \"" + destination + "\": it is read-only", ERROR_ACCESS_DENIED);
  char name[MAX_PATH + 1] = {};
  if (::GetTempFileNameA(FolderOf(destination).c_str(), "~VBX", 0, name) == 0)
    throw EInOutError("Cannot create a file beside \"" + destination + "\"", static_cast<int>(::GetLastError()));
  impl_->path = name;
}

ReplacementFile::~ReplacementFile() {
  if (!impl_->committed) ::DeleteFileA(impl_->path.c_str());
}

const std::string& ReplacementFile::Path() const { return impl_->path; }

void ReplacementFile::Commit() {
  if (impl_->committed) return;
  if (!::MoveFileExA(impl_->path.c_str(), impl_->destination.c_str(), MOVEFILE_REPLACE_EXISTING))
    throw EInOutError("Cannot write \"" + impl_->destination + "\"", static_cast<int>(::GetLastError()));
  impl_->committed = true;
}

UnnamedFile::UnnamedFile(const std::string&) {}

UnnamedFile::~UnnamedFile() = default;

}  // namespace velbix::platform
