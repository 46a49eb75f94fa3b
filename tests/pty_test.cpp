// The program on a pseudo-terminal that this test plays itself: one that
// reports no size, and answers the cursor position report late, around
// typed keys, or never, as no tmux pane does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/example.h"
#include "tests/support/named_case.h"
#include "tests/support/run_binary.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/strace.h"

namespace {

using Clock = std::chrono::steady_clock;

// The question the program asks a terminal that reports no size.
const std::string kPositionQuestion = "\x1b[6n";

// A run of powerfit (or of another program) with a pty of size 0 x 0 as its
// controlling terminal and standard streams.
class PtyRun {
 public:
  explicit PtyRun(const std::vector<std::string>& argv = {POWERFIT_BINARY}) {
    dir_.Write("IN.txt", testsupport::kExampleIn);
    struct winsize none {};
    if (openpty(&master_, &slave_, nullptr, nullptr, &none) != 0) return;
    tcgetattr(slave_, &before_);
    const std::vector<std::string> command = testsupport::WrappedCommand(argv);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
      close(master_);
      if (slave_ > 2) close(slave_);
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }

  ~PtyRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool Started() const { return pid_ > 0; }
  const testsupport::ScratchDir& Dir() const { return dir_; }
  pid_t Pid() const { return pid_; }

