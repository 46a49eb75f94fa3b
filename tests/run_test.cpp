// The run sequence in-process, on a console kept in memory: the order of
// the stages, the stop and its message, break pending at each stage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fit/console_memory.h"
#include "fit/places.h"
#include "fit/run.h"
#include "numtext/textfile.h"
#include "platform/signals.h"
#include "solver/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/scratch_dir.h"

namespace {

using fit::MemoryConsole;
using fit::RunProgram;
using fit::RunResult;
using testsupport::ScratchDir;

using testsupport::kExampleIn;

// Runs with the working directory in a fresh scratch directory.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    platform::ClearBreakPending();
  }
  void TearDown() override {
    platform::ClearBreakPending();
    ASSERT_EQ(chdir(old_dir_), 0);
  }
  ScratchDir dir_;
  char old_dir_[4096];
};

TEST(FailureMessage, HasTheFixedFormWithTheLowByteOfTheCode) {
  EXPECT_EQ(fit::FailureMessage(2, 0x1234, 0x00AB), "Runtime error 002 at 1234:00AB.\r\n");
  EXPECT_EQ(fit::FailureMessage(207, 0xF, 0xFFFF), "Runtime error 207 at 000F:FFFF.\r\n");
  EXPECT_EQ(fit::FailureMessage(0x1FF, 0, 0), "Runtime error 255 at 0000:0000.\r\n");
}

TEST_F(RunTest, CompleteRunShowsTheReportAndEndsTheConsoleOnce) {
  dir_.Write("IN.txt", kExampleIn);
  MemoryConsole console("ignored text\r");
  RunResult r = RunProgram(console);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(console.clears(), 1);
  EXPECT_EQ(console.ends(), 1);
  const std::string& screen = console.screen();
  EXPECT_EQ(
      screen.rfind("VHOD\r\n\r\n    x                 y \r\n\r\n   1.0               2.90\r\n", 0),
      0u);
  const std::string tail =
      "\r\n\r\na=  2.968\r\n\r\nb=  2.006\r\n\r\n\r\nPogreshnost:\r\n\r\ne= 9.4401903341E-01\r\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  size_t line_ends = 0;
  for (size_t at = 0; (at = screen.find("\r\n", at)) != std::string::npos; at += 2) ++line_ends;
  EXPECT_EQ(line_ends, 26u);
}

TEST_F(RunTest, StopReportsItsCodeAndAddressAndShowsTheScreenFirst) {
  MemoryConsole console;
  RunResult r = RunProgram(console);  // no IN.txt
  EXPECT_EQ(r.exit_code, 2);
  testsupport::ExpectFailureMessage(r.message, 2, fit::places::kOpenMeasurements);
  EXPECT_EQ(console.screen(), "");
  EXPECT_EQ(console.ends(), 1);
}

TEST_F(RunTest, StopPlacesAreFixedAndTellTheSubsystemsApart) {
  MemoryConsole first, second;
  const std::string missing_input = RunProgram(first).message;
  EXPECT_EQ(RunProgram(second).message, missing_input);
  // All x equal to 1: the solver's pivot division stops.
  dir_.Write("IN.txt", "1 1 1 1 1 1 1 1 1 1 1 1\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n");
  MemoryConsole third;
  testsupport::ExpectFailureMessage(RunProgram(third).message, 200, solver::places::kDivideByPivot);
  EXPECT_NE(fit::places::kOpenMeasurements.module, solver::places::kDivideByPivot.module);
}

// A stop leaves text still buffered for a data file unwritten.
TEST_F(RunTest, StopDoesNotFlushAnOpenDataFile) {
  using namespace numtext;
  TextFile out{}, in{};
  AssignName(out, "OUT.txt");
  OpenForWriting(out);
  PutBytes(out, {reinterpret_cast<const uint8_t*>("abc"), 3});
  AssignName(in, "missing.txt");
  OpenForReading(in);
  try {
    CheckIoResult();
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.code, 2);
  }
  EXPECT_EQ(dir_.Read("OUT.txt"), "");
  AbandonFile(out);
  IoResult = 0;
}

// The working directory removed before the normal system is written: the
// file cannot be created since its path is gone.
TEST_F(RunTest, DataFileInARemovedDirectoryIsAMissingPath) {
  dir_.Write("IN.txt", kExampleIn);
  MemoryConsole console;
  RunResult r = RunProgram(console, [&](std::string_view stage) {
    if (stage != "BuildNormalSystem") return;
    EXPECT_EQ(unlink("IN.txt"), 0);
    EXPECT_EQ(rmdir(dir_.path().c_str()), 0);
  });
  EXPECT_EQ(r.exit_code, 3);
  testsupport::ExpectFailureMessage(r.message, 3, fit::places::kCreateSystemFile);
}

