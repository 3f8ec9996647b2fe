// Writing destinations when things go wrong: file-system faults, a process
// killed half-way, and replacing files that a user has set up (symbolic
// links, permissions, owner). Every save export takes the same road, so each
// case runs over the conversion, the bitmap-handle save and an effect.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "save_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

// Pseudo-random pixels: no writer can compress them much, so the size of a
// file is known within a factor.
RgbImage Noise(int width, int height, std::uint32_t seed) {
  RgbImage img;
  img.width = width;
  img.height = height;
  img.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::uint8_t& v : img.rgb) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  return img;
}

std::vector<std::uint8_t> BmpOf(const RgbImage& img) {
  return MakeBmp(img.width, img.height, 24, {}, [&](int x, int y, std::uint8_t* row) {
    const std::uint8_t* p = img.At(x, y);
    row[3 * x] = p[2];
    row[3 * x + 1] = p[1];
    row[3 * x + 2] = p[0];
  });
}

// The three roads to a destination file.
enum class Via { Convert, HandleSave, Effect };

struct Operation {
  const char* label;
  Via via;
  const char* destination;  // its extension picks the writer
};

const Operation kOperations[] = {
    {"convert to TIFF", Via::Convert, "out.tif"},  {"convert to JPEG", Via::Convert, "out.jpg"},
    {"handle to PCX", Via::HandleSave, "out.pcx"}, {"handle to TGA", Via::HandleSave, "out.tga"},
    {"negative as BMP", Via::Effect, "out.bmp"},
};

// What an operation needs, made before any fault is set up: the source file
// for a conversion, a bitmap handle for the others.
struct Input {
  std::string source;  // a 24-bit BMP file of `picture`
  RgbImage picture;
};

int32_t RunSave(const Operation& op, const Input& in, const std::string& dest, VXHBITMAP handle) {
  switch (op.via) {
    case Via::Convert: return VXSaveImageX(in.source.c_str(), dest.c_str(), nullptr);
    case Via::HandleSave: return VXSaveDCImageX(dest.c_str(), nullptr, handle, 0, 0, 0, 90);
    case Via::Effect: return VXNegativ(0, dest.c_str(), handle);
  }
  return 0;
}

VXHBITMAP HandleFor(const Operation& op, const Input& in) {
  return op.via == Via::Convert ? VXHBITMAP{} : MakeHandle24(in.picture);
}

std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s.empty() ? "(nothing)" : s;
}

// "" when the folder holds exactly the old destination with its old bytes
// and the temporary folder holds nothing; else what is wrong.
std::string LeftAsItWas(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old,
                        const std::string& tempFolder) {
  std::string wrong;
  const std::vector<std::string> entries = DirectoryEntries(folder);
  if (entries != std::vector<std::string>{name}) wrong += "folder holds " + Join(entries) + "; ";
  if (ReadFile(folder + "/" + name) != old) wrong += "old destination changed; ";
  const std::vector<std::string> temps = DirectoryEntries(tempFolder);
  if (!temps.empty()) wrong += "temporary folder holds " + Join(temps) + "; ";
  return wrong;
}

// Runs `body` in a child process (for limits, identities and mounts that must
// not reach this one) and returns what it reported: "" for success, a text
// starting with "SKIP: " when a capability is missing, else the fault.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    const std::string report = body();
    std::size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child died with signal " + std::to_string(WTERMSIG(status)) + "; " + report;
  return report;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Gives the calling (child) process mounts of its own, as root or, for
// anyone else, inside a user namespace of its own.
std::string PrivateMounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Errno("SKIP: no mount namespace of our own");
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return Errno("SKIP: no identity in a user namespace");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Errno("SKIP: mounts stay shared");
  return "";
}

std::string MountTmpfs(const std::string& folder, const char* options) {
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0) return Errno("SKIP: no tmpfs");
  return "";
}

