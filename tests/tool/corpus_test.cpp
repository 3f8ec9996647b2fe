// A corpus as users bring it: files whose names lie or say nothing, names that
// meet, folders, lists of files, the JPEG settings of a batch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tool_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

// The line of a JSON report that names `source` ("" when none does).
std::string ReportLine(const std::string& json, const std::string& source) {
  const std::size_t at = json.find("{\"source\": \"" + source + "\"");
  if (at == std::string::npos) return "";
  std::string line = json.substr(at, json.find('\n', at) - at);
  if (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

bool HavePython() { return RunCommand("/usr/bin/python3 -c pass >/dev/null 2>&1") == 0; }

// Whether `text` is JSON that python's parser takes (true when python is missing:
// the callers check the text themselves as well).
bool ParsesAsJson(const std::string& text, const std::string& scratch) {
  if (!HavePython()) return true;
  WriteFile(scratch, std::vector<std::uint8_t>(text.begin(), text.end()));
  return RunCommand("/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
                    Quote(scratch)) == 0;
}

class ToolCorpus : public ToolTest {
 protected:
  // Runs the tool in the folder of the test's files.
  ToolResult RunThere(const std::string& args, const std::string& input = "/dev/null") {
    return Run(args, input, "cd " + Quote(files_.Path()) + " &&");
  }
};

// ---- reading ---------------------------------------------------------------------

// What the tool writes, it reads: ".jpeg" from --to jpeg, and the four-letter
// TIFF name other programs write, in any letter case.
TEST_F(ToolCorpus, ReadsWhatItWrites) {
  const std::string wheel = Gradient("wheel.bmp", 40, 30);
  ASSERT_EQ(RunThere("convert -o out --to jpeg wheel.bmp").status, 0);
  ASSERT_EQ(RunThere("convert wheel.bmp out/UPPER.JPEG").status, 0);
  Put("scan.tiff", ReadFile(Sample("tif_rgb_wheel.tif")));
  Put("SCAN2.TIFF", ReadFile(Sample("tif_palette_stripes.tif")));
  struct Case {
    const char* file;
    const char* format;
  };
  for (const Case& c : {Case{"out/wheel.jpeg", "JPEG"}, Case{"out/UPPER.JPEG", "JPEG"}, Case{"scan.tiff", "TIFF"},
                        Case{"SCAN2.TIFF", "TIFF"}}) {
    SCOPED_TRACE(c.file);
    const ToolResult info = RunThere(std::string("info ") + c.file);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, std::string(c.file) + ": " + c.format + ", ")) << info.out;
    EXPECT_TRUE(info.err.empty()) << info.err;  // read by its name: nothing to tell
    const ToolResult back = RunThere(std::string("convert ") + c.file + " back.bmp");
    EXPECT_EQ(back.status, 0) << back.err;
    const ToolResult dims = RunThere(std::string("dims ") + c.file);
    EXPECT_EQ(dims.out, RunThere("dims back.bmp").out);
  }
}

