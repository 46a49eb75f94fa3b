// Whole runs of the built program, without a controlling terminal: the
// screen arrives on standard error, the failure message on standard output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "fit/places.h"
#include "solver/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testsupport;

ProcessResult RunIn(const ScratchDir& dir, const std::string& input = {}) {
  RunOptions options;
  options.input = input;
  return testsupport::RunPowerfitIn(dir.path(), options);
}

TEST(EndToEnd, CompleteRunOfTheExample) {
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  ProcessResult r = RunIn(dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, testsupport::ExampleScreen());
  EXPECT_EQ(dir.Read("OUT.txt"), kExampleOut);
  EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
}

TEST(EndToEnd, ExactPowerLawLeavesOnlyTheTextRoundingError) {
  ScratchDir dir;
  std::string xs, ys;
  for (int x = 1; x <= 12; ++x) {
    xs += std::to_string(x) + (x < 12 ? " " : "\r\n");
    ys += std::to_string(3 * x * x) + (x < 12 ? " " : "\r\n");
  }
  dir.Write("IN.txt", xs + ys);
  ProcessResult r = RunIn(dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("WORK.txt"), " 2.0000000000E+00\r\n 1.0986122886E+00\r\n");
  EXPECT_NE(r.err.find(Report("  3.000", "  2.000", " 1.2489461932E-08")), std::string::npos)
      << r.err;
}

// Layouts that read the same twelve points as the example.
TEST(EndToEnd, LayoutsThatReadTheSamePoints) {
  const std::string layouts[] = {
      // a thirteenth number on the first line is skipped with the rest of it
      "1 2 3 4 5 6 7 8 9 10 11 12 13\r\n"
      "2.9 12.3 26.8 48.5 74.1 108.9 146.2 193.0 242.1 301.7 362.5 433.0\r\n",
      // x values over two lines, y values on a third, a lone CR as a line end
      "1 2 3 4 5 6\r\n7 8 9 10 11 12\r"
      "2.9 12.3 26.8 48.5 74.1 108.9\t146.2 193.0 242.1 301.7 362.5 433.0",
      // anything after the twelfth y is ignored
      kExampleIn + "garbage 1e999\r\n",
  };
  for (const std::string& input : layouts) {
    ScratchDir dir;
    dir.Write("IN.txt", input);
    ProcessResult r = RunIn(dir);
    EXPECT_EQ(r.exit_code, 0) << input;
    EXPECT_EQ(dir.Read("OUT.txt"), kExampleOut) << input;
    EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork) << input;
  }
}

