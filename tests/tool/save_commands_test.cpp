// The velbix tool's convert, save and effect commands, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "save_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

// The tool's path comes from the build as VELBIX_TOOL; SetUp skips every test of the suite when no
// program is there.
std::string ToolPath() { return VELBIX_TOOL; }

// One run of the tool: its exit status, which stays -1 until RunCommand sets it, and what it wrote
// on each stream.
struct Result {
  int status = -1;
  std::string out, err;
};

// Reads the whole file and copies its bytes into a string without any decoding.
std::string Text(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadFile(path);
  return {b.begin(), b.end()};
}

// stat succeeds for any kind of entry, directories included; the tests use it to show that a
// refused command left no destination behind.
bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Each test gets two scratch directories: files_ holds the inputs and everything the tool writes,
// work_ holds the captured streams, so the checks on files_ see only the tool's own output.
class SaveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = ToolPath();
    if (!HaveProgram(tool_)) GTEST_SKIP() << "the velbix tool is not built";
  }
  // After every test no entry starting with ~VB may remain among the files, so the tool has to
  // clear its temporary files on failing runs too.
  void TearDown() override { EXPECT_TRUE(FilesStartingWith(files_.Path(), "~VB").empty()); }
  // Runs the tool through the shell with args already quoted, sending both streams to files in
  // work_ and reading them back; each call overwrites the previous capture.
  Result Velbix(const std::string& args) {
    Result r;
    const std::string out = work_.File("stdout"), err = work_.File("stderr");
    r.status = RunCommand(Quote(tool_) + " " + args + " >" + Quote(out) + " 2>" + Quote(err));
    r.out = Text(out);
    r.err = Text(err);
    return r;
  }
  // The default 21 by 9 gives rows of 63 bytes, which a BMP pads to 64, so the padding code of
  // every reader and writer is exercised.
  std::string Gradient(const std::string& name, int w = 21, int h = 9) {
    const std::string path = files_.File(name);
    WriteFile(path, MakeGradientBmp(w, h));
    return path;
  }
  // A file that does not parse records a failure without stopping the test and yields an empty
  // image.
  RgbImage Bmp(const std::string& path) {
    RgbImage img;
    EXPECT_TRUE(ParseBmp24(ReadFile(path), img)) << path;
    return img;
  }

  std::string tool_;
  ScratchDir files_, work_;
};

TEST_F(SaveCommands, EveryCommandExplainsItself) {
  for (const char* command : {"convert", "save", "effect"}) {
    const Result r = Velbix(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0) << command;
    // rfind at position 0 is a prefix test: the help must start with the usage line of that very
    // command.
    EXPECT_EQ(r.out.rfind(std::string("usage: velbix ") + command, 0), 0u) << r.out;
  }
  const Result list = Velbix("--help");
  for (const char* command : {"convert", "save", "effect"}) EXPECT_NE(list.out.find(command), std::string::npos);
}