  // Waits until the terminal's input holds at least count bytes for the
  // program to read; false after a generous limit.
  bool WaitForInput(size_t count) {
    return WaitUntil([&] {
      int queued = 0;
      return ioctl(slave_, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= count;
    });
  }

  // Everything the program has written to the terminal so far.
  const std::string& Output() { return output_; }

  // Reads what comes until the text has been written, from the given
  // offset on; false after a generous limit.
  bool WaitForOutput(const std::string& text, size_t from = 0) {
    return WaitUntil([&] { return output_.find(text, from) != std::string::npos; });
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The exit status, or 128 + the signal; -1 when it did not end in time.
  int Status() {
    if (!WaitUntil([&] { return ended_; })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

  // The terminal's modes now are the ones it had before the run.
  bool ModesAsBefore() {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag &&
           std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
  }

 private:
  bool WaitUntil(const std::function<bool()>& condition) {
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (Clock::now() > limit) return false;
      struct pollfd input {
        master_, POLLIN, 0
      };
      if (poll(&input, 1, 20) > 0) {
        char bytes[4096];
        ssize_t n = read(master_, bytes, sizeof bytes);
        if (n > 0) output_.append(bytes, static_cast<size_t>(n));
      }
      if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    }
    return true;
  }

  testsupport::ScratchDir dir_;
  int master_ = -1;
  int slave_ = -1;
  struct termios before_ {};
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
};

// No answer: 80 x 25 is used, and drawn only inside that size, since the
// window may be larger: a scroll region of 25 rows, rows erased over 80
// columns, never the whole screen; the region is reset at the end.
TEST(PtyNoAnswerTest, NoAnswerDrawsEightyByTwentyFiveInsideARegion) {
  auto run = std::make_unique<PtyRun>();
  ASSERT_TRUE(run->Started());
  ASSERT_TRUE(run->WaitForOutput(kPositionQuestion)) << "the size was not asked for";
  ASSERT_TRUE(run->WaitForOutput("9.4401903341E-01"));
  const std::string& out = run->Output();
  const size_t asked = out.find(kPositionQuestion);
  EXPECT_NE(out.find("\x1b[1;25r", asked), std::string::npos);
  EXPECT_NE(out.find("\x1b[80X", asked), std::string::npos);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  // 26 lines of report and the input line on 25 rows: two scrolls, by line
  // feeds on the region's bottom row.
  EXPECT_NE(out.find("\x1b[25;1H\n"), std::string::npos);
  const size_t shown = out.size();
  run->Type("\r");
  EXPECT_EQ(run->Status(), 0);
  // Saved cursor, the whole screen as the region, the cursor put back.
  EXPECT_NE(run->Output().find("\0337\033[r\0338", shown), std::string::npos)
      << "the region is not reset";
  EXPECT_TRUE(run->ModesAsBefore());
}

// The two cases below act while the program waits its 200 ms for the
// answer, and strace makes that moment exact: it delivers SIGINT as the
// wait begins, or stops the program there until the keys are in the
// terminal's input, so that no load can make them late.

// The program under strace, its first ppoll (the wait for the answer, which
// follows the question) changed as inject says, traced into trace.log.
std::vector<std::string> TracedAtTheWait(const std::string& inject) {
  return {"/usr/bin/env",
          "ASAN_OPTIONS=detect_leaks=0",
          testsupport::StracePath(),
          "-qq",
          "-o",
          "trace.log",
          "-e",
          "trace=write,ppoll",
          "-e",
          "inject=ppoll:" + inject + ":when=1",
          POWERFIT_BINARY};
}

// A break while the answer is awaited acts at the first screen write.
TEST(PtyBreakTest, BreakDuringTheWaitActsAtTheFirstScreenWrite) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  PtyRun run(TracedAtTheWait("signal=SIGINT"));
  ASSERT_TRUE(run.Started());
  const int status = run.Status();
  const std::string& out = run.Output();
  const std::string trace = run.Dir().Read("trace.log");
  EXPECT_LT(trace.find("[6n"), trace.find("ppoll(")) << "the break came before the question:\n"
                                                     << trace;
  EXPECT_EQ(status, 255) << out;
  EXPECT_TRUE(run.ModesAsBefore());
  const size_t heading = out.find("VHOD");
  ASSERT_NE(heading, std::string::npos) << "no heading:\n" << out;
  EXPECT_NE(out.find("^C", heading), std::string::npos) << "no ^C after the heading:\n" << out;
  EXPECT_EQ(out.find("1.0", heading), std::string::npos) << "the table was shown:\n" << out;
}

// The answer comes between typed keys: its size is used, and the keys reach
// the final input in the order they were typed. The program is stopped as
// it starts to wait, and goes on once they are all in the terminal's input.
TEST(PtyAnswerTest, KeysAroundTheAnswerAreKeptInOrder) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  PtyRun run(TracedAtTheWait("signal=SIGSTOP"));
  ASSERT_TRUE(run.Started());
  const std::string log = run.Dir().PathOf("trace.log");
  ASSERT_TRUE(testsupport::WaitUntilLogged(run.Pid(), log, "--- stopped by SIGSTOP ---"))
      << "the program never stopped at its wait";
  const std::string trace = run.Dir().Read("trace.log");
  EXPECT_LT(trace.find("[6n"), trace.find("ppoll(")) << "stopped before the question:\n" << trace;
  const std::string keys = "a\x1b[Ab\x1b[30;90Rc";
  run.Type(keys);
  EXPECT_TRUE(run.WaitForInput(keys.size())) << "the keys never reached the terminal's input";
  ASSERT_EQ(kill(testsupport::TracedChild(run.Pid()), SIGCONT), 0);
  ASSERT_TRUE(run.WaitForOutput("9.4401903341E-01")) << "no report:\n" << run.Output();
  const size_t report_end = run.Output().find("9.4401903341E-01");
  // The arrow key is dropped by the line input; the others are echoed.
  EXPECT_TRUE(run.WaitForOutput("abc", report_end)) << "abc not echoed in order:\n" << run.Output();
  const std::string out = run.Output();
  run.Type("\r");
  EXPECT_EQ(run.Status(), 0);
  EXPECT_TRUE(run.ModesAsBefore());
  // A window of 30 rows, exactly: no region, the whole screen erased, and
  // the 27 lines need no scrolling.
  EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[1;[0-9]+r"))) << "a scroll region:\n"
                                                                       << out;
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "the screen was not erased:\n" << out;
  EXPECT_EQ(out.find('\n', out.find(kPositionQuestion)), std::string::npos)
      << "the screen scrolled:\n"
      << out;
}

// ---------------------------------------------------------------------------
// A write of a screen statement that the terminal fails (strace fails the
// one that draws "VHOD"): an I/O error, as from a terminal that hung up,
// ends the run with 160 and its message, as without a terminal; a terminal
// that takes no more for now is waited for.

// The run under strace, its write calls changed as inject says (none when
// empty) and traced into trace.log when asked.
std::vector<std::string> TracedCommand(const std::string& inject, bool logged) {
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   testsupport::StracePath(),
                                   "-qq",
                                   "-o",
                                   logged ? "trace.log" : "/dev/null",
                                   "-e",
                                   "trace=write"};
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=write:" + inject});
  argv.push_back(POWERFIT_BINARY);
  return argv;
}

// The number of the write that draws "VHOD" among a run's writes, 0 if none.
int WriteOfTheHeading() {
  PtyRun run(TracedCommand("", true));
  if (!run.Started() || !run.WaitForOutput("9.4401903341E-01")) return 0;
  run.Type("\r");
  if (run.Status() != 0) return 0;
  std::istringstream log(run.Dir().Read("trace.log"));
  int nth = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("write(", 0) != 0) continue;
    ++nth;
    if (line.find("VHOD") != std::string::npos) return nth;
  }
  return 0;
}

