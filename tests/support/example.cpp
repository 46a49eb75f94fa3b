/*
 * Builds the screen text expected of a run: the table of inputs, then the coefficients and the fit
 * error, with CR LF line ends. Each builder adds a piece to a more general one: the example's y
 * texts go through Table, which makes the x texts, to TableOf, and the report is appended last.
 * ScreenLines goes the other way, cutting a screen text into lines for comparison.
 */
#include "tests/support/example.h"

namespace testsupport {

std::string TableOf(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  std::string table = "VHOD\r\n\r\n    x                 y \r\n\r\n";
  // The length of x sets the rows, so y needs at least as many entries.
  for (size_t i = 0; i < x.size(); ++i) table += x[i] + "            " + y[i] + "\r\n";
  return table + "\r\n";
}

std::string Table(const std::vector<std::string>& y) {
  std::vector<std::string> x;
  for (int i = 1; i <= 12; ++i) {
    const std::string text = std::to_string(i) + ".0";
    x.push_back(std::string(6 - text.size(), ' ') + text);
  }
  return TableOf(x, y);
}

std::string ExampleTable() {
  return Table({"   2.90", "  12.30", "  26.80", "  48.50", "  74.10", " 108.90", " 146.20",
                " 193.00", " 242.10", " 301.70", " 362.50", " 433.00"});
}

std::string Report(const std::string& a, const std::string& b, const std::string& e) {
  return "\r\na=" + a + "\r\n\r\nb=" + b + "\r\n\r\n\r\nPogreshnost:\r\n\r\ne=" + e + "\r\n";
}

std::string ExampleScreen() {
  return ExampleTable() + Report("  2.968", "  2.006", " 9.4401903341E-01");
}

std::vector<std::string> ScreenLines(const std::string& screen) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < screen.size();) {
    size_t end = screen.find("\r\n", start);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(start, end - start);
    // On a line of blanks only, the search gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

}  // namespace testsupport
