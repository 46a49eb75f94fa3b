// The bundled example: its measurement file, the files and the screen a run
// on it leaves, and the pieces of the screen report for other inputs.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

inline const std::string kExampleIn =
    "1 2 3 4 5 6 7 8 9 10 11 12\r\n"
    "2.9 12.3 26.8 48.5 74.1 108.9 146.2 193.0 242.1 301.7 362.5 433.0\r\n";

inline const std::string kExampleOut =
    "2\r\n"
    " 3.9574906605E+01  1.9987214496E+01 -1.0113424726E+02\r\n"
    " 1.9987214496E+01 12 -5.3150333196E+01";

inline const std::string kExampleWork = " 2.0061475171E+00\r\n 1.0877527051E+00\r\n";

// The input table for the given x texts (6 wide) and y texts (7 wide).
std::string TableOf(const std::vector<std::string>& x, const std::vector<std::string>& y);

// The input table for x = 1 ... 12 and the given y texts.
std::string Table(const std::vector<std::string>& y);

std::string ExampleTable();

// The lines after the table: the coefficients and the fit error.
std::string Report(const std::string& a, const std::string& b, const std::string& e);

// Everything the example run writes to the screen before the final input.
std::string ExampleScreen();

// The lines of a screen text with CR LF line ends, trailing blanks dropped.
std::vector<std::string> ScreenLines(const std::string& screen);

}  // namespace testsupport