TEST(PtyWriteTest, FailedWriteOfTheScreenEndsTheRunAndAFullTerminalIsWaitedFor) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const int heading = WriteOfTheHeading();
  ASSERT_GT(heading, 0) << "no write drew the heading";
  const std::string when = ":when=" + std::to_string(heading);
  {
    SCOPED_TRACE("EIO");
    PtyRun run(TracedCommand("error=EIO" + when, false));
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Status(), 160) << run.Output();
    EXPECT_NE(run.Output().find("Runtime error 160 at 1000:0001."), std::string::npos)
        << run.Output();
    EXPECT_TRUE(run.ModesAsBefore());
  }
  {
    SCOPED_TRACE("EAGAIN");
    PtyRun run(TracedCommand("error=EAGAIN" + when, false));
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForOutput("9.4401903341E-01")) << run.Output();
    EXPECT_NE(run.Output().find("VHOD"), std::string::npos) << run.Output();
    run.Type("\r");
    EXPECT_EQ(run.Status(), 0);
    EXPECT_TRUE(run.ModesAsBefore());
  }
}

// Every way out of a process with the terminal in the raw mode gives it
// back: the terminal layer alone, in a probe that leaves as told.
struct WayOutCase : testsupport::NamedCase {
  const char* how;
  int status;            // exit status, or 128 + the signal
  int sanitized_status;  // the same under a sanitizer's own fault handler
};

class PtyWayOutTest : public testing::TestWithParam<WayOutCase> {};

TEST_P(PtyWayOutTest, GivesTheTerminalBack) {
  const WayOutCase& c = GetParam();
  PtyRun run({TERMINAL_PROBE_BINARY, c.how});
  ASSERT_TRUE(run.Started());
  const int status = run.Status();
#ifdef POWERFIT_TEST_ASAN
  EXPECT_EQ(status, c.sanitized_status) << run.Output();
#else
  EXPECT_EQ(status, c.status) << run.Output();
#endif
  EXPECT_NE(run.Output().find("raw"), std::string::npos) << "the probe did not get the raw mode";
  EXPECT_TRUE(run.ModesAsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PtyWayOutTest,
    testing::Values(WayOutCase{{"Return"}, "return", 0, 0}, WayOutCase{{"Exit"}, "exit", 3, 3},
                    WayOutCase{{"UncaughtException"}, "throw", 128 + SIGABRT, 128 + SIGABRT},
                    WayOutCase{{"Abort"}, "abort", 128 + SIGABRT, 128 + SIGABRT},
                    WayOutCase{{"SegmentationFault"}, "fault", 128 + SIGSEGV, 1}),
    testsupport::CaseName());

}  // namespace
