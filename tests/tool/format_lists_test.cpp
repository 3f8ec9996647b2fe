// The extensions the tool names in its messages and help come from the
// library's format table; what users read stays what they have always read.
#include <gtest/gtest.h>

#include <string>

#include "tool_test_util.h"

namespace velbix::test {
namespace {

// Adds nothing to ToolTest; it only groups these tests under their own name.
class ToolFormatLists : public ToolTest {};

// Each command below is refused, and its whole standard error must be the one expected line.
// Status 2 comes from a refused destination, format or option; status 1 comes from info on a file
// it cannot read.
TEST_F(ToolFormatLists, RefusedFormatsAreAnsweredWithTheListsOfTheTable) {
  const std::string src = Gradient("in.bmp");
  const std::string png = files_.File("in.png");
  // The bytes only need to exist. The expected refusal names the file by its '.png' extension.
  WriteFile(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  // This prefix is never created. Cases append .png, .gif or .jpeg, and the -o case uses it bare
  // as a folder.
  const std::string out = files_.File("out");
  for (const Case& c : {
           // The whole of standard error is compared, trailing newline included. Any reordering of
           // a list or an extra line fails the case.
           Case{"convert " + Quote(src) + " " + Quote(out + ".png"), 2,
                "velbix: " + out + ".png: cannot write this format (writable: .bmp .jpg .jpeg .pcx .tif .tga)\n"},
           Case{"convert -o " + Quote(out) + " --to PNG " + Quote(src), 2,
                "velbix: cannot write '.png' files (writable: .bmp .jpg .jpeg .pcx .tif .tga)\n"},
           Case{"effect negative " + Quote(src) + " " + Quote(out + ".gif"), 2,
                "velbix: " + out + ".gif: cannot write this format (writable: .bmp .jpg .jpeg .pcx .tif .tga)\n"},
           // The bitmap-handle save writes no ".jpeg".
           Case{"save " + Quote(src) + " " + Quote(out + ".jpeg"), 2,
                "velbix: " + out + ".jpeg: cannot write this format (writable here: .bmp .jpg .tga .pcx .tif)\n"},
           Case{"info " + Quote(png), 1,
                "velbix: " + png +
                    ": unsupported file format '.png' (readable: .bmp .jpg .gif .pcx .tga .wmf .pcd .tif .jpeg "
                    ".tiff)\n"},
           Case{"info --from png " + Quote(src), 2,
                "velbix: --from: cannot read '.png' files (readable: .bmp .jpg .gif .pcx .tga .wmf .pcd .tif .jpeg "
                ".tiff)\n"},
       }) {
    SCOPED_TRACE(c.args);
    const ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Checked after every case: a refused command writes nothing, not even the folder named by -o.
    EXPECT_FALSE(Exists(out + ".png") || Exists(out + ".gif") || Exists(out + ".jpeg") || Exists(out));
  }
}

// Each help text must hold its paragraph word for word, including the blank line that ends it.
// Rewrapping the text or changing its writer list breaks the match.
TEST_F(ToolFormatLists, HelpTextsNameTheWritersInTheirParagraphs) {
  struct Case {
    const char* command;
    const char* paragraph;
  };
  for (const Case& c : {
           // convert and effect list six writers including .jpeg, while save lists five and none
           // of them is .jpeg.
           Case{"convert",
                "Converts like VXSaveImageX: the destination's extension chooses the writer\n"
                "(.bmp .jpg .jpeg .pcx .tif .tga). The source is read as its extension says,\n"
                "or as its content says when that carries the mark of another format or the\n"
                "name has no readable extension (-v tells). An existing destination is\n"
                "replaced only by a complete file.\n\n"},
           Case{"save",
                "Reads any readable image, converts it to 24 bits and writes it the way\n"
                "VXSaveDCImageX writes a bitmap handle: DST ending in .bmp, .jpg (with the\n"
                "JPEG options), .tga (24-bit), .pcx (24-bit, three planes) or .tif.\n\n"},
           Case{"effect",
                "Applies the effect of the effect exports to a 24-bit copy of the picture and\n"
                "writes the result in the format DST's extension selects (.bmp .jpg .jpeg .pcx\n"
                ".tif .tga). The spray's random sequence starts afresh in every run, so the\n"
                "same command gives the same picture.\n\n"},
       }) {
    SCOPED_TRACE(c.command);
    const ToolResult r = Run(std::string(c.command) + " --help");
    // --help is not an error.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, c.paragraph)) << r.out;
  }
}

}  // namespace
}  // namespace velbix::test