// The files one side leaves for the other changed or removed before the
// other side reads them: each stops at its documented place.
TEST_F(RunTest, FilesChangedBetweenTheStagesStopAtTheirPlaces) {
  struct Case {
    const char* stage;     // before which the file is changed
    const char* name;      // the file
    const char* contents;  // its new bytes; nullptr removes it
    int code;
    numtext::CallSite place;
  };
  const Case cases[] = {
      {"ReadSystem", "OUT.txt", nullptr, 2, solver::places::kOpenSystemFile},
      {"ReadSystem", "OUT.txt", "two\r\n", 106, solver::places::kReadEquationCount},
      {"ReadSystem", "OUT.txt", "5\r\n", 201, solver::places::kTooManyEquations},
      {"ReadSystem", "OUT.txt", "2\r\n1 2 x\r\n", 106, solver::places::kReadCoefficient},
      {"ReadCoefficients", "WORK.txt", nullptr, 2, fit::places::kOpenSolutionFile},
      {"ReadCoefficients", "WORK.txt", "b\r\n1\r\n", 106, fit::places::kReadB},
      {"ReadCoefficients", "WORK.txt", "1\r\nln a\r\n", 106, fit::places::kReadLnA},
      {"ReadCoefficients", "WORK.txt", "1\r\n89\r\n", 205, fit::places::kExpLnA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " before " + c.stage + ": " +
                 (c.contents ? c.contents : "removed"));
    dir_.Write("IN.txt", kExampleIn);
    MemoryConsole console;
    RunResult r = RunProgram(console, [&](std::string_view stage) {
      if (stage != c.stage) return;
      if (c.contents == nullptr) {
        EXPECT_EQ(unlink(c.name), 0);
      } else {
        dir_.Write(c.name, c.contents);
      }
    });
    EXPECT_EQ(r.exit_code, c.code);
    testsupport::ExpectFailureMessage(r.message, c.code, c.place);
  }
}

// Break pending before a stage takes effect at that stage's next screen
// write, after its text; stages without screen writes pass it on.
TEST_F(RunTest, BreakBeforeEachStageEndsAtTheNextScreenWrite) {
  struct Case {
    const char* stage;
    const char* screen_tail;  // what the screen ends with
    bool work_written;
  };
  const Case cases[] = {
      {"ReadMeasurements", "VHOD\r\n^C\r\n", false},
      {"BuildNormalSystem", "\r\n\r\n^C\r\n", true},
      {"ReadSystem", "\r\n\r\n^C\r\n", true},
      {"Eliminate", "\r\n\r\n^C\r\n", true},
      {"BackSubstitute", "\r\n\r\n^C\r\n", true},
      {"WriteSolution", "\r\n\r\n^C\r\n", true},
      {"ReadCoefficients", "\r\n\r\n^C\r\n", true},
      {"ReportFitError", "b=  2.006\r\n\r\n\r\n^C\r\n", true},
      {"WaitForEnter", "e= 9.4401903341E-01\r\n^C\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    unlink("OUT.txt");
    unlink("WORK.txt");
    dir_.Write("IN.txt", kExampleIn);
    MemoryConsole console;
    RunResult r = RunProgram(console, [&](std::string_view stage) {
      if (stage == c.stage) platform::SetBreakPending();
    });
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(platform::BreakPending());
    const std::string tail = c.screen_tail;
    const std::string& screen = console.screen();
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
    EXPECT_EQ(screen.find("^C"), screen.size() - 4);
    EXPECT_EQ(dir_.Exists("WORK.txt"), c.work_written);
  }
}

// A break pending before "IN.txt" is opened lets the file's first 128-byte
// load through, as the console finds it only at its next screen write; a
// later load that brings bytes ends the run as that write would. A file that
// comes in one load shows the heading, then "^C"; a longer one, or one that
// never ends (tested on the built program), shows only "^C" on the cleared
// screen.
TEST_F(RunTest, BreakBeforeTheMeasurementsLetsTheirFirstLoadThrough) {
  struct Case {
    const char* what;
    std::string in;  // "IN.txt"
    const char* screen;
  };
  const Case cases[] = {
      {"93 bytes, its end found by a second read", kExampleIn.substr(0, 93), "VHOD\r\n^C\r\n"},
      {"95 bytes", kExampleIn, "VHOD\r\n^C\r\n"},
      {"128 bytes", std::string(33, ' ') + kExampleIn, "VHOD\r\n^C\r\n"},
      {"395 bytes", std::string(300, ' ') + kExampleIn, "^C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("IN.txt", c.in);
    MemoryConsole console;
    RunResult r = RunProgram(console, [&](std::string_view stage) {
      if (stage == "ReadMeasurements") platform::SetBreakPending();
    });
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(platform::BreakPending());
    EXPECT_EQ(console.screen(), c.screen);
    EXPECT_FALSE(dir_.Exists("OUT.txt"));
  }
}

TEST_F(RunTest, StopThatComesBeforeTheNextScreenWriteWins) {
  struct Case {
    const char* in;
    const char* stage;  // break pending from here on
    int code;
  };
  const Case cases[] = {
      {"1 2 3 4 5 6 7 8 9 10 1,1 12\r\n", "ReadMeasurements", 106},
      {"0 2 3 4 5 6 7 8 9 10 11 12\r\n1 1 1 1 1 1 1 1 1 1 1 1\r\n", "BuildNormalSystem", 207},
      {"1 1 1 1 1 1 1 1 1 1 1 1\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n", "ReadSystem", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    dir_.Write("IN.txt", c.in);
    MemoryConsole console;
    RunResult r = RunProgram(console, [&](std::string_view stage) {
      if (stage == c.stage) platform::SetBreakPending();
    });
    platform::ClearBreakPending();
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.message, "");
    EXPECT_EQ(console.screen().find("^C"), std::string::npos);
  }
}

}  // namespace
