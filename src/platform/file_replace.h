// Files written beside the call: the replacement of a destination and the
// scratch files of the BMP round trip. Both faces implement this header; the
// portable one uses unnamed files where the file system has them, so that a
// process killed half-way leaves nothing behind.
#pragma once

#include <memory>
#include <string>

namespace velbix::platform {

// The new content of a destination. Writers open Path() by name and write the
// whole file; Commit() then puts it in the destination's place in one step.
// Until then an existing destination is untouched; when the object goes
// without a commit (a writer failed) nothing of it remains.
//
// A destination that is a symbolic link keeps the link: the file it points to
// is replaced. A replaced file keeps its permission bits (and its owner and
// group where the process may set them). A destination that exists but is no
// regular file (a device, a pipe) is written in place; a folder is refused.
// A file the caller could not write is refused as cp refuses it: on POSIX
// systems an existing file for which access(W_OK) fails (root passes), on
// Windows a file with the read-only attribute.
class ReplacementFile {
 public:
  // EInOutError (with the system's error number) when the destination is a
  // folder, a file the caller could not write, or nothing can be created in
  // its folder.
  explicit ReplacementFile(const std::string& destination);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The name writers open ("wb") and write; valid while this object lives.
  const std::string& Path() const;
  // Puts what was written in place; EInOutError when that fails, and the
  // destination is then as it was.
  void Commit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// An open file without a name in `folder`, for scratch data of one call:
// written and read back through Path() while the object lives, gone with it
// (also when the process is killed). Valid() is false where the platform or
// the file system has no unnamed files; the caller then names one itself.
class UnnamedFile {
 public:
  explicit UnnamedFile(const std::string& folder);
  ~UnnamedFile();
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  int descriptor_ = -1;
  std::string path_;
};

// Lets the portable face use unnamed files (the default) or only named
// temporaries, as on a file system without unnamed files; for the tests of
// that path. No effect on Win32, which always names them.
void AllowUnnamedFiles(bool allow);

}  // namespace velbix::platform
