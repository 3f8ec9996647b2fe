// Replacing destinations and scratch files on Linux and other POSIX systems.
//
// A new file is written as an unnamed file (O_TMPFILE) in the destination's
// folder and only given a name once it is complete: a process killed while
// writing leaves nothing, not even a temporary. Writers take file names, so
// they open the unnamed file again through /proc/self/fd. Where the file
// system (or the kernel, or a missing /proc) has no unnamed files, a named
// temporary beside the destination is written and renamed instead.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "imaging/errors.h"

namespace velbix::platform {

namespace {

std::atomic<bool> gUnnamedAllowed{true};

[[noreturn]] void Fail(const std::string& what, const std::string& name, int err) {
  throw EInOutError(what + " \"" + name + "\": " + std::generic_category().message(err), err);
}

// The folder of a name, without its last separator ("." for a bare name).
std::string FolderOf(const std::string& name) {
  const std::size_t cut = name.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : name.substr(0, cut);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The errors with which open() says that it cannot make unnamed files here
// (as opposed to a folder that is missing, read-only, full or not ours).
bool NoUnnamedFilesHere(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// An unnamed file in `folder`, and in `path` the name that opens it again.
// -1 with errno set when there is none.
int OpenUnnamed(const std::string& folder, std::string& path) {
  if (!gUnnamedAllowed.load(std::memory_order_relaxed)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Writers and readers reopen the file by this name; without /proc (or with
  // a different one mounted there) it does not lead to our file.
  std::string name = "/proc/self/fd/" + std::to_string(fd);
  struct stat byFd {}, byName {};
  if (::fstat(fd, &byFd) != 0 || ::stat(name.c_str(), &byName) != 0 || byFd.st_dev != byName.st_dev ||
      byFd.st_ino != byName.st_ino) {
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  path = std::move(name);
  return fd;
}

// Gives the unnamed file `fd` the name `name`; 0 or the error number.
int LinkUnnamed(int fd, const std::string& procPath, const std::string& name) {
  // Linking by descriptor needs a privilege that the /proc name does not.
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// A name for a temporary beside the destination that no other call of this
// process or another one is likely to pick at the same moment; the callers
// create it exclusively and try again when it is taken.
std::string SiblingName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned n = now ^ (static_cast<unsigned>(::getpid()) << 16) ^ (counter.fetch_add(1) * 0x9E3779B1u);
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "~VBX%08X.TMP", n);
  return InFolder(folder, leaf);
}

// What a symbolic link points to, or "" when `name` is no link.
std::string LinkTarget(const std::string& name) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// True when a folder lies in /proc, whatever links lead there.
bool InProc(const std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  return real && std::string(real.get()).rfind("/proc/", 0) == 0;
}

// The file a destination name stands for: symbolic links followed, so that
// the link stays and the file it points to is replaced (or created, when the
// link dangles). "" for the links of /proc (/dev/stdout, /dev/fd/N): they
// lead to open files, whose text is no name to write to.
std::string FollowLinks(const std::string& destination) {
  std::string name = destination;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    if (InProc(FolderOf(name))) return {};
    const std::string target = LinkTarget(name);
    if (target.empty()) return name;
    name = target.front() == '/' ? target : InFolder(FolderOf(name), target);
  }
  Fail("Cannot write", destination, ELOOP);
}

}  // namespace

void AllowUnnamedFiles(bool allow) { gUnnamedAllowed.store(allow, std::memory_order_relaxed); }

struct ReplacementFile::Impl {
  std::string destination;  // as the caller named it, for messages
  std::string target;       // the file that is replaced: links followed
  std::string path;         // what the writers open
  int fd = -1;              // the new file (-1 when written in place)
  bool unnamed = false;     // fd has no name yet
  bool named = false;       // path is a temporary of ours beside the target
  bool existed = false;     // the target is a regular file now
  struct stat old {};       // ... and this is what it looks like
  bool committed = false;
};

ReplacementFile::ReplacementFile(const std::string& destination) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.destination = destination;
  if (destination.empty()) Fail("Cannot write", destination, ENOENT);
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail("Cannot write", destination, EISDIR);
    // A device or a pipe cannot be replaced by a file: it is written as it is.
    if (!S_ISREG(st.st_mode)) {
      m.path = destination;
      return;
    }
  }
  m.target = FollowLinks(destination);
  if (m.target.empty()) {
    m.path = destination;  // an open file of some process: written through as it is
    return;
  }
  if (::stat(m.target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) Fail("Cannot write", destination, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    m.existed = true;
    m.old = st;
    // The check cp makes before it overwrites: a file the caller may not
    // write is not replaced, even where its folder would let a new file take
    // its place (a world-writable folder). Root passes, as with cp.
    if (::faccessat(AT_FDCWD, m.target.c_str(), W_OK, AT_EACCESS) != 0) Fail("Cannot write", destination, errno);
  }
  const std::string folder = FolderOf(m.target);
  m.fd = OpenUnnamed(folder, m.path);
  if (m.fd >= 0) {
    m.unnamed = true;
    return;
  }
  if (!NoUnnamedFilesHere(errno)) Fail("Cannot create a file beside", destination, errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = SiblingName(folder);
    // Until it takes the old file's place (and its permissions), the new
    // content of an existing file is readable by its owner only.
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, m.existed ? 0600 : 0666);
    if (fd >= 0) {
      m.fd = fd;
      m.path = std::move(name);
      m.named = true;
      return;
    }
    if (errno != EEXIST) Fail("Cannot create a file beside", destination, errno);
  }
  Fail("Cannot create a file beside", destination, EEXIST);
}

ReplacementFile::~ReplacementFile() {
  if (impl_->named && !impl_->committed) ::unlink(impl_->path.c_str());
  if (impl_->fd >= 0) ::close(impl_->fd);
}

const std::string& ReplacementFile::Path() const { return impl_->path; }

void ReplacementFile::Commit() {
  Impl& m = *impl_;
  if (m.fd < 0 || m.committed) return;  // written in place, or done
  if (m.existed) {
    // The new file keeps what was set up for the old one. Only a privileged
    // process can give a file away; elsewhere the owner stays ours, which is
    // no reason to fail. The mode comes after, as a change of owner clears
    // the set-user-ID and set-group-ID bits.
    [[maybe_unused]] const int ownerKept = ::fchown(m.fd, m.old.st_uid, m.old.st_gid);
    ::fchmod(m.fd, m.old.st_mode & 07777);
  }
  if (m.named) {
    if (::rename(m.path.c_str(), m.target.c_str()) != 0) Fail("Cannot write", m.destination, errno);
  } else {
    int err = EEXIST;
    // A new destination is named straight away; the name cannot hold half a
    // file at any time.
    if (!m.existed) err = LinkUnnamed(m.fd, m.path, m.target);
    if (err == EEXIST) {
      // A name cannot be linked over an existing file: the finished file gets
      // a temporary name beside it and is renamed over it in one step.
      const std::string folder = FolderOf(m.target);
      std::string temp;
      for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        temp = SiblingName(folder);
        err = LinkUnnamed(m.fd, m.path, temp);
      }
      if (err == 0 && ::rename(temp.c_str(), m.target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
      }
    }
    if (err != 0) Fail("Cannot write", m.destination, err);
  }
  m.committed = true;
}

UnnamedFile::UnnamedFile(const std::string& folder) {
  std::string path;
  const int fd = OpenUnnamed(folder.empty() ? std::string(".") : folder, path);
  if (fd < 0) return;
  descriptor_ = fd;
  path_ = std::move(path);
}

UnnamedFile::~UnnamedFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace velbix::platform