// A file whose name lies, or says nothing, is read as its content says; -v
// tells so in one line, and --from still decides.
TEST_F(ToolCorpus, TellsAFileByItsContent) {
  Put("photo.jpg", ReadFile(Sample("bmp_rgb24_wheel.bmp")));
  Put("scan", ReadFile(Sample("tif_rgb_wheel.tif")));
  Put("anim.dat", ReadFile(Sample("gif_stripes.gif")));
  Put("pic.rle", ReadFile(Sample("bmp_rle8_stripes.bmp")));
  Put("real.jpg", ReadFile(Sample("jpg_colour_wheel.jpg")));
  Put("text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'});
  Put("drawing.PCX", ReadFile(Sample("wmf_two_shapes.wmf")));
  struct Case {
    std::string args;
    int status;
    std::string format;  // in the info line; "" when it fails
    std::string note;    // the -v line on standard error; "" for none
  } cases[] = {
      {"photo.jpg", 0, "BMP", "photo.jpg: read as BMP by its content (its name says JPEG)"},
      {"scan", 0, "TIFF", "scan: read as TIFF by its content (its name has no extension)"},
      {"anim.dat", 0, "GIF", "anim.dat: read as GIF by its content (its name's '.dat' is no readable format)"},
      {"pic.rle", 0, "BMP", "pic.rle: read as BMP by its content (its name's '.rle' is no readable format)"},
      {"drawing.PCX", 0, "WMF", "drawing.PCX: read as WMF by its content (its name says PCX)"},
      {"real.jpg", 0, "JPEG", ""},
      {"--from bmp photo.jpg", 0, "BMP", ""},           // --from: no guessing, nothing to tell
      {"--from jpg photo.jpg", 1, "", ""},              // --from wins over the content
      {"text.jpg", 1, "", ""},                          // no mark: the name decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolResult r = RunThere("-v info " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(Contains(r.out, ": " + c.format + ", ")) << r.out;
      EXPECT_EQ(r.err, c.note.empty() ? "" : "velbix: " + c.note + "\n");
      // Without -v the same file says nothing.
      EXPECT_TRUE(RunThere("info " + c.args).err.empty());
    } else {
      EXPECT_TRUE(Contains(r.err, "JPEG")) << r.err;
      EXPECT_FALSE(Contains(r.err, "by its content")) << r.err;
    }
  }
  // Converting goes by the content as well, to the same pixels.
  ToolResult r = RunThere("convert photo.jpg out.tga");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MaxDifference(Loaded(files_.File("out.tga")), Loaded(Sample("bmp_rgb24_wheel.bmp"))), 0);
  r = RunThere("-v convert -o batch --to bmp scan anim.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "velbix: scan: read as TIFF by its content")) << r.err;
  EXPECT_TRUE(Exists(files_.File("batch/scan.bmp")));
  EXPECT_TRUE(Exists(files_.File("batch/anim.bmp")));
  // The exports go by the name alone.
  EXPECT_EQ(VXGetDimensions(files_.File("photo.jpg").c_str(), nullptr), -1);
}

// ---- output names ---------------------------------------------------------------