TEST(EndToEnd, UpperCaseFileNameIsFound) {
  ScratchDir dir;
  dir.Write("IN.TXT", kExampleIn);
  ProcessResult r = RunIn(dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
}

TEST(EndToEnd, MissingInputFileStopsWithTwoAndCreatesNothing) {
  ScratchDir dir;
  ProcessResult r = RunIn(dir);
  ExpectFailure(r, 2, fit::places::kOpenMeasurements);
  EXPECT_EQ(r.err, "");  // the screen was only cleared
  EXPECT_FALSE(dir.Exists("IN.txt"));
  EXPECT_FALSE(dir.Exists("OUT.txt"));
  EXPECT_FALSE(dir.Exists("WORK.txt"));
}

TEST(EndToEnd, ZeroXStopsBeforeTheSystemFileIsTouched) {
  ScratchDir dir;
  dir.Write("IN.txt", "0 2 3 4 5 6 7 8 9 10 11 12\r\n1 1 1 1 1 1 1 1 1 1 1 1\r\n");
  dir.Write("OUT.txt", "earlier run");
  ProcessResult r = RunIn(dir);
  ExpectFailure(r, 207, fit::places::kLnX);
  EXPECT_EQ(dir.Read("OUT.txt"), "earlier run");
  EXPECT_EQ(r.err.rfind("VHOD\r\n", 0), 0u);  // the table was shown first
  EXPECT_NE(r.err.find("   0.0               1.00\r\n"), std::string::npos);
}

TEST(EndToEnd, AllXEqualOneStopsInTheSolver) {
  ScratchDir dir;
  dir.Write("IN.txt", "1 1 1 1 1 1 1 1 1 1 1 1\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n");
  dir.Write("WORK.txt", "earlier run");
  ProcessResult r = RunIn(dir);
  ExpectFailure(r, 200, solver::places::kDivideByPivot);
  EXPECT_EQ(dir.Read("WORK.txt"), "earlier run");
  const std::string out = dir.Read("OUT.txt");
  EXPECT_EQ(out.rfind("2\r\n 0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\r\n"
                      " 0.0000000000E+00 12 -",
                      0),
            0u)
      << out;
}

TEST(EndToEnd, LineFeedOnlyLineEndsReadEveryYAsZero) {
  ScratchDir dir;
  std::string input = kExampleIn;
  for (size_t at; (at = input.find('\r')) != std::string::npos;) input.erase(at, 1);
  dir.Write("IN.txt", input);
  ProcessResult r = RunIn(dir);
  ExpectFailure(r, 207, fit::places::kLnY);
  EXPECT_NE(r.err.find("   1.0               0.00\r\n"), std::string::npos) << r.err;
}

TEST(EndToEnd, MalformedTokenStopsWith106) {
  ScratchDir dir;
  dir.Write("IN.txt", "1 2 3 4 5 6 7 8 9 10 1,1 12\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n");
  ProcessResult r = RunIn(dir);
  ExpectFailure(r, 106, fit::places::kReadX);
  EXPECT_EQ(r.err, "");  // the table comes only after the whole file was read
}

// "x y" texts of twelve points.
std::string Points(const std::function<std::string(int)>& x,
                   const std::function<std::string(int)>& y) {
  std::string xs, ys;
  for (int i = 1; i <= 12; ++i) {
    xs += x(i) + (i < 12 ? " " : "\r\n");
    ys += y(i) + (i < 12 ? " " : "\r\n");
  }
  return xs + ys;
}

std::string Scientific(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6E", value);
  return text;
}

// Each input stops at the place the manual page names for it.
TEST(EndToEnd, EachFaultOfTheDataStopsAtItsDocumentedPlace) {
  const auto index = [](int i) { return std::to_string(i); };
  struct Case {
    const char* what;
    std::string input;
    int code;
    numtext::CallSite place;
  };
  const Case cases[] = {
      {"a y value that is not a number",
       "1 2 3 4 5 6 7 8 9 10 11 12\r\n1 2 3 4 5 6 7 8 9 x 11 12\r\n", 106, fit::places::kReadY},
      {"a value beyond the range of the reals", "1 2 3 4 5 6 7 8 9 10 11 2E38\r\n", 106,
       fit::places::kReadX},
      {"a negative y", "1 2 3 4 5 6 7 8 9 10 11 12\r\n1 2 3 4 -5 6 7 8 9 10 11 12\r\n", 207,
       fit::places::kLnY},
      {"fewer than twelve x values", "1 2 3 4 5 6 7 8 9 10 11\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n",
       207, fit::places::kLnY},
      {"all 24 numbers on one line",
       "1 2 3 4 5 6 7 8 9 10 11 12 2.9 12.3 26.8 48.5 74.1 108.9 146.2 193.0 242.1 301.7 362.5 "
       "433.0\r\n",
       207, fit::places::kLnY},
      // y = e^-100 x^40 for x = 10 ... 21: ln a = -100 is beyond the exponential.
      {"a factor a below the range",
       Points([](int i) { return std::to_string(9 + i); },
              [](int i) { return Scientific(std::exp(-100.0) * std::pow(9.0 + i, 40)); }),
       205, fit::places::kExpLnA},
      // y = 1E-38 x^40: a is in range, but 12^40 is not.
      {"a fitted value beyond the range",
       Points(index, [](int i) { return Scientific(1e-38 * std::pow(i, 40)); }), 205,
       fit::places::kFittedValue},
      // y alternates between 1E29 and 2E29: the deviations are near 5E28 and
      // their squares beyond the range.
      {"a deviation beyond the range",
       Points(index, [](int i) { return std::string(i % 2 ? "1E29" : "2E29"); }), 205,
       fit::places::kDeviation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("IN.txt", c.input);
    ExpectFailure(RunIn(dir), c.code, c.place);
  }
}

TEST(EndToEnd, LargeFactorIsWrittenInFull) {
  ScratchDir dir;
  std::string xs, ys;
  for (int x = 1; x <= 12; ++x) {
    xs += std::to_string(x) + " ";
    ys += std::to_string(25000 * x) + " ";
  }
  dir.Write("IN.txt", xs + "\r\n" + ys + "\r\n");
  ProcessResult r = RunIn(dir);
  EXPECT_EQ(r.exit_code, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\r\na=([^\r]*)\r\n"))) << r.err;
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("2[45][0-9]{3}\\.[0-9]{3}"))) << m[1];
}

TEST(EndToEnd, TypedTextBeforeEnterOrNoInputAtAllEndsNormally) {
  for (bool close_stdin : {false, true}) {
    ScratchDir dir;
    dir.Write("IN.txt", kExampleIn);
    RunOptions options;
    options.close_stdin = close_stdin;
    options.input = close_stdin ? "" : "some text\r\n";
    ProcessResult r = testsupport::RunPowerfitIn(dir.path(), options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
