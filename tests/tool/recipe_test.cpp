// The README's recipe for converting a corpus on many machines, run as the
// README gives it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tool_test_util.h"

namespace velbix::test {
namespace {

class ToolRecipe : public ToolTest {};

// The README's recipe for a corpus too big for one machine, run as written
// with GNU parallel on two slots of this machine: every picture converted into
// its tree, the broken one failing its task alone, and a second run after the
// repair converting it and skipping the rest.
TEST_F(ToolRecipe, ManyMachinesRecipeRunsAsTheReadmeSays) {
  if (!HaveProgram("/usr/bin/parallel"))
    GTEST_SKIP() << "GNU parallel is not installed (scripts/setup-debian.sh --all installs it)";
  const std::string readme = TextOf(std::string(VELBIX_SOURCE_DIR) + "/README.md");
  const std::size_t marker = readme.find("<!-- recipe: many machines");
  ASSERT_NE(marker, std::string::npos);
  const std::size_t start = readme.find("```sh\n", marker) + 6;
  const std::string recipe = readme.substr(start, readme.find("```", start) - start);
  WriteFile(work_.File("recipe.sh"), std::vector<std::uint8_t>(recipe.begin(), recipe.end()));

  Put("photos/2019/a.jpg", ReadFile(Sample("jpg_colour_wheel.jpg")));
  Put("photos/2019/Ünï café.JPG", ReadFile(Sample("jpg_grey_rings.jpg")));
  Put("photos/2020/a.gif", ReadFile(Sample("gif_stripes.gif")));
  Put("photos/scans 1/page 1.tiff", ReadFile(Sample("tif_rgb_wheel.tif")));
  Put("photos/misnamed.jpg", ReadFile(Sample("bmp_rgb24_wheel.bmp")));
  Put("photos/notes.txt", {'n', 'o', '\n'});
  std::vector<std::uint8_t> broken = ReadFile(Sample("jpg_colour_wheel.jpg"));
  broken.resize(300);
  Put("photos/broken.jpg", broken);

  const std::string folder = VELBIX_TOOL;
  const std::string run = "cd " + Quote(files_.Path()) + " && HOSTS=2/: OUT=out PATH=" +
                          Quote(folder.substr(0, folder.rfind('/'))) + ":\"$PATH\" /bin/bash " +
                          Quote(work_.File("recipe.sh")) + " >/dev/null 2>" + Quote(work_.File("recipe.err"));
  // One task fails in the first run and again when resumed: parallel counts it.
  EXPECT_EQ(RunCommand(run), 1) << TextOf(work_.File("recipe.err"));
  const std::set<std::string> good = {"photos/2019/a.jpg", "photos/2019/Ünï café.jpg", "photos/2020/a.jpg",
                                      "photos/scans 1/page 1.jpg", "photos/misnamed.jpg"};
  EXPECT_EQ(Joined(FilesBelow(files_.File("out"))), Joined(good));
  EXPECT_EQ(Loaded(files_.File("out/photos/scans 1/page 1.jpg")).width, Loaded(Sample("tif_rgb_wheel.tif")).width);

  // The task of the broken file: failed in both runs, its report names it;
  // every other task ran once and succeeded.
  std::string failedTask;
  for (const std::string& name : DirectoryEntries(files_.Path())) {
    if (name.size() != 13 || name.rfind("task.", 0) != 0 || name.substr(8) != ".json") continue;
    const std::string report = TextOf(files_.File(name));
    if (Contains(report, R"("source": "photos/broken.jpg")")) {
      failedTask = name.substr(0, 8);
      EXPECT_TRUE(Contains(report, R"("result": "failed")")) << report;
    } else {
      EXPECT_FALSE(Contains(report, R"("failed")")) << name << report;
    }
  }
  ASSERT_FALSE(failedTask.empty());
  std::size_t lists = 0;
  for (const std::string& name : DirectoryEntries(files_.Path()))
    lists += name.size() == 8 && name.rfind("task.", 0) == 0 ? 1 : 0;
  const std::string log = TextOf(files_.File("tasks.log"));
  std::size_t failedRuns = 0, okRuns = 0;
  for (std::size_t at = log.find('\n'); at != std::string::npos && at + 1 < log.size(); at = log.find('\n', at + 1)) {
    const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
    std::vector<std::string> fields;  // Seq Host Starttime JobRuntime Send Receive Exitval Signal Command
    for (std::size_t f = 0, tab; f <= line.size(); f = tab + 1) {
      tab = line.find('\t', f);
      if (tab == std::string::npos) tab = line.size();
      fields.push_back(line.substr(f, tab - f));
    }
    ASSERT_GE(fields.size(), 9u) << line;
    const bool failing = Contains(fields[8], "--files-from " + failedTask + " ");
    EXPECT_EQ(fields[6], failing ? "1" : "0") << line;
    (failing ? failedRuns : okRuns) += 1;
  }
  EXPECT_EQ(failedRuns, 2u) << log;      // the first run and the resumed one
  EXPECT_EQ(okRuns, lists - 1) << log;  // the other lists, once each

  // Repaired, the whole recipe again: that file is converted, the others skipped.
  Put("photos/broken.jpg", ReadFile(Sample("jpg_444_rings.jpg")));
  EXPECT_EQ(RunCommand(run), 0) << TextOf(work_.File("recipe.err"));
  EXPECT_TRUE(Exists(files_.File("out/photos/broken.jpg")));
  EXPECT_TRUE(Contains(TextOf(files_.File(failedTask + ".json")), R"("result": "converted")"));
  std::string reports;
  for (const std::string& name : DirectoryEntries(files_.Path()))
    if (name.size() == 13 && name.rfind("task.", 0) == 0 && name.rfind(failedTask, 0) != 0)
      reports += TextOf(files_.File(name));
  EXPECT_FALSE(Contains(reports, R"("converted")")) << reports;
  EXPECT_TRUE(Contains(reports, R"("skipped")")) << reports;
}

}  // namespace
}  // namespace velbix::test