// An output name belongs to the file that is written to it: a missing source
// takes none, the same file named twice is converted once, and two files that
// would be written to one name are named before any work starts.
TEST_F(ToolCorpus, OutputNamesBelongToTheFilesWritten) {
  std::vector<std::uint8_t> broken = MakeGradientBmp(30, 30);
  broken.resize(80);
  Put("wheel.bmp", MakeGradientBmp(20, 10));
  Put("broken/wheel.bmp", broken);
  Put("a/x.bmp", MakeGradientBmp(3, 3));
  Put("a/sub/y.bmp", MakeGradientBmp(4, 4));
  Put("a/notes.txt", {'n', 'o'});
  Put("b/x.bmp", MakeGradientBmp(5, 5));
  Put("c/x.bmp", MakeGradientBmp(6, 6));
  struct Case {
    std::string args;
    int status;
    std::set<std::string> written;  // below od
    std::vector<std::string> says;  // each a whole line of standard error
  } cases[] = {
      {"nosuch/wheel.bmp wheel.bmp", 1, {"wheel.tga"}, {"nosuch/wheel.bmp: No such file or directory"}},
      {"broken/wheel.bmp wheel.bmp", 2, {},
       {"od/wheel.tga: broken/wheel.bmp and wheel.bmp would both be written to it (-r keeps their folders apart)",
        "nothing converted: 1 destination is named for more than one source"}},
      {"a/x.bmp b/x.bmp c/x.bmp", 2, {},
       {"od/x.tga: a/x.bmp, b/x.bmp and c/x.bmp would all be written to it (-r keeps their folders apart)",
        "nothing converted: 1 destination is named for more than one source"}},
      {"wheel.bmp ./wheel.bmp", 0, {"wheel.tga"}, {}},
      {"a b", 1, {},
       {"a: is a folder (-r converts the pictures in it)", "b: is a folder (-r converts the pictures in it)"}},
      {"-r a b", 0, {"a/x.tga", "a/sub/y.tga", "b/x.tga"}, {}},
      {"-r a a/x.bmp ./b/", 0, {"a/x.tga", "a/sub/y.tga", "b/x.tga"}, {}},
      {"-r broken/wheel.bmp wheel.bmp", 1, {"wheel.tga"}, {"broken/wheel.bmp: Bitmap image is not valid"}},
      {"-r " + files_.File("wheel.bmp"), 0, {files_.File("wheel.tga").substr(1)}, {}},
      {"-r ../wheel.bmp", 2, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove_all(files_.File("od"));
    const ToolResult r = RunThere("convert -o od --to tga " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Joined(FilesBelow(files_.File("od"))), Joined(c.written));
    for (const std::string& line : c.says) EXPECT_TRUE(Contains(r.err, "velbix: " + line + "\n")) << r.err;
    EXPECT_FALSE(Contains(r.err, "already")) << r.err;
    if (c.says.empty() && c.status == 0) {
      EXPECT_TRUE(r.err.empty()) << r.err;
    }
  }
  // The tree is the sources' own: each output has its source's picture.
  ASSERT_EQ(RunThere("convert -r -o od --to bmp a b").status, 0);
  EXPECT_EQ(MaxDifference(Loaded(files_.File("od/a/sub/y.bmp")), Loaded(files_.File("a/sub/y.bmp"))), 0);
  EXPECT_EQ(MaxDifference(Loaded(files_.File("od/b/x.bmp")), Loaded(files_.File("b/x.bmp"))), 0);
  // -v names what a folder holds besides pictures.
  const ToolResult v = RunThere("-v convert -r -n -o od --to bmp a");
  EXPECT_TRUE(Contains(v.err, "velbix: a/notes.txt: not a picture, left aside\n")) << v.err;
}

// ---- lists, reports and workers --------------------------------------------------

TEST_F(ToolCorpus, FilesFromListsAndTheJsonReport) {
  Put("in/Ünï café.bmp", MakeGradientBmp(7, 5));
  Put("in/sub dir/two.BMP", MakeGradientBmp(8, 6));
  Put("in/bad.bmp", {'B', 'M', 1, 2});
  const std::string list = files_.File("list.txt");
  const std::string names = "in/Ünï café.bmp\n\nin/sub dir/two.BMP\nin/bad.bmp\nin/gone.bmp";  // no last newline
  WriteFile(list, std::vector<std::uint8_t>(names.begin(), names.end()));

  for (const std::string& how : {std::string("--files-from list.txt"), std::string("--files-from -")}) {
    SCOPED_TRACE(how);
    std::filesystem::remove_all(files_.File("out"));
    const ToolResult r = RunThere("convert -r --json -o out --to tga " + how, list);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ParsesAsJson(r.out, work_.File("report.json"))) << r.out;
    EXPECT_EQ(ReportLine(r.out, "in/Ünï café.bmp"),
              R"({"source": "in/Ünï café.bmp", "destination": "out/in/Ünï café.tga", "result": "converted"})");
    EXPECT_EQ(ReportLine(r.out, "in/sub dir/two.BMP"),
              R"({"source": "in/sub dir/two.BMP", "destination": "out/in/sub dir/two.tga", "result": "converted"})");
    EXPECT_EQ(ReportLine(r.out, "in/bad.bmp"), R"({"source": "in/bad.bmp", "destination": "out/in/bad.tga", )"
                                                R"("result": "failed", "error": "Bitmap image is not valid"})");
    EXPECT_EQ(ReportLine(r.out, "in/gone.bmp"),
              R"({"source": "in/gone.bmp", "destination": "out/in/gone.tga", "result": "failed", )"
              R"("error": "No such file or directory"})");
    EXPECT_EQ(Joined(FilesBelow(files_.File("out"))), Joined({"in/Ünï café.tga", "in/sub dir/two.tga"}));
  }
  // Run again with -n: what is there is skipped, and said so.
  ToolResult r = RunThere("convert -r -n --json -o out --to tga --files-from list.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(ReportLine(r.out, "in/sub dir/two.BMP"), R"("result": "skipped")")) << r.out;
  // An empty list is an empty task.
  WriteFile(files_.File("empty.txt"), {});
  r = RunThere("convert --json -o out --to tga --files-from empty.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  // A single conversion reports too; a list that is not there is a failure.
  r = RunThere("convert --json in/bad.bmp x.tga");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, R"({"source": "in/bad.bmp", "destination": "x.tga", "result": "failed", "error": )"))
      << r.out;
  for (const auto& [args, status] : {std::pair<std::string, int>{"convert -o out --to tga --files-from nolist", 1},
                                     {"convert --files-from list.txt in/bad.bmp x.tga", 2},
                                     {"convert --json in/bad.bmp --to tga -", 2}}) {
    r = RunThere(args);
    EXPECT_EQ(r.status, status) << args << r.err;
  }
}

