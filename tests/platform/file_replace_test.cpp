// Replacing a destination and the round trip's scratch file, by unnamed files
// and, as on a file system without them, by named temporaries: what a folder
// holds while a file is written, and what is left when the writer fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Velbix/pipeline.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "platform/file_replace.h"
#include "test_util.h"

namespace velbix::platform {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Entry names come back sorted, so a test can compare the folder's contents without depending on
// the order the directory lists them in. For example, a name beginning with '~' sorts after
// "pic.bmp".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Only the permission bits are kept (the mask 07777 drops the file-type bits). A failed stat gives
// 0, so a missing file never matches an expected mode such as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs each test with unnamed files allowed and refused.
class FileReplace : public ::testing::TestWithParam<bool> {
 protected:
  // Whether unnamed files are allowed is a single setting shared by all tests. TearDown turns it
  // back on, so a run with the parameter false does not leave the refusal in place for the tests
  // that follow.
  void SetUp() override { AllowUnnamedFiles(GetParam()); }
  void TearDown() override { AllowUnnamedFiles(true); }
  bool Unnamed() const { return GetParam(); }
};

TEST_P(FileReplace, WhileWritingTheFolderHoldsOnlyWhatANamedTemporaryAdds) {
  ScratchDir dir;
  const std::string dest = dir.File("pic.bmp");
  WriteFile(dest, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);
  {
    ReplacementFile file(dest);
    WriteWholeFile(file.Path(), reinterpret_cast<const std::uint8_t*>("new picture"), 11);
    const std::vector<std::string> during = Entries(dir.Path());
    if (Unnamed()) {
      EXPECT_EQ(during, std::vector<std::string>{"pic.bmp"});
    } else {
      // One temporary, beside the destination, private until it takes its place.
      ASSERT_EQ(during.size(), 2u);
      // The expected name is built from the temporary's own middle eight characters. This checks
      // the "~VBX" prefix, the ".TMP" suffix and a total length of 16, without predicting the
      // random part. Because '~' sorts after 'p', the temporary is always the second entry.
      EXPECT_EQ(during[1], "~VBX" + during[1].substr(4, 8) + ".TMP");
      EXPECT_EQ(file.Path(), dir.File(during[1]));
      // While it is named and still being written, the temporary is readable by its owner only.
      EXPECT_EQ(ModeOf(file.Path()), 0600u);
    }
    EXPECT_EQ(ReadFile(dest), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    file.Commit();
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pic.bmp"});
  const std::vector<std::uint8_t> now = ReadFile(dest);
  EXPECT_EQ(std::string(now.begin(), now.end()), "new picture");
  // Commit carries the old destination's mode 0640 over to the file that replaces it.
  EXPECT_EQ(ModeOf(dest), 0640u);
}

TEST_P(FileReplace, WithoutCommitNothingIsLeftAndTheOldFileStays) {
  ScratchDir dir;
  const std::string dest = dir.File("pic.tif");
  WriteFile(dest, {'o', 'l', 'd'});
  const std::string fresh = dir.File("fresh.tif");
  // Each ReplacementFile is destroyed at the end of its iteration without a Commit. One of them
  // stands in for an existing file and one for a file that did not exist yet.
  for (const std::string& name : {dest, fresh}) {
    ReplacementFile file(name);
    WriteWholeFile(file.Path(), reinterpret_cast<const std::uint8_t*>("half"), 4);
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pic.tif"});
  EXPECT_EQ(ReadFile(dest), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_P(FileReplace, ANewFileGetsTheUmaskModeAndALinkKeepsPointing) {
  ScratchDir dir;
  // A umask of 027 takes away group write and every bit for others, so a file created with 0666
  // ends up as 0640. The umask is restored before the checks so that later tests do not inherit
  // it.
  const mode_t previous = ::umask(027);
  {
    ReplacementFile file(dir.File("new.pcx"));
    WriteWholeFile(file.Path(), reinterpret_cast<const std::uint8_t*>("x"), 1);
    file.Commit();
  }
  ::umask(previous);
  EXPECT_EQ(ModeOf(dir.File("new.pcx")), 0640u);

  // The link target is relative to the folder. Replacing through the link has to write new.pcx and
  // keep link.pcx a link, which lstat then checks.
  ASSERT_EQ(::symlink("new.pcx", dir.File("link.pcx").c_str()), 0);
  {
    ReplacementFile file(dir.File("link.pcx"));
    WriteWholeFile(file.Path(), reinterpret_cast<const std::uint8_t*>("yz"), 2);
    file.Commit();
  }
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("link.pcx").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir.File("new.pcx")), (std::vector<std::uint8_t>{'y', 'z'}));
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"link.pcx", "new.pcx"}));
}

TEST_P(FileReplace, RefusesAFolderAndAMissingFolderBeforeWritingAnything) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.File("taken.bmp").c_str(), 0755), 0);
  // The empty name is one of the cases. Each construction has to throw before anything is created,
  // so only the folder taken.bmp remains.
  for (const std::string& name : {dir.File("taken.bmp"), dir.File("missing/x.bmp"), std::string()}) {
    EXPECT_THROW(ReplacementFile file(name), EInOutError) << name;
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"taken.bmp"});
}

TEST_P(FileReplace, TheRoundTripScratchFileIsUnnamedWhereItCanBe) {
  ScratchDir temp;
  // TMPDIR points at a scratch folder, so the test can look at what ScratchFile leaves there. It
  // is unset again at the end.
  setenv("TMPDIR", temp.Path().c_str(), 1);
  {
    ScratchFile scratch;
    WriteWholeFile(scratch.Path(), reinterpret_cast<const std::uint8_t*>("BM"), 2);
    EXPECT_EQ(ReadFile(scratch.Path()), (std::vector<std::uint8_t>{'B', 'M'}));
    const std::vector<std::string> during = Entries(temp.Path());
    if (Unnamed()) {
      EXPECT_TRUE(during.empty());
    } else {
      ASSERT_EQ(during.size(), 1u);
      EXPECT_EQ(during[0].substr(0, 3), "~VB");
    }
  }
  EXPECT_TRUE(Entries(temp.Path()).empty());
  unsetenv("TMPDIR");
}

// The parameter names the instances "Unnamed" and "Named" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Files, FileReplace, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace velbix::platform