TEST_F(SaveCommands, ConvertOneFile) {
  const std::string src = Gradient("in.bmp");
  Result r = Velbix("convert " + Quote(src) + " " + Quote(files_.File("out.tga")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The decoded picture is checked only when the external decoder is available; otherwise only the
  // status and the silent stderr are tested.
  if (HavePil()) {
    std::vector<RgbImage> back;
    ASSERT_TRUE(DecodeWithPil({files_.File("out.tga")}, work_.Path(), back));
    EXPECT_EQ(MaxDifference(back[0], Bmp(src)), 0);
  }
  // Nothing to write is an error of the command line, and names the file.
  r = Velbix("convert " + Quote(src) + " " + Quote(files_.File("out.gif")));
  // Status 2 marks a command-line error, told apart from status 1 below for a source that cannot
  // be read.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("out.gif"), std::string::npos) << r.err;
  r = Velbix("convert " + Quote(files_.File("nothere.bmp")) + " " + Quote(files_.File("x.bmp")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothere.bmp"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(files_.File("out.gif")));
  EXPECT_FALSE(FileExists(files_.File("x.bmp")));
}

TEST_F(SaveCommands, ConvertManyInParallelReportsEveryFailureByName) {
  std::vector<std::string> good;
  // A missing source before the file of the same name takes no name from it.
  std::string args = " " + Quote(files_.File("other/pic3.bmp"));
  // Sizes run from 17 by 5 up to 40 by 28, so every output differs and a file written under the
  // wrong name would show.
  for (int i = 0; i < 24; ++i) {
    good.push_back(Gradient("pic" + std::to_string(i) + ".bmp", 17 + i, 5 + i));
    args += " " + Quote(good.back());
  }
  std::vector<std::uint8_t> broken = MakeGradientBmp(30, 30);
  // Cut to 80 bytes, the file is far too short for the 30 by 30 picture its header describes.
  broken.resize(80);
  WriteFile(files_.File("broken.bmp"), broken);
  args += " " + Quote(files_.File("broken.bmp")) + " " + Quote(files_.File("missing.bmp"));
  const std::string outDir = files_.File("out");

  const Result r = Velbix("convert -o " + Quote(outDir) + " --to tga" + args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken.bmp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.bmp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("other/pic3.bmp"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "a progress bar on a file";
  int lines = 0;
  for (char c : r.err) lines += c == '\n';
  // Exactly one line per failure, for other/pic3.bmp, broken.bmp and missing.bmp, and none for the
  // 24 good files.
  EXPECT_EQ(lines, 3) << r.err;

  std::vector<std::string> outs;
  for (int i = 0; i < 24; ++i) outs.push_back(outDir + "/pic" + std::to_string(i) + ".tga");
  // Only the 24 good sources produce outputs; the three failing ones leave nothing in the
  // directory.
  EXPECT_EQ(DirectoryEntries(outDir).size(), 24u);
  if (!HavePil()) return;
  std::vector<RgbImage> back;
  ASSERT_TRUE(DecodeWithPil(outs, work_.Path(), back));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(MaxDifference(back[i], Bmp(good[i])), 0) << outs[i];
}

TEST_F(SaveCommands, ProgressBarOnlyOnATerminal) {
  if (!HaveProgram("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
  const std::string a = Gradient("a.bmp"), b = Gradient("b.bmp");
  const std::string log = work_.File("typescript");
  const std::string command = Quote(tool_) + " convert -o " + Quote(files_.File("o")) + " --to bmp " + Quote(a) +
                              " " + Quote(b);
  // script runs the command on a pseudo-terminal and records everything shown in the log file, so
  // the tool sees a terminal on its standard error.
  ASSERT_EQ(RunCommand("/usr/bin/script -qec " + Quote(command) + " " + Quote(log) + " >/dev/null 2>&1"), 0);
  const std::string shown = Text(log);
  EXPECT_NE(shown.find("] 2/2"), std::string::npos) << shown;
  EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
}

TEST_F(SaveCommands, SaveWritesLikeTheBitmapHandleExport) {
  const std::string src = Gradient("in.bmp");
  Result r = Velbix("save " + Quote(src) + " " + Quote(files_.File("p.jpg")) + " --quality 44 --progressive --grayscale");
  ASSERT_EQ(r.status, 0) << r.err;
  int components = 0;
  bool progressive = false;
  ASSERT_TRUE(JpegFrame(ReadFile(files_.File("p.jpg")), components, progressive));
  EXPECT_EQ(components, 1);
  EXPECT_TRUE(progressive);

  // The same bytes as the export writes for the same picture and settings.
  RgbImage pic = Bmp(src);
  // The flags are grey 1, smooth 0, progressive 1 and quality 44, the same settings the command
  // line gave above.
  ASSERT_EQ(VXSaveDCImageX(files_.File("e.jpg").c_str(), nullptr, MakeHandle24(pic), 1, 0, 1, 44), 1);
  EXPECT_EQ(ReadFile(files_.File("p.jpg")), ReadFile(files_.File("e.jpg")));

  r = Velbix("save " + Quote(src) + " " + Quote(files_.File("p.pcx")));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::uint8_t> pcx = ReadFile(files_.File("p.pcx"));
  // A 128-byte header and a 769-byte palette block (marker and 768 bytes) are the least the file
  // can hold.
  ASSERT_GT(pcx.size(), 128u + 769u);
  EXPECT_EQ(pcx[65], 3);
  EXPECT_EQ(pcx[pcx.size() - 769], 12);  // the palette block follows the marker

  // The tool refuses qualities the library itself takes: the host tests show quality 300 behaving
  // as 44, its low byte.
  for (const char* bad : {"--quality 300", "--quality 0", "--quality x", "--quality", "--smooth"}) {
    r = Velbix("save " + Quote(src) + " " + Quote(files_.File("q.jpg")) + " " + bad);
    EXPECT_EQ(r.status, 2) << bad;
  }
  // A .jpeg destination is a command-line error here, in line with the library's DC export, which
  // has no writer for that name.
  r = Velbix("save " + Quote(src) + " " + Quote(files_.File("q.jpeg")));
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(FileExists(files_.File("q.jpg")));
  EXPECT_FALSE(FileExists(files_.File("q.jpeg")));
}

TEST_F(SaveCommands, EffectsAndTheirArguments) {
  const std::string src = Gradient("in.bmp", 25, 14);
  const RgbImage pic = Bmp(src);
  Result r = Velbix("effect negative " + Quote(src) + " " + Quote(files_.File("n.bmp")));
  ASSERT_EQ(r.status, 0) << r.err;
  const RgbImage neg = Bmp(files_.File("n.bmp"));
  ASSERT_EQ(neg.rgb.size(), pic.rgb.size());
  // The negative is 255 minus each channel, checked byte by byte over the whole picture.
  for (std::size_t i = 0; i < pic.rgb.size(); ++i) ASSERT_EQ(neg.rgb[i], 255 - pic.rgb[i]) << i;

  // Every run starts the random sequence afresh.
  ASSERT_EQ(Velbix("effect spray 6 " + Quote(src) + " " + Quote(files_.File("s1.bmp"))).status, 0);
  ASSERT_EQ(Velbix("effect spray 6 " + Quote(src) + " " + Quote(files_.File("s2.bmp"))).status, 0);
  EXPECT_EQ(ReadFile(files_.File("s1.bmp")), ReadFile(files_.File("s2.bmp")));
  // The spray must also change something, so equal outputs cannot come from two plain copies.
  EXPECT_NE(MaxDifference(Bmp(files_.File("s1.bmp")), pic), 0);

  // The destination's extension chooses the format.
  ASSERT_EQ(Velbix("effect gamma 2 " + Quote(src) + " " + Quote(files_.File("g.tga"))).status, 0);
  const std::vector<std::uint8_t> tga = ReadFile(files_.File("g.tga"));
  ASSERT_GE(tga.size(), 18u);
  // Byte 2 of the TGA header, whose fixed part is 18 bytes long, is 2 for uncompressed true
  // colour.
  EXPECT_EQ(tga[2], 2);

  for (const std::string& bad : {std::string("fisheye 0"), std::string("spray -3"), std::string("spray x"),
                                 std::string("blur"), std::string("gamma")}) {
    r = Velbix("effect " + bad + " " + Quote(src) + " " + Quote(files_.File("bad.bmp")));
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_FALSE(r.err.empty()) << bad;
  }
  // No refused effect may have written its destination.
  EXPECT_FALSE(FileExists(files_.File("bad.bmp")));
}

}  // namespace
}  // namespace velbix::test