// A fault is set up in the child on the empty output folder, around an old
// destination `name` with the bytes `old` (which it writes first).
struct Fault {
  const char* label;
  std::function<std::string(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old)>
      arrange;
};

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      {"file-size limit",
       [](const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old) {
         WriteFile(folder + "/" + name, old);
         const rlimit limit{64 * 1024, 64 * 1024};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
         ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
         return std::string();
       }},
      {"folder without write permission",
       [](const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old) {
         WriteFile(folder + "/" + name, old);
         if (::chmod(folder.c_str(), 0555) != 0) return Errno("chmod");
         // Root writes anywhere: the save runs as nobody instead.
         if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
           return Errno("SKIP: cannot leave root");
         if (::access(folder.c_str(), W_OK) == 0) return std::string("SKIP: the folder stays writable");
         return std::string();
       }},
      {"read-only file system",
       [](const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old) {
         std::string r = PrivateMounts();
         if (r.empty()) r = MountTmpfs(folder, "size=4m");
         if (!r.empty()) return r;
         WriteFile(folder + "/" + name, old);
         if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
           return Errno("SKIP: cannot remount read-only");
         return std::string();
       }},
      {"full file system",
       [](const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& old) {
         std::string r = PrivateMounts();
         if (r.empty()) r = MountTmpfs(folder, "size=64k");
         if (!r.empty()) return r;
         WriteFile(folder + "/" + name, old);
         return std::string();
       }},
  };
  return faults;
}

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    // The child that leaves root must still read the source and list the
    // temporary folder.
    ::chmod(in_.Path().c_str(), 0755);
    ::chmod(temp_.Path().c_str(), 0755);
  }
  void TearDown() override {
    ::chmod(out_.Path().c_str(), 0755);
    unsetenv("TMPDIR");
  }

  Input MakeInput(int width, int height) {
    Input in;
    in.picture = Noise(width, height, 7);
    in.source = in_.File("source.bmp");
    WriteFile(in.source, BmpOf(in.picture));
    ::chmod(in.source.c_str(), 0644);
    return in;
  }

  ScratchDir temp_, in_, out_;
};

TEST_F(SaveFaults, FailWithMinusOneAndLeaveTheOldDestinationAndNoTemporary) {
  // About 770 KB in every format: past the size limit and the small file system.
  const Input in = MakeInput(640, 400);
  const std::vector<std::uint8_t> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
  for (const Fault& fault : Faults()) {
    for (const Operation& op : kOperations) {
      const std::string report = InChild([&] {
        const VXHBITMAP handle = HandleFor(op, in);
        const std::string arranged = fault.arrange(out_.Path(), op.destination, old);
        if (!arranged.empty()) return arranged;
        const int32_t result = RunSave(op, in, out_.File(op.destination), handle);
        std::string wrong = LeftAsItWas(out_.Path(), op.destination, old, temp_.Path());
        if (result != -1) wrong += "result " + std::to_string(result);
        return wrong;
      });
      if (report.rfind("SKIP: ", 0) == 0) {
        std::printf("skipped %s: %s\n", fault.label, report.c_str() + 6);
        break;
      }
      EXPECT_EQ(report, "") << fault.label << ", " << op.label;
      // The next case starts from an empty folder again.
      ::chmod(out_.Path().c_str(), 0755);
      for (const std::string& n : DirectoryEntries(out_.Path())) std::remove(out_.File(n).c_str());
    }
  }
}

TEST_F(SaveFaults, AFolderAsDestinationIsRefusedAndLeftAlone) {
  const Input in = MakeInput(16, 9);
  ASSERT_EQ(::mkdir(out_.File("real").c_str(), 0755), 0);
  for (const Operation& op : kOperations) {
    // The folder itself, and a symbolic link to one, under the writer's name.
    const std::string plain = out_.File(op.destination);
    const std::string linked = out_.File(std::string("link") + op.destination);
    ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", linked.c_str()), 0);
    for (const std::string& dest : {plain, linked}) {
      EXPECT_EQ(RunSave(op, in, dest, HandleFor(op, in)), -1) << op.label << " to " << dest;
    }
    EXPECT_TRUE(DirectoryEntries(plain).empty()) << op.label;
    EXPECT_TRUE(DirectoryEntries(out_.File("real")).empty()) << op.label;
    std::vector<std::string> entries = DirectoryEntries(out_.Path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{std::string("link") + op.destination, op.destination, "real"}))
        << op.label;
    ::rmdir(plain.c_str());
    std::remove(linked.c_str());
  }
  EXPECT_TRUE(DirectoryEntries(temp_.Path()).empty());
}

