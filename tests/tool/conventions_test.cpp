// The tool's command-line conventions: end of options, standard input and
// output, quiet and verbose, no-clobber, sizes, info, messages, exit codes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tool_test_util.h"
#include "velbix_portable.h"

namespace velbix::test {
namespace {

class ToolConventions : public ToolTest {};

TEST_F(ToolConventions, VersionOfLibraryAndToolIsTheProjectVersion) {
  EXPECT_STREQ(VXGetVersion(), VELBIX_PROJECT_VERSION);
  const ToolResult r = Run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("velbix ") + VELBIX_PROJECT_VERSION + "\n");
  // The exit statuses are documented where users look for them.
  const ToolResult help = Run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* line : {"\n  1 ", "\n  2 ", "130"}) EXPECT_TRUE(Contains(help.out, line)) << line;
}

// Whether `text` holds `option` ("-j", "--json") as a word of its own: not
// inside a longer option or a word ("--json" holds no "-j", "fish-eye" no
// "-eye").
bool HasOption(const std::string& text, const std::string& option) {
  const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
  for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const bool startOk = at == 0 || !part(text[at - 1]);
    const std::size_t end = at + option.size();
    if (startOk && (end == text.size() || !part(text[end]))) return true;
  }
  return false;
}

// The options a help text lists: words starting with '-' or '--' and a letter.
std::vector<std::string> OptionsIn(const std::string& help) {
  std::vector<std::string> options;
  for (std::size_t at = 0; at < help.size(); ++at) {
    if (help[at] != '-' || (at > 0 && (std::isalnum(static_cast<unsigned char>(help[at - 1])) || help[at - 1] == '-')))
      continue;
    std::size_t end = at + (help.compare(at, 2, "--") == 0 ? 2 : 1);
    if (end >= help.size() || !std::islower(static_cast<unsigned char>(help[end]))) continue;
    while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
    const std::string option = help.substr(at, end - at);
    if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
  }
  return options;
}

// The manual page and the README's section on the tool keep up with it: the
// version, and every option, long or short, that a help text lists.
TEST_F(ToolConventions, ManPageAndReadmeCoverEveryOption) {
  std::string page = TextOf(VELBIX_MAN_PAGE);
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(Contains(page, std::string("\"Velbix ") + VELBIX_PROJECT_VERSION + "\"")) << page.substr(0, 80);
  // The page as it reads: roff's minus signs and font changes undone.
  for (const char* roff : {"\\-", "\\fB", "\\fI", "\\fR", "\\fP"}) {
    for (std::size_t at; (at = page.find(roff)) != std::string::npos;)
      page.replace(at, std::string(roff).size(), roff[1] == '-' ? "-" : "");
  }
  const std::string readme = TextOf(std::string(VELBIX_SOURCE_DIR) + "/README.md");
  const std::size_t from = readme.find("\n## The command-line tool");
  ASSERT_NE(from, std::string::npos);
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  for (const char* command : {"", "dims ", "info ", "convert ", "save ", "effect "}) {
    const std::string help = Run(std::string(command) + "--help").out;
    for (const std::string& option : OptionsIn(help)) {
      EXPECT_TRUE(HasOption(page, option)) << "velbix " << command << option << " is not in the manual page";
      EXPECT_TRUE(HasOption(section, option)) << "velbix " << command << option << " is not in the README";
    }
  }
  // The scan finds the options (a help text that changed its layout would
  // otherwise check nothing).
  const std::vector<std::string> found = OptionsIn(Run("convert --help").out + Run("--help").out);
  for (const char* option : {"--quality", "-j", "--files-from", "-h", "--version", "--grey", "-o", "--size"})
    EXPECT_NE(std::find(found.begin(), found.end(), option), found.end()) << option;
  EXPECT_EQ(std::find(found.begin(), found.end(), "-eye"), found.end());
}

TEST_F(ToolConventions, DoubleDashEndsOptionsInEveryCommand) {
  Gradient("-dash.bmp");
  const std::string dir = Quote(files_.Path());
  // Relative names starting with '-': only '--' makes them files.
  const std::string cd = "cd " + dir + " &&";
  ToolResult r = Run("convert -dash.bmp out.tga", "/dev/null", cd);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "'--'")) << r.err;
  EXPECT_FALSE(Exists(files_.File("out.tga")));

  r = Run("convert -- -dash.bmp -out.tga", "/dev/null", cd);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MaxDifference(Loaded(files_.File("-out.tga")), Loaded(files_.File("-dash.bmp"))), 0);

  r = Run("convert -o out --to pcx -- -dash.bmp", "/dev/null", cd);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(files_.File("out/-dash.pcx")));
  r = Run("dims -- -dash.bmp", "/dev/null", cd);
  EXPECT_EQ(r.out, "21 9\n");
  r = Run("info -- -dash.bmp", "/dev/null", cd);
  EXPECT_EQ(r.status, 0) << r.err;
  // A file named like an option after '--' is a file, not a request for help.
  r = Run("info -- --help", "/dev/null", cd);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "--help: No such file")) << r.err;
}

