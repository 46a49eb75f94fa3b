// The manual page: it renders without a single warning, lists every exit
// status, and its example is what the program really does on the bundled
// measurements. The README's table of exit statuses lists them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

// Lines of a text with LF or CR LF line ends; a last line without an end
// counts too.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

testsupport::ProcessResult RenderPage(const std::string& locale) {
  // A clean environment, so no MANOPT or pager of the user's applies.
  return testsupport::RunProgram(
      {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=" + locale, "MANWIDTH=80", "man",
       "--warnings=w", "-l", "-P", "cat", POWERFIT_MANPAGE},
      {});
}

// The lines of one section of the rendered page, up to the next heading.
std::vector<std::string> Section(const std::vector<std::string>& page, const std::string& name) {
  std::vector<std::string> lines;
  auto it = std::find(page.begin(), page.end(), name);
  if (it == page.end()) return lines;
  for (++it; it != page.end() && (it->empty() || it->front() == ' '); ++it) lines.push_back(*it);
  return lines;
}

std::vector<std::string> RenderedSection(const std::string& name) {
  testsupport::ProcessResult page = RenderPage("C");
  EXPECT_EQ(page.exit_code, 0) << page.err;
  return Section(Lines(page.out), name);
}

// Every non-empty line of text is shown in the section, in the same order.
void ExpectShownInOrder(const std::vector<std::string>& section, const std::string& text,
                        const std::string& what) {
  SCOPED_TRACE(what);
  auto next = section.begin();
  for (const std::string& line : Lines(text)) {
    if (Trimmed(line).empty()) continue;
    next = std::find_if(next, section.end(),
                        [&](const std::string& shown) { return Trimmed(shown) == Trimmed(line); });
    ASSERT_NE(next, section.end()) << "not shown in order: \"" << line << "\"";
    ++next;
  }
}

TEST(ManualPage, RendersWithoutWarnings) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    testsupport::ProcessResult page = RenderPage(locale);
    EXPECT_EQ(page.exit_code, 0);
    EXPECT_EQ(page.err, "");
    EXPECT_NE(page.out.find("POWERFIT(1)"), std::string::npos);
  }
}

// Every status the program can end with: normal end, the file system's
// codes, the text and number codes, arithmetic, the solver's limit, break.
const std::vector<std::string> kExitCodes = {"0",   "2",   "3",   "4",   "5",   "6",
                                             "30",  "101", "106", "150", "152", "160",
                                             "161", "200", "201", "205", "207", "255"};

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(ManualPage, ListsEveryExitStatusOnce) {
  const std::vector<std::string>& codes = kExitCodes;
  std::vector<std::string> tags;
  for (const std::string& line : RenderedSection("EXIT STATUS")) {
    std::string text = Trimmed(line);
    // A tag line is indented as the section, then the code, then blanks.
    if (line.rfind("       ", 0) == 0 && line[7] != ' ' && text.find(' ') != std::string::npos) {
      std::string tag = text.substr(0, text.find(' '));
      if (AllDigits(tag)) tags.push_back(tag);
    }
  }
  EXPECT_EQ(tags, codes);
}

// The first cell of each row of the table under "## Exit status", a cell
// such as "160, 161" giving two codes.
TEST(Readme, ListsEveryExitStatusOnce) {
  const std::vector<std::string> lines =
      Lines(testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/README.md"));
  auto line = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("## Exit status", 0) == 0; });
  ASSERT_NE(line, lines.end());
  std::vector<std::string> codes;
  for (++line; line != lines.end() && line->rfind("## ", 0) != 0; ++line) {
    if (line->rfind("| ", 0) != 0) continue;
    std::string cell = line->substr(2, line->find(" |", 1) - 2);
    for (size_t start = 0; start <= cell.size();) {
      size_t comma = cell.find(',', start);
      if (comma == std::string::npos) comma = cell.size();
      const std::string code = Trimmed(cell.substr(start, comma - start));
      if (AllDigits(code)) codes.push_back(code);
      start = comma + 1;
    }
  }
  EXPECT_EQ(codes, kExitCodes);
}

TEST(ManualPage, ExampleIsWhatARunShows) {
  testsupport::ScratchDir dir;
  std::string input =
      testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/examples/IN.txt");
  dir.Write("IN.txt", input);
  testsupport::RunOptions options;
  options.dir = dir.path();
  testsupport::ProcessResult run = testsupport::RunProgram({POWERFIT_BINARY}, options);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_TRUE(dir.Exists("OUT.txt"));
  ASSERT_TRUE(dir.Exists("WORK.txt"));

  std::vector<std::string> example = RenderedSection("EXAMPLES");
  ASSERT_FALSE(example.empty());
  ExpectShownInOrder(example, input, "IN.txt");
  ExpectShownInOrder(example, run.err, "screen");
  ExpectShownInOrder(example, dir.Read("OUT.txt"), "OUT.txt");
  ExpectShownInOrder(example, dir.Read("WORK.txt"), "WORK.txt");
}

}  // namespace