// A save killed while it writes (here by the kernel's file-size signal turned
// into SIGKILL, so that it happens in the middle of the file every time).
TEST_F(SaveFaults, AProcessKilledWhileWritingLeavesNothingBehind) {
  const Input in = MakeInput(4000, 4000);  // 48 MB of pixels
  const std::vector<std::uint8_t> old = {'k', 'e', 'e', 'p'};
  struct Case {
    Operation op;
    bool oldDestination;
  };
  const Case cases[] = {
      {{"convert to TIFF", Via::Convert, "big.tif"}, true},
      {{"convert to TIFF, new file", Via::Convert, "big.tif"}, false},
      {{"handle to TGA", Via::HandleSave, "big.tga"}, true},
      {{"negative as BMP", Via::Effect, "big.bmp"}, true},
  };
  for (const Case& c : cases) {
    const std::string dest = out_.File(c.op.destination);
    if (c.oldDestination) WriteFile(dest, old);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const VXHBITMAP handle = HandleFor(c.op, in);
      const rlimit limit{1 << 20, 1 << 20};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      struct sigaction sa {};
      sa.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
      ::sigaction(SIGXFSZ, &sa, nullptr);
      RunSave(c.op, in, dest, handle);
      ::_exit(3);  // only when the save ended without reaching the limit
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.op.label << ": not killed while writing";
    if (c.oldDestination) {
      EXPECT_EQ(LeftAsItWas(out_.Path(), c.op.destination, old, temp_.Path()), "") << c.op.label;
    } else {
      EXPECT_EQ(Join(DirectoryEntries(out_.Path())), "(nothing)") << c.op.label;
      EXPECT_TRUE(DirectoryEntries(temp_.Path()).empty()) << c.op.label;
    }
    for (const std::string& n : DirectoryEntries(out_.Path())) std::remove(out_.File(n).c_str());
  }
}

// The loading exports' BMP round trip writes a scratch file of the whole
// picture in the temporary folder: killed then, it leaves nothing there.
TEST_F(SaveFaults, ALoadKilledWhileWritingItsScratchFileLeavesNothing) {
  const Input in = MakeInput(4000, 4000);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction sa {};
    sa.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    ::sigaction(SIGXFSZ, &sa, nullptr);
    VXLoadImageX(in.source.c_str(), nullptr, 0, 0);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(Join(DirectoryEntries(temp_.Path())), "(nothing)");
}

// ---- replacing what a user has set up ---------------------------------------