TEST_F(ToolConventions, DashReadsStandardInputAndWritesStandardOutput) {
  const std::string src = Gradient("in.bmp", 33, 17);
  const std::string piped = files_.File("piped.tga");
  // bmp on standard input -> tga on standard output, byte for byte what a
  // file-to-file conversion writes.
  ToolResult r = Run("convert --from bmp - --to tga -", src);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Run("convert " + Quote(src) + " " + Quote(files_.File("direct.tga"))).status, 0);
  EXPECT_EQ(r.out, TextOf(files_.File("direct.tga")));
  WriteFile(piped, std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
  EXPECT_EQ(MaxDifference(Loaded(piped), Loaded(src)), 0);

  r = Run("dims --from BMP -", src);  // any letter case names the format
  EXPECT_EQ(r.out, "33 17\n");
  r = Run("save --from bmp - " + Quote(files_.File("s.jpg")) + " --quality 50", src);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists(files_.File("s.jpg")));
  r = Run("effect negative " + Quote(src) + " - --to bmp");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 2), "BM");

  // Without a format the tool cannot choose a reader or writer.
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {{"convert - x.bmp", "--from"},
               {"convert --from bmp - -", "--to"},
               {"convert --from bmp --to gif - -", "cannot write"},
               {"convert -o out --to bmp --from bmp -", "single conversion"},
               {"dims -", "--from"},
               {"info -", "--from"},
               {"info --json " + Quote(src) + " -", "--from"}};
  for (const Case& c : cases) {
    r = Run(c.args, src, "cd " + Quote(files_.Path()) + " &&");
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
}

