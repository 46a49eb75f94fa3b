// The manual page: it renders without a single warning, shows the project's
// version, lists every exit status, and its example is what the program
// really does on the bundled measurements. The README: its table of exit
// statuses, its links, and its converter of two-column data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/example.h"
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

std::vector<std::string> ReadmeLines() {
  return Lines(testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/README.md"));
}

// The lines of a README section, from its heading to the next one.
std::vector<std::string> ReadmeSection(const std::string& heading) {
  const std::vector<std::string> lines = ReadmeLines();
  auto line = std::find(lines.begin(), lines.end(), heading);
  std::vector<std::string> section;
  if (line == lines.end()) return section;
  for (++line; line != lines.end() && line->rfind("## ", 0) != 0; ++line) section.push_back(*line);
  return section;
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

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each tag of EXIT STATUS is a code of the program's table, in its order,
// and the text after it begins with the table's meaning.
TEST(ManualPage, ListsEveryExitStatusOnce) {
  std::vector<std::string> codes, texts;
  const std::vector<std::string> section = RenderedSection("EXIT STATUS");
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string& line = section[i];
    // A tag line is indented as the section, then the code, then its text.
    if (line.rfind("       ", 0) != 0 || line.size() < 8 || line[7] == ' ') continue;
    const std::string text = Trimmed(line);
    const std::string tag = text.substr(0, text.find(' '));
    if (!AllDigits(tag)) continue;
    codes.push_back(tag);
    // Justified text: one blank between words.
    std::string words;
    for (char c : Trimmed(text.substr(tag.size()))) {
      if (c != ' ' || words.empty() || words.back() != ' ') words += c;
    }
    texts.push_back(words);
  }
  ASSERT_EQ(codes.size(), std::size(platform::kExitCodes));
  for (size_t i = 0; i < codes.size(); ++i) {
    const platform::ExitCode& expected = platform::kExitCodes[i];
    EXPECT_EQ(codes[i], std::to_string(expected.code));
    EXPECT_EQ(texts[i].rfind(expected.meaning, 0), 0u)
        << codes[i] << ": \"" << texts[i] << "\" does not begin with \"" << expected.meaning
        << "\"";
  }
}
// The rows of the table under "## Exit status" are the program's table.
TEST(Readme, ListsEveryExitStatusOnce) {
  std::vector<std::string> rows;
  for (const std::string& line : ReadmeSection("## Exit status")) {
    if (line.rfind("| ", 0) == 0 && AllDigits(line.substr(2, line.find(' ', 2) - 2))) {
      rows.push_back(line);
    }
  }
  std::vector<std::string> expected;
  for (const platform::ExitCode& c : platform::kExitCodes) {
    expected.push_back("| " + std::to_string(c.code) + " | " + c.meaning + " |");
  }
  EXPECT_EQ(rows, expected);
}
// The screen is drawn with a bar at its left edge, so that man-db, which
// squeezes runs of blank lines, keeps the screen's empty lines.
std::vector<std::string> ScreenInSection(const std::vector<std::string>& section) {
  std::vector<std::string> screen;
  for (const std::string& line : section) {
    const std::string text = Trimmed(line);
    if (!text.empty() && text.front() == '|') screen.push_back(text.substr(1));
  }
  return screen;
}

TEST(ManualPage, ExampleIsWhatARunShows) {
  testsupport::ScratchDir dir;
  const std::string input =
      testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/examples/IN.txt");
  EXPECT_EQ(input, testsupport::kExampleIn);
  dir.Write("IN.txt", input);
  testsupport::ProcessResult run = testsupport::RunPowerfitIn(dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_TRUE(dir.Exists("OUT.txt"));
  ASSERT_TRUE(dir.Exists("WORK.txt"));

  std::vector<std::string> example = RenderedSection("EXAMPLES");
  ASSERT_FALSE(example.empty());
  ExpectShownInOrder(example, input, "IN.txt");
  EXPECT_EQ(ScreenInSection(example), testsupport::ScreenLines(run.err));
  ExpectShownInOrder(example, dir.Read("OUT.txt"), "OUT.txt");
  ExpectShownInOrder(example, dir.Read("WORK.txt"), "WORK.txt");
}

TEST(ManualPage, ShowsTheProjectVersion) {
  const std::vector<std::string> page = Lines(RenderPage("C").out);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.back().substr(0, page.back().find("  ")), "powerfit " POWERFIT_VERSION);
}

// Every relative link of the README leads to a file of the tree.
TEST(Readme, LinksLeadToFiles) {
  int links = 0;
  for (const std::string& line : ReadmeLines()) {
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      const std::string target = line.substr(at + 2, line.find(')', at) - at - 2);
      if (target.find("://") != std::string::npos) continue;
      ++links;
      EXPECT_NO_THROW(testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/" + target))
          << target;
    }
  }
  EXPECT_GT(links, 0);
}

// The one-line converter of "Your own data", run by the shell on pairs in
// two columns: it writes the two-line layout with CR LF line ends, and the
// program reads the example's points from it. Not twelve pairs, or a line
// that is not one pair, is refused with status 1 and no "IN.txt".
TEST(Readme, ConverterTurnsTwoColumnsIntoTheTwoLineLayout) {
  std::string command;
  for (const std::string& line : ReadmeSection("## Your own data")) {
    if (line.rfind("awk ", 0) == 0) command = line;
  }
  ASSERT_NE(command, "") << "no awk command under \"## Your own data\"";
  const char* x[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"};
  const char* y[] = {"2.9",   "12.3",  "26.8",  "48.5",  "74.1",  "108.9", "146.2",
                     "193.0", "242.1", "301.7", "362.5", "433.0", "500.0"};
  // The first n pairs; the pair at index broken (if any) gives its x alone.
  auto pairs = [&](int n, const std::string& separator, const std::string& line_end,
                   int broken = -1) {
    std::string points;
    for (int i = 0; i < n; ++i) {
      points += x[i];
      if (i != broken) points += separator + y[i];
      points += line_end;
    }
    return points;
  };
  struct Case {
    const char* what;
    std::string points;
    const char* err;  // nullptr: converted
  };
  for (const Case& c :
       {Case{"blanks, LF", pairs(12, " ", "\n"), nullptr},
        Case{"tabs, CR LF and an empty line", "\r\n" + pairs(12, "\t", "\r\n"), nullptr},
        Case{"eleven pairs", pairs(11, " ", "\n"), "11 points, not 12\n"},
        Case{"thirteen pairs", pairs(13, " ", "\r\n"), "13 points, not 12\n"},
        Case{"an x alone on line 5", pairs(12, " ", "\n", 4), "line 5: not one x y pair\n"},
        Case{"three numbers on line 12", pairs(11, " ", "\n") + "12 433.0 7\n",
             "line 12: not one x y pair\n"},
        Case{"no pair at all", "\n", "0 points, not 12\n"}}) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchDir dir;
    dir.Write("points.txt", c.points);
    testsupport::RunOptions options;
    options.dir = dir.path();
    const testsupport::ProcessResult converted =
        testsupport::RunProgram({"/bin/sh", "-c", command}, options);
    if (c.err != nullptr) {
      EXPECT_EQ(converted.exit_code, 1);
      EXPECT_EQ(converted.err, c.err);
      EXPECT_FALSE(dir.Exists("IN.txt"));
      continue;
    }
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(dir.Read("IN.txt"), testsupport::kExampleIn);
    const testsupport::ProcessResult run = testsupport::RunPowerfitIn(dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(dir.Read("WORK.txt"), testsupport::kExampleWork);
  }
}

}  // namespace