TEST_F(ToolCorpus, JobsSetsTheNumberOfWorkers) {
  std::string sources;
  for (int i = 0; i < 5; ++i) sources += " " + Quote(Gradient("p" + std::to_string(i) + ".bmp"));
  struct Case {
    std::string jobs;
    int status;
    std::string says;
  } cases[] = {{"-j 3", 0, "5 files, 3 workers\n"},
               {"--jobs=1", 0, "5 files, 1 worker\n"},
               {"-j 64", 0, "5 files, 5 workers\n"},  // never more workers than files
               {"-j 0", 2, "-j takes a number of workers from 1 to 1024, not '0'"},
               {"-j x", 2, "not 'x'"}};
  for (const Case& c : cases) {
    const ToolResult r = Run("convert -v " + c.jobs + " -o " + Quote(files_.File("o")) + " --to bmp" + sources);
    EXPECT_EQ(r.status, c.status) << c.jobs << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.jobs << r.err;
  }
  EXPECT_EQ(Run("convert -j 2 " + Quote(files_.File("p0.bmp")) + " " + Quote(files_.File("x.bmp"))).status, 2);
}

// ---- JPEG settings ----------------------------------------------------------------

// convert takes the JPEG settings of save, and writes what save writes with them.
TEST_F(ToolCorpus, ConvertTakesTheJpegSettingsOfSave) {
  const std::string src = Gradient("in.bmp", 64, 48);
  struct Case {
    std::string options;
    int components;
    bool progressive;
  } cases[] = {{"--quality 44", 3, false},
               {"--grayscale", 1, false},
               {"--grey --progressive", 1, true},
               {"--quality=95 --progressive", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ToolResult r = Run("convert " + c.options + " " + Quote(src) + " " + Quote(files_.File("c.jpg")));
    ASSERT_EQ(r.status, 0) << r.err;
    int components = 0;
    bool progressive = false;
    ASSERT_TRUE(JpegFrame(ReadFile(files_.File("c.jpg")), components, progressive));
    EXPECT_EQ(components, c.components);
    EXPECT_EQ(progressive, c.progressive);
    r = Run("save " + c.options + " " + Quote(src) + " " + Quote(files_.File("s.jpg")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(files_.File("c.jpg")), ReadFile(files_.File("s.jpg")));
    // A batch, to .jpeg, writes the same bytes.
    r = Run("convert " + c.options + " -o " + Quote(files_.File("b")) + " --to jpeg " + Quote(src));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(files_.File("b/in.jpeg")), ReadFile(files_.File("s.jpg")));
  }
  // The quality reaches the file: a lower one writes fewer bytes.
  ASSERT_EQ(Run("convert --quality 10 " + Quote(src) + " " + Quote(files_.File("q10.jpg"))).status, 0);
  ASSERT_EQ(Run("convert --quality 100 " + Quote(src) + " " + Quote(files_.File("q100.jpg"))).status, 0);
  EXPECT_LT(ReadFile(files_.File("q10.jpg")).size(), ReadFile(files_.File("q100.jpg")).size());
  for (const std::string& bad : {"--quality 50 " + Quote(src) + " " + Quote(files_.File("x.tga")),
                                 "--grey -o " + Quote(files_.File("o")) + " --to bmp " + Quote(src),
                                 "--quality 0 " + Quote(src) + " " + Quote(files_.File("x.jpg")),
                                 "--quality 101 " + Quote(src) + " " + Quote(files_.File("x.jpg"))}) {
    const ToolResult r = Run("convert " + bad);
    EXPECT_EQ(r.status, 2) << bad;
  }
  EXPECT_FALSE(Exists(files_.File("x.tga")) || Exists(files_.File("x.jpg")) || Exists(files_.File("o")));
}

}  // namespace
}  // namespace velbix::test