TEST_F(ToolConventions, NoClobberLeavesExistingFilesAlone) {
  const std::string a = Gradient("a.bmp", 10, 10), b = Gradient("b.bmp", 12, 12);
  const std::string out = files_.File("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  WriteFile(out + "/a.tga", {'k', 'e', 'e', 'p'});
  ToolResult r = Run("convert -n -o " + Quote(out) + " --to tga " + Quote(a) + " " + Quote(b));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TextOf(out + "/a.tga"), "keep");
  EXPECT_EQ(MaxDifference(Loaded(out + "/b.tga"), Loaded(b)), 0);

  for (const std::string& args : {"convert --no-clobber " + Quote(a) + " " + Quote(out + "/a.tga"),
                                  "save -n " + Quote(a) + " " + Quote(out + "/a.tga"),
                                  "effect -n negative " + Quote(a) + " " + Quote(out + "/a.tga")}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0) << args << r.err;
    EXPECT_EQ(TextOf(out + "/a.tga"), "keep") << args;
  }
  // Without it the file is replaced.
  r = Run("convert " + Quote(a) + " " + Quote(out + "/a.tga"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(MaxDifference(Loaded(out + "/a.tga"), Loaded(a)), 0);
}

// --size WxH fits inside the box, Wx and xH keep the aspect ratio (a side of
// 0 is a side left free), WxH! stretches by the library's rule (0 keeps the
// picture's own side); --zoom scales. Each result has the pixels of the
// export that sizes to the same width and height.
TEST_F(ToolConventions, SizeAndZoomKeepTheAspectRatioUnlessTold) {
  const std::string small = Gradient("g.bmp", 21, 9), odd = Gradient("odd.bmp", 101, 75);
  struct Case {
    std::string source, option;
    int width, height;      // the tool's result
    int exportW, exportH;   // VXLoadImageX's arguments for the same picture (-1: zoom)
    int zoom;
  } cases[] = {
      {small, "--size 42x", 42, 18, 42, 18, 0},      // the height follows the ratio
      {small, "--size x3", 7, 3, 7, 3, 0},
      {small, "--size 10x0", 10, 4, 10, 4, 0},       // 0: the side left free, 9 * 10 / 21 rounded
      {odd, "--size 64x64", 64, 48, 64, 48, 0},      // inside the box: the width reaches it first
      {odd, "--size 200x30", 40, 30, 40, 30, 0},     // the height reaches it first
      {odd, "--size 505x375", 505, 375, 505, 375, 0},  // a box of the same ratio enlarges exactly
      {odd, "--size 50x50!", 50, 50, 50, 50, 0},     // '!': stretched
      {small, "--size 10x0!", 10, 9, 10, 0, 0},      // '!' and 0: the picture's own side
      {small, "--size 0x4!", 21, 4, 0, 4, 0},
      {small, "--size 40X30!", 40, 30, 40, 30, 0},
      {odd, "--zoom 50", 50, 37, -1, -1, 50},        // truncated, not rounded
      {odd, "--zoom 50%", 50, 37, -1, -1, 50},
      {odd, "--zoom=200", 202, 150, -1, -1, 200},
  };
  for (const Case& c : cases) {
    const std::string out = files_.File("sized.bmp");
    const ToolResult r = Run("convert " + c.option + " " + Quote(c.source) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << c.option << r.err;
    const RgbImage got = Loaded(out);
    EXPECT_EQ(got.width, c.width) << c.option;
    EXPECT_EQ(got.height, c.height) << c.option;
    const std::int32_t handle = c.zoom ? VXLoadZoomedImageX(c.source.c_str(), nullptr, c.zoom)
                                       : VXLoadImageX(c.source.c_str(), nullptr, c.exportW, c.exportH);
    ASSERT_GT(handle, 0) << c.option;
    RgbImage expected;
    ASSERT_TRUE(HandlePixels(static_cast<std::uint32_t>(handle), expected));
    VXDeleteBitmap(static_cast<VXHBITMAP>(handle));
    EXPECT_EQ(MaxDifference(got, expected), 0) << c.option;
  }
  // In a batch too.
  const ToolResult batch = Run("convert --size 64x -o " + Quote(files_.File("o")) + " --to bmp " + Quote(odd));
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(Loaded(files_.File("o/odd.bmp")).height, 48);
  for (const char* bad : {"--size 10", "--size -1x3", "--size 10x70000", "--size x", "--size 0x0", "--size 0x0!",
                          "--size 5x5!!", "--zoom 0", "--zoom x", "--zoom 50%%", "--size 5x5 --zoom 50"}) {
    const ToolResult r = Run(std::string("convert ") + bad + " " + Quote(small) + " " + Quote(files_.File("b.bmp")));
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_FALSE(Exists(files_.File("b.bmp"))) << bad;
  }
}

TEST_F(ToolConventions, QuietAndVerbose) {
  const std::string a = Gradient("a.bmp"), b = Gradient("b.bmp");
  const std::string missing = files_.File("missing.bmp");
  const std::string batch = "-o " + Quote(files_.File("o")) + " --to bmp " + Quote(a) + " " + Quote(b) + " ";
  // Not on a terminal: only failures by default.
  ToolResult r = Run("convert " + batch);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  // -v: one line per file and the summary, as an option before or after the command.
  for (const std::string& args : {"-v convert " + batch, "convert -v " + batch}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "a.bmp -> ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "b.bmp -> ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 of 2 files converted, 0 failed")) << r.err;
  }
  // -q: the failure still, nothing else.
  r = Run("convert -q -v " + batch + Quote(missing));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velbix: " + missing + ": No such file or directory\n");

  // A single file says what was done with -v, and nothing without.
  const std::string out = files_.File("one.tga");
  struct Case {
    std::string args, says;
  } cases[] = {
      {"convert " + Quote(a) + " " + Quote(out), a + " -> " + out},
      {"save " + Quote(a) + " " + Quote(out), a + " -> " + out},
      {"effect negative " + Quote(a) + " " + Quote(out), a + " -> " + out},
      {"convert " + Quote(a) + " --to bmp -", a + " -> standard output"},
      {"convert -n " + Quote(a) + " " + Quote(out), out + " exists: skipped"},
      {"save -n " + Quote(a) + " " + Quote(out), out + " exists: skipped"},
  };
  for (const Case& c : cases) {
    r = Run("-v " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.err, "velbix: " + c.says + "\n") << c.args;
    r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_TRUE(r.err.empty()) << c.args << r.err;
  }
}

TEST_F(ToolConventions, MessagesGiveTheRightCauseInEnglish) {
  const std::string src = Gradient("in.bmp");
  const std::string plain = files_.File("plain");
  WriteFile(plain, {'x'});
  std::vector<std::uint8_t> tif = ReadFile(Sample("tif_rgb_wheel.tif"));
  tif.resize(60);  // the directory is cut off
  WriteFile(files_.File("cut.tif"), tif);
  struct Case {
    std::string args, says;
    int status;
  } cases[] = {
      {"convert " + Quote(files_.Path()) + " x.bmp", "is a folder", 1},
      {"convert " + Quote(files_.File("none.bmp")) + " x.bmp", "none.bmp: No such file or directory", 1},
      {"convert " + Quote(src) + " " + Quote(files_.File("nodir/x.bmp")),
       "nodir/x.bmp: folder " + files_.File("nodir") + ": No such file or directory", 1},
      {"convert " + Quote(src) + " " + Quote(plain + "/x.bmp"), plain + " is not a folder", 1},
      {"convert -o " + Quote(plain) + " --to bmp " + Quote(src), plain + ": exists and is not a folder", 1},
      {"convert " + Quote(files_.File("cut.tif")) + " " + Quote(files_.File("x.bmp")), "cut.tif: damaged", 1},
      {"info " + Quote(files_.File("in.xyz")), "none", 1},
      {"convert " + Quote(src) + " " + Quote(files_.File("x.gif")), "cannot write this format", 2},
      {"frobnicate", "unknown command", 2},
  };
  WriteFile(files_.File("in.xyz"), {'x'});
  cases[6].says = "unsupported file format '.xyz'";
  for (const Case& c : cases) {
    const ToolResult r = Run(c.args, "/dev/null", "cd " + Quote(work_.Path()) + " &&");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.args << "\n" << r.err;
    EXPECT_FALSE(Contains(r.err, "Fehler")) << r.err;
    EXPECT_FALSE(Contains(r.err, "temporary")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(Exists(work_.File("x.bmp")));

  // Output lost on the way out is a failure too.
  if (Exists("/dev/full")) {
    const std::string err = work_.File("full.err");
    EXPECT_EQ(RunCommand(Quote(VELBIX_TOOL) + " info " + Quote(src) + " >/dev/full 2>" + Quote(err)), 1);
    EXPECT_TRUE(Contains(TextOf(err), "standard output: No space left on device")) << TextOf(err);
    EXPECT_EQ(RunCommand(Quote(VELBIX_TOOL) + " convert " + Quote(src) + " --to bmp - >/dev/full 2>" + Quote(err)),
              1);
    EXPECT_TRUE(Contains(TextOf(err), "standard output: No space left on device")) << TextOf(err);
  }
}

// A permission failure names the permission, not a missing folder. Root may
// write anywhere, so the tool runs as nobody there.
TEST_F(ToolConventions, PermissionFailureSaysSo) {
  std::string prefix;
  if (::geteuid() == 0) {
    if (!HaveProgram("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  ASSERT_EQ(::chmod(files_.Path().c_str(), 0755), 0);
  const std::string src = Gradient("in.bmp");
  ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
  const std::string locked = files_.File("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  ToolResult r = Run("convert " + Quote(src) + " " + Quote(locked + "/x.bmp"), "/dev/null", prefix);
  if (Contains(r.err, src + ": Permission denied")) GTEST_SKIP() << "the scratch folder is out of reach for nobody";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "cannot write in folder " + locked + ": Permission denied")) << r.err;
  r = Run("convert -o " + Quote(locked + "/sub") + " --to bmp " + Quote(src), "/dev/null", prefix);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Permission denied")) << r.err;
  EXPECT_FALSE(Contains(r.err, "not a folder")) << r.err;
}

// What the file stores, beside what it decodes to.
TEST_F(ToolConventions, InfoReportsTheFilesOwnFacts) {
  struct Case {
    const char* sample;
    std::string json;  // parts of the file's JSON object
  } cases[] = {
      {"gif_stripes.gif",
       R"("format": "GIF", "width": 64, "height": 48, "stored": {"width": 64, "height": 48, "bits_per_pixel": 4, )"
       R"("compression": "LZW", "palette_entries": 16, "frames": 1)"},
      {"gif_two_frames.gif", R"("palette_entries": 16, "frames": 2)"},
      {"bmp_rle8_stripes.bmp", R"("bits_per_pixel": 8, "compression": "RLE8")"},
      {"bmp_pal1_rings.bmp", R"("bits_per_pixel": 1, "compression": "none", "palette_entries": 2,)"},
      {"tga_rle_wheel.tga", R"("bits_per_pixel": 24, "compression": "RLE", "palette_entries": 0,)"},
      {"tga_cmap_stripes.tga", R"("bits_per_pixel": 8, "compression": "none", "palette_entries": 16,)"},
      {"tga_rgb16_xor.tga", R"("bits_per_pixel": 16, "compression": "none")"},
      {"pcx_pal8_stripes.pcx", R"("bits_per_pixel": 8, "compression": "RLE", "palette_entries": 256,)"},
      {"pcx_rgb24_rings.pcx", R"("bits_per_pixel": 24, "compression": "RLE", "palette_entries": 0,)"},
      {"tif_packbits_be_xor.tif", R"("bits_per_pixel": 24, "compression": "PackBits")"},
      {"tif_grey4_rings.tif", R"("bits_per_pixel": 4, "compression": "none")"},
      {"tif_cmyk_wheel.tif", R"("bits_per_pixel": 32, "compression": "none", "palette_entries": 0, "detail": "CMYK")"},
      {"tif_palette_stripes.tif", R"("compression": "none", "palette_entries": 256)"},
      {"jpg_progressive_xor.jpg", R"("bits_per_pixel": 24, "compression": "JPEG progressive")"},
      {"jpg_grey_rings.jpg", R"("bits_per_pixel": 8, "compression": "JPEG baseline")"},
      {"wmf_two_shapes.wmf", R"("bits_per_pixel": 0)"},
  };
  std::string args = "info --json";
  for (const Case& c : cases) args += " " + Quote(Sample(c.sample));
  const ToolResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    // One object per line.
    const std::size_t at = r.out.find("{\"file\": \"" + Sample(c.sample) + "\"");
    ASSERT_NE(at, std::string::npos) << c.sample;
    const std::string object = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(Contains(object, c.json)) << object;
  }
  if (RunCommand("/usr/bin/python3 -c 'pass' >/dev/null 2>&1") == 0) {
    WriteFile(work_.File("info.json"), std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                         "sys.exit(0 if len(d) == " + std::to_string(std::size(cases)) +
                         " and d[0][\"decoded\"][\"bits_per_pixel\"] == 24 else 1)' " + Quote(work_.File("info.json"))),
              0)
        << r.out;
  }

  // The line for people: a 16-colour GIF says so, beside its 24-bit decoding.
  const ToolResult line = Run("info " + Quote(Sample("gif_stripes.gif")));
  EXPECT_EQ(line.out, Sample("gif_stripes.gif") +
                          ": GIF, 64 x 48; file: 4 bits per pixel, LZW, 16 palette entries, 1 frame (87a); "
                          "decoded: 24 bits per pixel, 0 palette entries\n");
  // A name JSON must escape, and a failure that leaves the others in the array.
  const std::string odd = files_.File("a\"b\\c.bmp");
  WriteFile(odd, MakeGradientBmp(3, 2));
  const std::string broken = files_.File("broken.tif");
  WriteFile(broken, {'I', 'I', '*', 0, 200, 0, 0, 0});
  const ToolResult j = Run("info --json " + Quote(odd) + " " + Quote(files_.File("gone.bmp")) + " " + Quote(broken));
  EXPECT_EQ(j.status, 1);
  EXPECT_TRUE(Contains(j.out, R"(a\"b\\c.bmp")")) << j.out;
  EXPECT_TRUE(Contains(j.err, "gone.bmp")) << j.err;
  // The report lists the files that failed too, each with its reason.
  EXPECT_TRUE(Contains(j.out, "{\"file\": \"" + files_.File("gone.bmp") +
                                  "\", \"error\": \"No such file or directory\"}"))
      << j.out;
  EXPECT_TRUE(Contains(j.out, "{\"file\": \"" + broken + "\", \"error\": \"damaged")) << j.out;
}

TEST_F(ToolConventions, WorkersFollowTheCpusTheToolMayUse) {
  if (PinTo(1).empty()) GTEST_SKIP() << "taskset is not installed";
  std::string sources;
  for (int i = 0; i < 4; ++i) sources += " " + Quote(Gradient("p" + std::to_string(i) + ".bmp"));
  const std::string args = "convert -v -o " + Quote(files_.File("o")) + " --to bmp" + sources;
  ToolResult r = Run(args, "/dev/null", PinTo(1));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "4 files, 1 worker\n")) << r.err;
  if (PinTo(2).empty()) return;  // a single CPU for this process
  r = Run(args, "/dev/null", PinTo(2));
  EXPECT_TRUE(Contains(r.err, "4 files, 2 workers\n")) << r.err;
}

}  // namespace
}  // namespace velbix::test
