// The README's table of formats and the manual page's lists of extensions
// say what the format table reads and writes: every readable extension in
// the README row of its format and in the manual page, every writable one in
// the manual page's list of written extensions, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/format_table.h"

namespace velbix {
namespace {

std::string TextOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string Readme() { return TextOf(std::string(VELBIX_SOURCE_DIR) + "/README.md"); }
std::string ManPage() { return TextOf(std::string(VELBIX_SOURCE_DIR) + "/docs/velbix.1"); }

// The extensions ".xyz" (lower case) that `text` names, in order, each once.
std::vector<std::string> ExtensionsIn(const std::string& text) {
  static const std::regex extension(R"((?:^|[\s"`(,])(\.[a-z][a-z0-9]*)\b)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), extension); it != std::sregex_iterator(); ++it) {
    const std::string e = (*it)[1].str();
    if (std::find(found.begin(), found.end(), e) == found.end()) found.push_back(e);
  }
  return found;
}

std::set<std::string> SetOf(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

std::string Joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& e : s) out += (out.empty() ? "" : " ") + e;
  return out;
}

// One row of the README's table: | Format | Extension | Read | Written |.
struct ReadmeRow {
  std::string format, extensions, read, written;
};

// The README's section "## Formats": its table's rows and the text around it.
struct ReadmeFormats {
  std::vector<ReadmeRow> rows;
  std::string prose;
  bool found = false;
};

ReadmeFormats ParseReadme(const std::string& readme) {
  ReadmeFormats out;
  const std::size_t from = readme.find("\n## Formats\n");
  if (from == std::string::npos) return out;
  const std::size_t to = readme.find("\n## ", from + 1);
  std::istringstream section(readme.substr(from, to == std::string::npos ? std::string::npos : to - from));
  bool header = true;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("|", 0) != 0) {
      out.prose += line + "\n";
      continue;
    }
    if (header || line.rfind("|---", 0) == 0) {  // the column titles and the rule under them
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      // A '|' escaped in a cell ("\|") does not end it.
      if (bar > 0 && line[bar - 1] == '\\') continue;
      std::string cell = line.substr(at, bar - at);
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    if (cells.size() != 4) {
      out.rows.push_back({"(a row of " + std::to_string(cells.size()) + " cells: " + line + ")", "", "", ""});
      continue;
    }
    out.rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  out.found = true;
  return out;
}

// What is wrong with the README's section on formats, one line each.
std::vector<std::string> ReadmeProblems(const std::string& readme) {
  std::vector<std::string> problems;
  const ReadmeFormats doc = ParseReadme(readme);
  if (!doc.found) return {"no section \"## Formats\""};
  if (doc.rows.empty()) return {"no table of formats"};

  // The README row of each readable extension; the extensions every row names.
  std::map<std::string, std::size_t> rowOf;
  for (std::size_t i = 0; i < doc.rows.size(); ++i) {
    const std::vector<std::string> listed = ExtensionsIn(doc.rows[i].extensions);
    if (listed.empty()) problems.push_back("the row \"" + doc.rows[i].format + "\" names no extension");
    for (const std::string& e : listed) {
      const TImageFormat* f = FindImageFormat(e);
      if (!f || !f->read)
        problems.push_back("the row \"" + doc.rows[i].format + "\" names " + e + ", which nothing reads");
      else if (!rowOf.emplace(e, i).second)
        problems.push_back(e + " is named in more than one row");
    }
  }

  std::map<std::size_t, TFormatId> formatOfRow;
  for (const TImageFormat& f : ImageFormats()) {
    const std::string e(f.extension);
    if (!f.read) {
      // Accepted by the name check and read by nothing: said beside the table.
      if (f.accepted && !SetOf(ExtensionsIn(doc.prose)).count(e))
        problems.push_back(e + " passes the name check and is read by nothing, which the text does not say");
      continue;
    }
    const auto at = rowOf.find(e);
    if (at == rowOf.end()) {
      problems.push_back(e + " (" + std::string(f.name) + ") is read but in no row");
      continue;
    }
    const auto [kept, fresh] = formatOfRow.emplace(at->second, f.id);
    if (!fresh && kept->second != f.id)
      problems.push_back("the row \"" + doc.rows[at->second].format + "\" mixes formats (" + e + ")");
  }

  // Rows of one format share a README row; its cells match what is written.
  for (const auto& [index, id] : formatOfRow) {
    const ReadmeRow& row = doc.rows[index];
    std::set<std::string> written, all;
    bool alike = true;
    const TImageFormat* first = nullptr;
    for (const TImageFormat& f : ImageFormats()) {
      if (f.id != id || !f.read) continue;
      const std::string e(f.extension);
      if (rowOf.count(e) && rowOf[e] != index)
        problems.push_back(e + " is in another row than the rest of " + std::string(f.name));
      all.insert(e);
      if (f.write || f.writeStandalone) written.insert(e);
      if (first && ((first->write != nullptr) != (f.write != nullptr) ||
                    (first->writeStandalone != nullptr) != (f.writeStandalone != nullptr)))
        alike = false;
      if (!first) first = &f;
    }
    if (row.read.empty())
      problems.push_back("the row \"" + row.format + "\" says nothing about reading");
    const bool never = row.written.find("never") != std::string::npos;
    if (written.empty() != never)
      problems.push_back("the row \"" + row.format + "\" says it is " + (never ? "never written" : "written") +
                         "; the table writes " + (written.empty() ? "none of" : Joined(written)) + " (of " +
                         Joined(all) + ")");
    // Where the rows of a format are not all written alike, the cell names
    // extensions that are written, and only such.
    const std::vector<std::string> named = ExtensionsIn(row.written);
    if (!alike && named.empty())
      problems.push_back("the row \"" + row.format + "\" does not say which of " + Joined(all) + " are written");
    for (const std::string& e : named)
      if (!written.count(e))
        problems.push_back("the row \"" + row.format + "\" says " + e + " is written; the table does not write it");
  }
  return problems;
}

// The extensions of the manual page's sentence "It reads ... files and
// writes ... files." (roff source).
struct ManLists {
  std::vector<std::string> read, written;
  bool found = false;
};

ManLists ParseManPage(const std::string& page) {
  ManLists out;
  const std::size_t reads = page.find("\nIt reads\n");
  if (reads == std::string::npos) return out;
  const std::size_t writes = page.find("\nfiles and writes\n", reads);
  if (writes == std::string::npos) return out;
  const std::size_t end = page.find("\nfiles.\n", writes);
  if (end == std::string::npos) return out;
  out.read = ExtensionsIn(page.substr(reads, writes - reads));
  out.written = ExtensionsIn(page.substr(writes, end - writes));
  out.found = true;
  return out;
}

std::vector<std::string> ManPageProblems(const std::string& page) {
  const ManLists lists = ParseManPage(page);
  if (!lists.found) return {"no sentence \"It reads ... files and writes ... files.\""};
  std::set<std::string> readable, writable;
  for (const TImageFormat& f : ImageFormats()) {
    if (f.read) readable.insert(std::string(f.extension));
    if (f.write) writable.insert(std::string(f.extension));
  }
  std::vector<std::string> problems;
  if (SetOf(lists.read) != readable)
    problems.push_back("reads " + Joined(SetOf(lists.read)) + "; the table reads " + Joined(readable));
  if (SetOf(lists.written) != writable)
    problems.push_back("writes " + Joined(SetOf(lists.written)) + "; the table writes " + Joined(writable));
  return problems;
}

std::string Listed(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += "\n  " + p;
  return out;
}

TEST(FormatDocs, ReadmeTableListsWhatTheFormatTableReadsAndWrites) {
  const std::string readme = Readme();
  ASSERT_FALSE(readme.empty()) << VELBIX_SOURCE_DIR "/README.md";
  const std::vector<std::string> problems = ReadmeProblems(readme);
  EXPECT_TRUE(problems.empty()) << "README.md, ## Formats:" << Listed(problems);
  // The scan sees the table: a row per readable format.
  std::set<TFormatId> readable;
  for (const TImageFormat& f : ImageFormats())
    if (f.read) readable.insert(f.id);
  EXPECT_EQ(ParseReadme(readme).rows.size(), readable.size());
}

TEST(FormatDocs, ManPageListsWhatTheFormatTableReadsAndWrites) {
  const std::string page = ManPage();
  ASSERT_FALSE(page.empty()) << VELBIX_SOURCE_DIR "/docs/velbix.1";
  const std::vector<std::string> problems = ManPageProblems(page);
  EXPECT_TRUE(problems.empty()) << "docs/velbix.1:" << Listed(problems);
  EXPECT_FALSE(ParseManPage(page).read.empty());
  EXPECT_FALSE(ParseManPage(page).written.empty());
}

// The checks find documents that claim too much or too little: each case
// changes one thing in the real text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "the documents no longer hold: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(FormatDocs, WrongDocumentsAreFound) {
  const std::string readme = Readme();
  const std::string page = ManPage();
  ASSERT_TRUE(ReadmeProblems(readme).empty());
  ASSERT_TRUE(ManPageProblems(page).empty());
  struct Case {
    const char* what;
    std::string readme, page;
  };
  for (const Case& c : {
           Case{"an extension nothing reads", Replaced(readme, "| `.gif` |", "| `.gif`, `.png` |"), page},
           Case{"a readable extension left out", Replaced(readme, "`.tif`, `.tiff`", "`.tif`"), page},
           Case{"an extension in another format's row",
                Replaced(Replaced(readme, "`.jpg`, `.jpeg`", "`.jpg`"), "| `.pcx` |", "| `.pcx`, `.jpeg` |"), page},
           Case{"a written format said never to be", Replaced(readme, "| 4-, 8- and 24-bit |", "| never |"), page},
           Case{"a format said to be written that is not", Replaced(readme, "first frame, interlaced, transparency | never",
                                                                    "first frame, interlaced, transparency | 8-bit"),
                page},
           Case{"a written extension that is only read", Replaced(readme, "(to `.tif`)", "(to `.tif` and `.tiff`)"),
                page},
           Case{"the extension read by nothing not said", Replaced(readme, "`.rle` files are accepted", "Files are accepted"),
                page},
           Case{"a readable extension missing from the page", readme, Replaced(page, "\" .gif \", ", "")},
           Case{"a written extension missing from the page", readme,
                Replaced(page, ".BR .bmp \", \" .jpg \", \" .jpeg \", \" .pcx", ".BR .bmp \", \" .jpg \", \" .pcx")},
           Case{"an extension the page claims to write", readme,
                Replaced(page, "\" .tga \" and \" .tif\n", "\" .tga \", \" .gif \" and \" .tif\n")},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadmeProblems(c.readme).empty() && ManPageProblems(c.page).empty());
  }
}

}  // namespace
}  // namespace velbix
