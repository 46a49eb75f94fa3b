// What the built program answers when a system call fails or must wait:
// the screen's stream without a terminal that cannot take the report,
// standard streams in non-blocking mode, single calls failed by strace, a
// closed standard descriptor that cannot be filled, and a stop with no
// memory left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fit/places.h"
#include "solver/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/named_case.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/strace.h"

namespace {

using namespace testsupport;

// A traced run leaves the data files of a normal run; the run under test
// starts without them.
std::vector<TracedCall> TraceThenClean(const ScratchDir& dir, const RunOptions& options,
                                       const std::vector<std::string>& command = {
                                           POWERFIT_BINARY}) {
  std::vector<TracedCall> calls = TraceRun(options, command);
  unlink(dir.PathOf("OUT.txt").c_str());
  unlink(dir.PathOf("WORK.txt").c_str());
  return calls;
}

// ---------------------------------------------------------------------------
// The screen without a terminal is standard error, and its report holds a
// and e, which no file keeps: a write there that fails fails the screen
// statement, with its code and message on standard output. Only a pipe
// nobody reads drops the text.

TEST(ScreenStream, FullDeviceStopsWith101AtTheFirstLine) {
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  RunOptions options;
  options.stderr_fd = full;
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  close(full);
  ExpectFailure(r, 101, fit::places::kScreenLine);
  EXPECT_FALSE(dir.Exists("OUT.txt"));
}

TEST(ScreenStream, PipeThatNobodyReadsDropsTheText) {
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  const int unread = PipeNobodyReads();
  ASSERT_GE(unread, 0);
  RunOptions options;
  options.stderr_fd = unread;
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  close(unread);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
}

struct ScreenFault : NamedCase {
  const char* error;  // strace's name of the errno
  const char* line;   // the screen line whose write fails
  int code;           // 0: dropped, the run ends normally
  std::string shown;  // the screen before the stop
};

class ScreenStreamFault : public testing::TestWithParam<ScreenFault> {};

TEST_P(ScreenStreamFault, FailsTheStatementOrIsDropped) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const ScreenFault& c = GetParam();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  RunOptions options;
  options.dir = dir.path();
  const std::vector<TracedCall> calls = TraceThenClean(dir, options);
  const int at = FindCall(calls, std::string("write(2, \"") + c.line);
  ASSERT_GE(at, 0) << c.line;
  const ProcessResult r =
      RunInjected(calls[static_cast<size_t>(at)], std::string("error=") + c.error, options);
  if (c.code == 0) {
    EXPECT_EQ(r.exit_code, 0) << "signal " << r.term_signal;
    EXPECT_EQ(r.out, "");
  } else {
    ExpectFailure(r, c.code, fit::places::kScreenLine);
    EXPECT_EQ(r.err, c.shown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScreenStreamFault,
    testing::Values(ScreenFault{"NoSpace", "ENOSPC", "VHOD", 101, ""},
                    ScreenFault{"OverQuota", "EDQUOT", "a=", 101, ExampleTable() + "\r\n"},
                    ScreenFault{"TooLarge", "EFBIG", "e=", 101,
                                ExampleScreen().substr(0, ExampleScreen().rfind("e="))},
                    ScreenFault{"InputOutput", "EIO", "VHOD", 160, ""},
                    ScreenFault{"BrokenPipe", "EPIPE", "VHOD", 0, ""},
                    ScreenFault{"BadDescriptor", "EBADF", "a=", 6, ExampleTable() + "\r\n"},
                    ScreenFault{"NotPermitted", "EPERM", "VHOD", 5, ""},
                    ScreenFault{"AccessDenied", "EACCES", "b=", 5,
                                ExampleScreen().substr(0, ExampleScreen().find("b="))},
                    ScreenFault{"ReadOnlyFileSystem", "EROFS", "VHOD", 150, ""},
                    ScreenFault{"InvalidArgument", "EINVAL", "Pogreshnost:", 30,
                                ExampleScreen().substr(0, ExampleScreen().find("Pogreshnost:"))},
                    ScreenFault{"OutOfMemory", "ENOMEM", "VHOD", 30, ""}),
    CaseName());

// ---------------------------------------------------------------------------
// Standard streams left non-blocking by whoever started the run: a stream
// that cannot take or give bytes yet is waited for, never taken as an end.

TEST(NonBlockingStreams, EmptyInputPipeIsWaitedFor) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  RunOptions options;
  options.stdin_fd = ends[0];
  options.after_start = [&](pid_t pid) {
    // Waits at the final input until a line comes.
    EXPECT_TRUE(WaitUntilInSystemCall(pid, SYS_ppoll)) << "the final input did not wait";
    EXPECT_EQ(write(ends[1], "typed\r", 6), 6);
    close(ends[1]);
    close(ends[0]);
  };
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.term_signal;
  EXPECT_EQ(r.err, ExampleScreen());
}

TEST(NonBlockingStreams, NearlyFullScreenPipeGetsTheWholeReport) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  // Leaves room for less than the report.
  const std::string filler(4096 - 200, 'f');
  ASSERT_EQ(write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  RunOptions options;
  options.stderr_fd = ends[1];
  std::string screen;
  options.after_start = [&](pid_t pid) {
    close(ends[1]);
    EXPECT_TRUE(WaitUntilInSystemCall(pid, SYS_ppoll)) << "the screen write did not wait";
    // As much as the filler and the report, after which the run waits for
    // input; a run that dropped text sends no more.
    const size_t expected = filler.size() + ExampleScreen().size();
    char chunk[4096];
    pollfd readable{ends[0], POLLIN, 0};
    // A generous bound: its expiry is a hang, the rest of the report lost.
    while (screen.size() < expected && poll(&readable, 1, 60000) > 0) {
      const ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      screen.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
  };
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.term_signal;
  EXPECT_EQ(screen, filler + ExampleScreen());
}

// ---------------------------------------------------------------------------
// Single system calls failed by strace. An interrupted call is made again;
// a look-up of "IN.txt" in its directory that fails for a reason of the
// system is reported as that reason, while one that may not read the
// directory finds nothing (2).

struct CallFault : NamedCase {
  std::string call;   // text of the call in a trace of a normal run
  std::string after;  // the call is the first such after the first with this text
  const char* error;
  bool with_input;                                           // "IN.txt" exists
  int code;                                                  // 0: a normal end
  numtext::CallSite place = fit::places::kOpenMeasurements;  // where it stops
};

class SystemCallFault : public testing::TestWithParam<CallFault> {};

TEST_P(SystemCallFault, IsAnsweredByItsCode) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const CallFault& c = GetParam();
  ScratchDir dir;
  if (c.with_input) dir.Write("IN.txt", kExampleIn);
  RunOptions options;
  options.dir = dir.path();
  const std::vector<TracedCall> calls = TraceThenClean(dir, options);
  const int at = FindCallAfter(calls, c.after, c.call);
  ASSERT_GE(at, 0) << c.call << " after " << c.after;
  const ProcessResult r =
      RunInjected(calls[static_cast<size_t>(at)], std::string("error=") + c.error, options);
  if (c.code == 0) {
    EXPECT_EQ(r.exit_code, 0) << "signal " << r.term_signal << ", stdout " << r.out;
    EXPECT_EQ(r.err, ExampleScreen());
    EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
  } else {
    ExpectFailure(r, c.code, c.place);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SystemCallFault,
    testing::Values(CallFault{"StatOfOutInterrupted", "newfstatat({fd}, \"\"",
                              "\"OUT.txt\", O_WRONLY", "EINTR", true, 0},
                    CallFault{"StatOfInInterrupted", "newfstatat({fd}, \"\"", "\"IN.txt\"", "EINTR",
                              true, 0},
                    CallFault{"LookUpOpenOutOfDescriptors", "\".\", O_RDONLY", "\"IN.txt\"",
                              "EMFILE", false, 4},
                    CallFault{"LookUpOpenSystemOutOfFiles", "\".\", O_RDONLY", "\"IN.txt\"",
                              "ENFILE", false, 4},
                    CallFault{"LookUpReadFailing", "getdents64", "\"IN.txt\"", "EIO", false, 161},
                    CallFault{"LookUpNotAllowed", "getdents64", "\"IN.txt\"", "EACCES", false, 2},
                    // No room for a new file: the disk or the user's quota.
                    CallFault{"CreateOutNoRoom", "\"OUT.txt\", O_WRONLY", "\"IN.txt\"", "ENOSPC",
                              true, 101, fit::places::kCreateSystemFile},
                    CallFault{"CreateWorkOverQuota", "\"WORK.txt\", O_WRONLY", "\"IN.txt\"",
                              "EDQUOT", true, 101, solver::places::kCreateSolutionFile}),
    CaseName());

// The terminal's open and its first mode query, interrupted once, are made
// again: the run still draws on its terminal instead of falling back to the
// plain console. The terminal is a pseudo-terminal of 25 x 80 played here.
class InterruptedTerminalSetUp : public testing::TestWithParam<const char*> {};

TEST_P(InterruptedTerminalSetUp, StillDrawsOnTheTerminal) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  RunOptions options;
  options.dir = dir.path();
  const std::vector<TracedCall> calls = TraceThenClean(dir, options);
  // Traced without a terminal, the open of /dev/tty fails; on one, its
  // mode query is the first ioctl after it.
  const int tty = FindCall(calls, "\"/dev/tty\"");
  ASSERT_GE(tty, 0) << "/dev/tty was never opened";
  TracedCall call = calls[static_cast<size_t>(tty)];
  if (std::string(GetParam()) == "ioctl") {
    call.name = "ioctl";
    call.nth = 1;
    for (int i = 0; i < tty; ++i) call.nth += calls[static_cast<size_t>(i)].name == "ioctl";
  }

  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const std::string when = "when=" + std::to_string(call.nth);
  const std::vector<std::string> argv = {
      StracePath(),   "-qq",
      "-o",           "/dev/null",
      "-e",           "trace=" + call.name,
      "-e",           "inject=" + call.name + ":error=EINTR:" + when,
      POWERFIT_BINARY};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    close(master);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    // A sanitized program's leak check does not work under a tracer.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(slave);
  // Everything up to the last line of the report, then Enter.
  std::string shown;
  char chunk[4096];
  pollfd readable{master, POLLIN, 0};
  // A generous bound: its expiry is a hang.
  while (shown.find("9.4401903341E-01") == std::string::npos && poll(&readable, 1, 60000) > 0) {
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    shown.append(chunk, static_cast<size_t>(n));
  }
  EXPECT_EQ(write(master, "\r", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Drawn: cursor moves and the screen cleared, not the plain stream of
  // lines that the console without a terminal writes.
  EXPECT_NE(shown.find("\x1b["), std::string::npos) << shown;
  EXPECT_EQ(shown.find("VHOD\r\n\r\n    x"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Calls, InterruptedTerminalSetUp, testing::Values("openat", "ioctl"));

// Started with standard output closed, and /dev/null cannot be opened in its
// place: the run ends at once with that open's code, before any data file
// could take descriptor 1.
TEST(ClosedStandardOutput, ThatCannotBeFilledEndsTheRunAtOnce) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  RunOptions options;
  options.dir = dir.path();
  // strace's own log would take descriptor 1: the shell closes it after.
  const std::vector<std::string> command = {"/bin/sh", "-c",
                                            std::string("exec 1>&-; exec ") + POWERFIT_BINARY};
  const std::vector<TracedCall> calls = TraceThenClean(dir, options, command);
  const int at = FindCall(calls, "\"/dev/null\"");
  ASSERT_GE(at, 0) << "/dev/null was never opened";
  const ProcessResult r =
      RunInjected(calls[static_cast<size_t>(at)], "error=ENFILE", options, command);
  EXPECT_EQ(r.exit_code, 4) << "signal " << r.term_signal;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(dir.Exists("OUT.txt"));
}

// ---------------------------------------------------------------------------
// With memory nearly exhausted the way to the stop still works: it needs no
// memory of its own. Under each address-space limit the program either
// cannot start at all or stops with the code and the message for the
// missing "IN.txt"; never an abort.

TEST(StopWithoutMemory, NeedsNoMemoryOfItsOwn) {
#ifdef POWERFIT_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitized program needs far more address space than the limits tried";
#endif
  ScratchDir dir;
  int started = 0;
  for (rlim_t kib = 1024; kib <= 8192; kib += 64) {
    RunOptions options;
    options.in_child = [kib] {
      const rlimit limit{kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &limit);
    };
    const ProcessResult r = RunPowerfitIn(dir.path(), options);
    // 127: the exec itself failed for want of memory.
    if (r.exit_code == 127 || (r.term_signal == SIGSEGV && r.out.empty())) continue;
    ++started;
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    ExpectFailure(r, 2, fit::places::kOpenMeasurements);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_GT(started, 0) << "the program never started";
}

}  // namespace