class ReplaceDestination : public SaveFaults {
 protected:
  // Saves a small picture with `op` to `dest`; the picture of the result
  // must be that picture (negated for the effect).
  void SaveAndCheck(const Operation& op, const std::string& dest, const std::string& written) {
    const Input in = MakeInput(12, 8);
    ASSERT_EQ(RunSave(op, in, dest, HandleFor(op, in)), 1) << op.label;
    const std::vector<std::uint8_t> bytes = ReadFile(written);
    ASSERT_GT(bytes.size(), 100u) << op.label;
    // Each writer's own signature at the start of its file.
    const std::string ext = LowerExt(op.destination);
    if (ext == ".tif") {
      EXPECT_EQ(bytes[0], 'I') << op.label;
    }
    if (ext == ".jpg") {
      EXPECT_EQ(bytes[0], 0xFF) << op.label;
    }
    if (ext == ".pcx") {
      EXPECT_EQ(bytes[0], 10) << op.label;
    }
    if (ext == ".bmp") {
      RgbImage back;
      ASSERT_TRUE(ParseBmp24(bytes, back)) << op.label;
      RgbImage negated = in.picture;
      for (std::uint8_t& v : negated.rgb) v = static_cast<std::uint8_t>(255 - v);
      EXPECT_EQ(MaxDifference(back, negated), 0) << op.label;
    }
  }
  static std::string LowerExt(const std::string& name) {
    std::string ext = name.substr(name.rfind('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
};

TEST_F(ReplaceDestination, KeepsThePermissionBitsOfTheReplacedFile) {
  for (const mode_t mode : {0400, 0640, 0600, 0604, 0755, 0444}) {
    // A file its owner may not write is replaced by root only, as cp does
    // (RefusesAFileTheCallerCouldNotWrite has the refusals).
    if (!(mode & 0200) && ::geteuid() != 0) continue;
    for (const Operation& op : kOperations) {
      const std::string dest = out_.File(op.destination);
      WriteFile(dest, {'o', 'l', 'd'});
      ASSERT_EQ(::chmod(dest.c_str(), mode), 0);
      SaveAndCheck(op, dest, dest);
      EXPECT_EQ(ModeOf(dest) & 07777, mode) << op.label << " over a file of mode " << std::oct << mode;
      EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{op.destination});
      std::remove(dest.c_str());
    }
  }
}

// What cp decides, as the given identity, about copying `source` over
// `destination`: true when it overwrote it. Runs cp in a child of the
// calling (child) process.
bool CpOverwrites(const std::string& source, const std::string& destination) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execl("/bin/cp", "cp", "--", source.c_str(), destination.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file the caller could not write is refused the way cp refuses it, with
// -1 and nothing changed, even where the folder would let a new file take
// its place; what cp does, run beside the library on a twin of the file, is
// the reference. Root writes every file: the saves run as nobody, and the
// files "of someone else" are root's.
TEST_F(ReplaceDestination, RefusesAFileTheCallerCouldNotWrite) {
  struct Case {
    const char* label;
    mode_t folderMode;  // of the output folder
    bool othersFile;    // the old file is root's, not the saving user's
    mode_t fileMode;
    bool viaLink;       // the destination names a symbolic link to the file
    bool replaced;      // what cp does with it
  };
  const Case cases[] = {
      {"own read-only file", 0755, false, 0444, false, false},
      {"someone else's file in a world-writable folder", 0777, true, 0644, false, false},
      {"someone else's read-only file, through a link", 0777, true, 0444, true, false},
      {"someone else's file that anyone may write", 0777, true, 0666, false, true},
      {"own writable file", 0755, false, 0644, false, true},
  };
  const Input in = MakeInput(12, 8);
  const std::vector<std::uint8_t> old = {'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'};
  constexpr uid_t kNobody = 65534;
  for (const Case& c : cases) {
    for (const Operation& op : kOperations) {
      const std::string report = InChild([&]() -> std::string {
        const bool root = ::geteuid() == 0;
        if (c.othersFile && !root) return "SKIP: only root can make a file of someone else's";
        const uid_t saver = root ? kNobody : ::geteuid();
        const uid_t owner = c.othersFile ? 0 : saver;
        const VXHBITMAP handle = HandleFor(op, in);
        const std::string ext = LowerExt(op.destination);
        const std::string file = out_.File("file" + ext), twin = out_.File("twin" + ext);
        const std::string dest = c.viaLink ? out_.File("link" + ext) : file;
        for (const std::string& f : {file, twin}) {
          WriteFile(f, old);
          if (::chown(f.c_str(), owner, owner) != 0 && root) return Errno("chown");
          if (::chmod(f.c_str(), c.fileMode) != 0) return Errno("chmod");
        }
        if (c.viaLink && ::symlink(("file" + ext).c_str(), dest.c_str()) != 0) return Errno("symlink");
        if (root && ::chown(out_.Path().c_str(), c.folderMode == 0777 ? 0 : saver, 0) != 0) return Errno("chown");
        if (::chmod(out_.Path().c_str(), c.folderMode) != 0) return Errno("chmod");
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
          return Errno("SKIP: cannot leave root");
        std::string wrong;
        const bool cpReplaced = CpOverwrites(in.source, twin);
        if (cpReplaced != c.replaced) wrong += std::string("cp ") + (cpReplaced ? "overwrote" : "refused") + "; ";
        struct stat before {};
        ::stat(file.c_str(), &before);
        const int32_t result = RunSave(op, in, dest, handle);
        struct stat after {};
        ::stat(file.c_str(), &after);
        if (result != (c.replaced ? 1 : -1)) wrong += "result " + std::to_string(result) + "; ";
        if (!c.replaced) {
          if (ReadFile(file) != old) wrong += "the file changed; ";
          if (after.st_ino != before.st_ino || after.st_uid != before.st_uid ||
              (after.st_mode & 07777) != (before.st_mode & 07777))
            wrong += "the file was replaced or its owner or mode changed; ";
        } else if (ReadFile(file) == old) {
          wrong += "the file was not written; ";
        }
        std::vector<std::string> entries = DirectoryEntries(out_.Path());
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> want = {"file" + ext, "twin" + ext};
        if (c.viaLink) want.insert(want.begin() + 1, "link" + ext);
        if (entries != want) wrong += "folder holds " + Join(entries) + "; ";
        return wrong;
      });
      if (report.rfind("SKIP: ", 0) == 0) {
        std::printf("skipped %s: %s\n", c.label, report.c_str() + 6);
        break;
      }
      EXPECT_EQ(report, "") << c.label << ", " << op.label;
      ::chmod(out_.Path().c_str(), 0755);
      for (const std::string& n : DirectoryEntries(out_.Path())) std::remove(out_.File(n).c_str());
    }
  }
}

TEST_F(ReplaceDestination, ANewFileGetsTheModeTheUmaskAllows) {
  for (const mode_t mask : {022, 077, 002}) {
    const mode_t previous = ::umask(mask);
    for (const Operation& op : kOperations) {
      const std::string dest = out_.File(op.destination);
      SaveAndCheck(op, dest, dest);
      EXPECT_EQ(ModeOf(dest) & 07777, 0666 & ~mask) << op.label << " with umask " << std::oct << mask;
      std::remove(dest.c_str());
    }
    ::umask(previous);
  }
}

TEST_F(ReplaceDestination, KeepsOwnerAndGroupWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  for (const Operation& op : kOperations) {
    const std::string dest = out_.File(op.destination);
    WriteFile(dest, {'o', 'l', 'd'});
    ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);
    SaveAndCheck(op, dest, dest);
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << op.label;
    EXPECT_EQ(st.st_gid, 65534u) << op.label;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << op.label;
    std::remove(dest.c_str());
  }
}

TEST_F(ReplaceDestination, ASymbolicLinkStaysAndTheFileItPointsToIsReplaced) {
  ScratchDir elsewhere;
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name in out_ -> link text
    std::string target;                                        // the file that must get the picture
    bool targetExists;
  };
  const std::string far = elsewhere.File("far");
  const Case cases[] = {
      {"relative link", {{"dest", "real"}}, out_.File("real"), true},
      {"absolute link into another folder", {{"dest", far}}, far, true},
      {"chain of two links", {{"dest", "hop"}, {"hop", "real"}}, out_.File("real"), true},
      {"dangling link", {{"dest", "missing"}}, out_.File("missing"), false},
  };
  for (const Operation& op : kOperations) {
    for (const Case& c : cases) {
      const std::string ext = LowerExt(op.destination);
      const std::string target = c.target + ext;
      if (c.targetExists) {
        WriteFile(target, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      }
      for (const auto& [name, text] : c.links)
        ASSERT_EQ(::symlink((text + ext).c_str(), out_.File(name + ext).c_str()), 0);
      const std::string dest = out_.File("dest" + ext);
      SaveAndCheck(op, dest, target);
      for (const auto& [name, text] : c.links) {
        EXPECT_TRUE(S_ISLNK(ModeOf(out_.File(name + ext)))) << op.label << ", " << c.label;
        char buffer[4096] = {};
        ASSERT_GT(::readlink(out_.File(name + ext).c_str(), buffer, sizeof buffer - 1), 0);
        EXPECT_EQ(std::string(buffer), text + ext) << op.label << ", " << c.label;
      }
      EXPECT_TRUE(S_ISREG(ModeOf(target))) << op.label << ", " << c.label;
      if (c.targetExists) {
        EXPECT_EQ(ModeOf(target) & 07777, 0640u) << op.label << ", " << c.label;
      }
      // Nothing but the links and their file in either folder.
      std::size_t expected = c.links.size() + (target.rfind(out_.Path(), 0) == 0 ? 1 : 0);
      EXPECT_EQ(DirectoryEntries(out_.Path()).size(), expected) << op.label << ", " << c.label << ": "
                                                                << Join(DirectoryEntries(out_.Path()));
      EXPECT_EQ(DirectoryEntries(elsewhere.Path()).size(), c.target == far ? 1u : 0u) << op.label;
      for (const std::string& n : DirectoryEntries(out_.Path())) std::remove(out_.File(n).c_str());
      for (const std::string& n : DirectoryEntries(elsewhere.Path())) std::remove(elsewhere.File(n).c_str());
    }
  }
}

TEST_F(ReplaceDestination, ADeviceIsWrittenInPlaceNotReplaced) {
  struct stat before {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  for (const Operation& op : kOperations) {
    const std::string link = out_.File(std::string("null") + LowerExt(op.destination));
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    const Input in = MakeInput(12, 8);
    EXPECT_EQ(RunSave(op, in, link, HandleFor(op, in)), 1) << op.label;
    EXPECT_TRUE(S_ISLNK(ModeOf(link))) << op.label;
    struct stat after {};
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << op.label;
    EXPECT_EQ(after.st_rdev, before.st_rdev) << op.label;
    std::remove(link.c_str());
  }
  EXPECT_TRUE(DirectoryEntries(out_.Path()).empty());
}

// /dev/fd/N names an open file, not a place in a folder: the file is written
// through, even when its name is gone, and nothing appears beside it.
TEST_F(ReplaceDestination, AnOpenFileNamedThroughDevFdIsWrittenThrough) {
  for (const Operation& op : kOperations) {
    const std::string gone = out_.File("gone");
    const int fd = ::open(gone.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    const std::string dest = "/dev/fd/" + std::to_string(fd);
    const Input in = MakeInput(12, 8);
    // The writer is chosen by extension: a link with the writer's name leads there.
    const std::string link = out_.File(std::string("via") + LowerExt(op.destination));
    ASSERT_EQ(::symlink(dest.c_str(), link.c_str()), 0);
    EXPECT_EQ(RunSave(op, in, link, HandleFor(op, in)), 1) << op.label;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_GT(st.st_size, 100) << op.label << ": nothing reached the open file";
    ::close(fd);
    EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{std::string("via") + LowerExt(op.destination)})
        << op.label;
    std::remove(link.c_str());
  }
}

}  // namespace
}  // namespace velbix::test
