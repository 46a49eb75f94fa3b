// Runs of the built program that meet each other or a break at an exact
// moment: overlapping runs in one directory, a break while a file is opened
// or read or before it, a break that comes just before a call that waits or
// between a stream's wait and its call, a break while the screen cannot take
// its text, a break after the run. The moments are made by FIFOs, pipes,
// locks and strace, never by sleeping; only the stress test at the end
// also breaks runs at random times, where any moment must do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fit/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/named_case.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/strace.h"

namespace {

using namespace testsupport;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The system calls of a lone run on this "IN.txt", made in a directory of
// its own: the moments that strace then finds in another run.
std::vector<TracedCall> CallsOfALoneRun(const std::string& in) {
  ScratchDir traced;
  traced.Write("IN.txt", in);
  RunOptions options;
  options.dir = traced.path();
  return TraceRun(options);
}

// A run in `dir` that strace breaks at `call`.
ProcessResult BreakAt(const TracedCall& call, const ScratchDir& dir) {
  RunOptions options;
  options.dir = dir.path();
  return RunInjected(call, "signal=SIGINT", options);
}

// "IN.txt" that never ends: read for ever unless the break ends the run.
void LinkInputToDevZero(const ScratchDir& dir) {
  ASSERT_EQ(symlink("/dev/zero", dir.PathOf("IN.txt").c_str()), 0);
}

// ---------------------------------------------------------------------------
// Overlapping runs in one directory: each must give what a lone run gives.
// Without the directory lock one run empties "OUT.txt" or "WORK.txt" while
// another reads it, and the reader reports a = 1, b = 0 with status 0.

TEST(OverlappingRuns, EachGivesTheResultOfALoneRun) {
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  for (const int at_once : {2, 3}) {
    SCOPED_TRACE(std::to_string(at_once) + " at once");
    int wrong = 0;
    for (int round = 0; round < 100; ++round) {
      std::vector<ProcessResult> results(static_cast<size_t>(at_once));
      std::vector<std::thread> runs;
      for (auto& result : results) {
        runs.emplace_back([&dir, &result] { result = RunPowerfitIn(dir.path()); });
      }
      for (auto& run : runs) run.join();
      for (const ProcessResult& r : results) {
        const bool lone = r.exit_code == 0 && r.out.empty() && r.err == ExampleScreen();
        if (!lone && ++wrong <= 3) {
          ADD_FAILURE() << "round " << round << ": exit " << r.exit_code << ", stdout " << r.out
                        << ", screen " << r.err;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(dir.Read("OUT.txt"), kExampleOut);
    EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
  }
}

// The lock is given up as soon as "WORK.txt" is closed: a run whose screen
// cannot take its lines after that (a standard error nobody reads) holds no
// other run in the directory. Its standard error is a pipe of one page, read
// here up to the end of the table; the lines after "WORK.txt" then wait for
// room, and a second run must meanwhile give the result of a lone run.
TEST(OverlappingRuns, RunWhoseScreenWaitsHoldsNoOther) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  RunOptions waiting;
  waiting.stderr_fd = ends[1];
  std::string screen;
  ProcessResult other;
  waiting.after_start = [&](pid_t pid) {
    close(ends[1]);
    const std::string table = ExampleTable();
    char chunk[4096];
    while (screen.size() < table.size()) {
      const ssize_t n = read(ends[0], chunk, table.size() - screen.size());
      if (n <= 0) break;
      screen.append(chunk, static_cast<size_t>(n));
    }
    // The first line after the table fills the pipe's page; the next waits.
    EXPECT_TRUE(WaitUntilInSystemCall(pid, SYS_ppoll)) << "the screen never waited";
    RunOptions lone;
    lone.timeout_seconds = 60;
    other = RunPowerfitIn(dir.path(), lone);
    // The rest, up to the final input, which ends with standard input.
    while (screen.size() < ExampleScreen().size()) {
      const ssize_t n = read(ends[0], chunk, sizeof chunk);
      if (n <= 0) break;
      screen.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
  };
  const ProcessResult first = RunPowerfitIn(dir.path(), waiting);
  EXPECT_FALSE(other.timed_out) << "hung: the second run waited for the first one's lock";
  EXPECT_EQ(other.exit_code, 0) << "signal " << other.term_signal;
  EXPECT_EQ(other.err, ExampleScreen());
  EXPECT_EQ(first.exit_code, 0) << "signal " << first.term_signal;
  EXPECT_EQ(screen, ExampleScreen());
  EXPECT_EQ(dir.Read("WORK.txt"), kExampleWork);
}

// A run that waits for another's lock is in a call that waits: a break
// ends it as one in a file operation (255, no "^C"), before "OUT.txt".
TEST(OverlappingRuns, BreakEndsTheWaitForAnotherRun) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunOptions options;
  options.keep_stdin_open = true;
  options.after_start = [](pid_t pid) {
    const bool waiting = WaitUntilInSystemCall(pid, SYS_flock);
    EXPECT_TRUE(waiting) << "the run never waited for the lock";
    kill(pid, waiting ? SIGINT : SIGKILL);
  };
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  close(held);
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ExampleTable());
  EXPECT_FALSE(dir.Exists("OUT.txt"));
}

// ---------------------------------------------------------------------------
// A break while a data file is read ends the run at its next 128-byte
// buffer: "IN.txt" linked to /dev/zero never ends otherwise.

TEST(BreakWhileReading, EndsTheRunAtTheNextBuffer) {
  ScratchDir dir;
  LinkInputToDevZero(dir);
  RunOptions options;
  options.timeout_seconds = 20;
  options.after_start = [](pid_t pid) {
    const bool reading = WaitUntilFileOpen(pid, "/dev/zero");
    EXPECT_TRUE(reading) << "the run never opened IN.txt";
    kill(pid, SIGINT);
  };
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A break during the open of "IN.txt" is one during a file operation: strace
// delivers it at the open, whose handler runs as the open returns, and the
// run ends at the first buffer as for a later break.
TEST(BreakWhileReading, DuringTheOpenEndsTheRunAtTheFirstBuffer) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const std::vector<TracedCall> calls = CallsOfALoneRun(kExampleIn);
  const int open = FindCall(calls, "\"IN.txt\"");
  ASSERT_GE(open, 0) << "IN.txt was never opened";
  ASSERT_EQ(calls[static_cast<size_t>(open)].name, "openat");

  ScratchDir dir;
  LinkInputToDevZero(dir);
  const ProcessResult r = BreakAt(calls[static_cast<size_t>(open)], dir);
  EXPECT_FALSE(r.timed_out) << "hung: the break was lost and /dev/zero read for ever";
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A break pending before "IN.txt" is opened (strace delivers it at the open
// of /dev/tty, which the run tries first) lets the file's first 128-byte load
// through; a later load that brings bytes ends the run as the next screen
// write would, with "^C". An endless IN.txt is not read for ever.
struct PendingAtTheOpen : NamedCase {
  std::string in;  // "IN.txt"; empty: a link to /dev/zero
  std::string screen;
};

class BreakPendingAtTheOpen : public testing::TestWithParam<PendingAtTheOpen> {};

TEST_P(BreakPendingAtTheOpen, LetsTheFirstLoadThrough) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const PendingAtTheOpen& c = GetParam();
  const std::vector<TracedCall> calls = CallsOfALoneRun(kExampleIn);
  const int tty = FindCall(calls, "\"/dev/tty\"");
  ASSERT_GE(tty, 0) << "/dev/tty was never opened";
  ASSERT_LT(tty, FindCall(calls, "\"IN.txt\"")) << "IN.txt is opened first";

  ScratchDir dir;
  if (c.in.empty()) {
    LinkInputToDevZero(dir);
  } else {
    dir.Write("IN.txt", c.in);
  }
  const ProcessResult r = BreakAt(calls[static_cast<size_t>(tty)], dir);
  EXPECT_FALSE(r.timed_out) << "hung: IN.txt read on with the break pending";
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.screen);
  EXPECT_FALSE(dir.Exists("OUT.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BreakPendingAtTheOpen,
    testing::Values(PendingAtTheOpen{"OneLoad", kExampleIn, "VHOD\r\n^C\r\n"},
                    PendingAtTheOpen{"FourLoads", std::string(300, ' ') + kExampleIn, "^C\r\n"},
                    PendingAtTheOpen{"DevZero", "", "^C\r\n"}),
    CaseName());

// A break during a load of "IN.txt" (strace delivers it at the first read of
// it, then at the second) is one since the open: the next load ends the run
// without the console's "^C", never as a break from before the open.
TEST(BreakWhileReading, DuringALoadEndsTheRunAtTheNextOne) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const std::string long_input = std::string(300, ' ') + kExampleIn;
  const std::vector<TracedCall> calls = CallsOfALoneRun(long_input);
  const int first = FindCallAfter(calls, "\"IN.txt\"", "read(");
  ASSERT_GE(first, 0) << "IN.txt was never read";
  const int second = FindCall(calls, "read(", first + 1);
  ASSERT_GE(second, 0) << "IN.txt was read once only";
  for (const int at : {first, second}) {
    SCOPED_TRACE(calls[static_cast<size_t>(at)].line);
    ScratchDir dir;
    LinkInputToDevZero(dir);
    const ProcessResult r = BreakAt(calls[static_cast<size_t>(at)], dir);
    EXPECT_FALSE(r.timed_out) << "hung: the break was lost";
    EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// ---------------------------------------------------------------------------
// A break that comes just before a call that would wait: strace delivers
// SIGINT at the call before it, so the handler has run when the waiting
// call is reached. No such break may be lost.

struct JustBefore : NamedCase {
  // A run that makes the same calls up to the moment, but does not wait.
  std::function<void(const ScratchDir&)> prepare_trace;
  std::function<int(const ScratchDir&)> prepare;  // the run that would wait; returns a fd to close
  std::string after;      // the signal comes at a call after the first one with this text,
  std::string signal_at;  // the first one with this text ("{fd}": what that call returned),
  int offset;             // or the one before it (-1)
  std::string screen;
};

class BreakJustBefore : public testing::TestWithParam<JustBefore> {};

TEST_P(BreakJustBefore, IsNotLost) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const JustBefore& c = GetParam();
  ScratchDir traced;
  c.prepare_trace(traced);
  RunOptions trace_options;
  trace_options.dir = traced.path();
  const std::vector<TracedCall> calls = TraceRun(trace_options);
  const int found = FindCallAfter(calls, c.after, c.signal_at);
  ASSERT_GE(found + c.offset, 1) << "no call " << c.signal_at;
  const TracedCall& before = calls[static_cast<size_t>(found + c.offset)];

  ScratchDir dir;
  const int held = c.prepare(dir);
  RunOptions options;
  options.dir = dir.path();
  options.keep_stdin_open = true;
  options.timeout_seconds = 20;
  const ProcessResult r = RunInjected(before, "signal=SIGINT", options);
  if (held >= 0) close(held);
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal << " at " << before.line;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.screen);
}

std::vector<JustBefore> JustBeforeCases() {
  const auto example = [](const ScratchDir& d) { d.Write("IN.txt", kExampleIn); };
  const auto fifo = [](const ScratchDir& d, const char* name) {
    EXPECT_EQ(mkfifo(d.PathOf(name).c_str(), 0644), 0);
  };
  return {
      {"FinalInput", example,
       [=](const ScratchDir& d) {
         example(d);
         return -1;
       },
       "", "e= 9.4401903341E-01", 0, ExampleScreen() + "^C\r\n"},
      {"OpenOfAFifoWithoutWriter", example,
       [=](const ScratchDir& d) {
         fifo(d, "IN.txt");
         return -1;
       },
       "", "\"IN.txt\"", -1, ""},
      {"ReadOfAFifoWithASilentWriter", example,
       [=](const ScratchDir& d) {
         fifo(d, "IN.txt");
         const int writer = open(d.PathOf("IN.txt").c_str(), O_RDWR | O_CLOEXEC);
         const std::string x_line = kExampleIn.substr(0, kExampleIn.find('\n') + 1);
         EXPECT_EQ(write(writer, x_line.data(), x_line.size()),
                   static_cast<ssize_t>(x_line.size()));
         return writer;
       },
       "\"IN.txt\"", "read({fd},", 0, ""},
      {"OpenOfAFifoWithoutReader",
       [=](const ScratchDir& d) {
         example(d);
         d.Write("OUT.txt", "earlier run");
       },
       [=](const ScratchDir& d) {
         example(d);
         fifo(d, "OUT.txt");
         return -1;
       },
       "", "\"OUT.txt\", O_WRONLY", -1, ExampleTable()},
  };
}

INSTANTIATE_TEST_SUITE_P(Moments, BreakJustBefore, testing::ValuesIn(JustBeforeCases()),
                         CaseName());

// ---------------------------------------------------------------------------
// A break after the run is over leaves the run's status: strace delivers
// SIGINT at the last change of a signal's handler before the exit, as the
// break key's is given back.

struct AfterTheRun : NamedCase {
  std::string input;  // "IN.txt"
  int code;
  std::string out;     // standard output
  std::string screen;  // standard error
};

class BreakAfterTheRun : public testing::TestWithParam<AfterTheRun> {};

TEST_P(BreakAfterTheRun, LeavesItsStatus) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const AfterTheRun& c = GetParam();
  const std::vector<TracedCall> calls = CallsOfALoneRun(c.input);
  int last = -1;
  for (int at = 0; (at = FindCall(calls, "rt_sigaction(", at)) >= 0; ++at) last = at;
  ASSERT_GE(last, 0) << "no handler was ever set";

  ScratchDir dir;
  dir.Write("IN.txt", c.input);
  const ProcessResult r = BreakAt(calls[static_cast<size_t>(last)], dir);
  EXPECT_EQ(r.exit_code, c.code) << "signal " << r.term_signal << " at "
                                 << calls[static_cast<size_t>(last)].line;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.screen);
}

std::vector<AfterTheRun> AfterTheRunCases() {
  std::string zero_x_table = ExampleTable();
  zero_x_table.replace(zero_x_table.find("   1.0"), 6, "   0.0");
  std::string zero_x_in = kExampleIn;
  zero_x_in[0] = '0';
  return {
      {"CompleteReport", kExampleIn, 0, "", ExampleScreen()},
      {"Failure", zero_x_in, 207, FailureMessageFor(207, fit::places::kLnX), zero_x_table},
  };
}

INSTANTIATE_TEST_SUITE_P(Ends, BreakAfterTheRun, testing::ValuesIn(AfterTheRunCases()), CaseName());

// ---------------------------------------------------------------------------
// The screen without a terminal is standard error. A break while a write
// there waits (a full pipe that nobody reads) ends the run at once with 255,
// without "^C", and the rest of the screen's text is dropped.

// A pipe of one page, already full; the read end is returned in read_end.
int FullPipe(int& read_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  while (write(ends[1], filler.data(), filler.size()) > 0) {
  }
  while (write(ends[1], "f", 1) > 0) {
  }
  fcntl(ends[1], F_SETFL, 0);
  read_end = ends[0];
  return ends[1];
}

TEST(BreakWhileTheScreenWaits, EndsTheRunWithoutTheRestOfTheText) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  int read_end = -1;
  const int write_end = FullPipe(read_end);
  ASSERT_GE(write_end, 0);
  RunOptions options;
  options.stderr_fd = write_end;
  options.timeout_seconds = 20;
  options.after_start = [](pid_t pid) {
    // Waiting in the poll before the write.
    const bool waiting = WaitUntilInSystemCall(pid, SYS_ppoll);
    EXPECT_TRUE(waiting) << "the screen write never waited";
    kill(pid, SIGINT);
  };
  const ProcessResult r = RunPowerfitIn(dir.path(), options);
  close(write_end);
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  // Nothing of the screen's text got into the pipe: it still holds only what
  // filled it.
  fcntl(read_end, F_SETFL, O_NONBLOCK);
  std::string piped;
  char chunk[4096];
  for (ssize_t n; (n = read(read_end, chunk, sizeof chunk)) > 0;) piped.append(chunk, n);
  close(read_end);
  EXPECT_EQ(piped, std::string(piped.size(), 'f'));
  EXPECT_FALSE(Exists(dir.PathOf("OUT.txt")));
}

}  // namespace

// ---------------------------------------------------------------------------
// A standard stream is waited on with a poll that lets the break in, then
// read or written. A break between the two, while another process drains or
// fills the stream, still ends the run: strace makes the poll report the
// stream ready without looking and delivers SIGINT as it returns, while
// standard input is empty (kept open) or standard error full.

struct BetweenWaitAndCall : NamedCase {
  const char* poll;  // the stream's first poll in a trace of a normal run
  bool full_screen;  // standard error a full pipe that nobody reads
  std::string screen;
};

class BreakBetweenWaitAndCall : public testing::TestWithParam<BetweenWaitAndCall> {};

TEST_P(BreakBetweenWaitAndCall, EndsTheRun) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const BetweenWaitAndCall& c = GetParam();
  const std::vector<TracedCall> calls = CallsOfALoneRun(kExampleIn);
  const int poll = FindCall(calls, c.poll);
  ASSERT_GE(poll, 0) << "no call " << c.poll;

  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  int read_end = -1;
  const int write_end = c.full_screen ? FullPipe(read_end) : -1;
  RunOptions options;
  options.dir = dir.path();
  options.keep_stdin_open = true;
  options.stderr_fd = write_end;
  options.timeout_seconds = 60;
  const ProcessResult r =
      RunInjected(calls[static_cast<size_t>(poll)], "retval=1:signal=SIGINT", options);
  EXPECT_FALSE(r.timed_out) << "hung: the break was lost in a call that waited";
  EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.screen);
  if (c.full_screen) {
    close(write_end);
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    std::string piped;
    char chunk[4096];
    for (ssize_t n; (n = read(read_end, chunk, sizeof chunk)) > 0;) piped.append(chunk, n);
    close(read_end);
    EXPECT_EQ(piped, std::string(piped.size(), 'f')) << "screen text got into the full pipe";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BreakBetweenWaitAndCall,
    testing::Values(BetweenWaitAndCall{"ReadOfStandardInput", "ppoll([{fd=0, events=POLLIN}]",
                                       false, ExampleScreen() + "^C\r\n"},
                    BetweenWaitAndCall{"WriteOfStandardError", "ppoll([{fd=2, events=POLLOUT}]",
                                       true, ""}),
    CaseName());

// ---------------------------------------------------------------------------
// Overlapping runs in one directory, some through a symbolic link to it,
// and SIGINT at random moments, for a few seconds: at each system call of a
// lone run in turn, in a random order (strace delivers it there, the call
// counted as in the lone run), and sent at a random time once the break key
// is taken. Every run ends as a lone run does (0 and the whole report), or
// with 255 and whole lines of that report: without "^C" only where a file
// call or a wait ends it (nothing shown yet while IN.txt is read, the table
// while the lock, OUT.txt and WORK.txt are worked on), with "^C" only after
// a line. No file is ever partly written. The seed is printed;
// POWERFIT_STRESS_SEED repeats its choices.

// Whether the process has its handler for SIGINT in place.
bool CatchesInterrupt(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
    }
  }
  return false;
}

// What is wrong with the way a run of the stress ended; empty when nothing is.
std::string JudgeStressedRun(const ProcessResult& r) {
  if (r.timed_out) return "hung";
  if (r.term_signal != 0) return "ended by signal " + std::to_string(r.term_signal);
  if (!r.out.empty()) return "a message: " + r.out;
  const std::string report = ExampleScreen();
  if (r.exit_code == 0) return r.err == report ? "" : "status 0 without the whole report";
  if (r.exit_code != 255) return "status " + std::to_string(r.exit_code);
  const bool caret = r.err.size() >= 4 && r.err.compare(r.err.size() - 4, 4, "^C\r\n") == 0;
  const std::string shown = caret ? r.err.substr(0, r.err.size() - 4) : r.err;
  const bool whole_lines =
      shown.empty() || (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0);
  if (report.compare(0, shown.size(), shown) != 0 || !whole_lines) {
    return "not whole lines of the report";
  }
  if (caret) return shown.empty() ? "\"^C\" before any line" : "";
  return shown.empty() || shown == ExampleTable() ? "" : "no \"^C\" after a line";
}

TEST(OverlappingRuns, BreaksAtRandomMomentsLeaveNoPartialFileOrRun) {
  POWERFIT_SKIP_UNLESS_TRACEABLE();
  const char* fixed = std::getenv("POWERFIT_STRESS_SEED");
  const uint64_t seed = fixed != nullptr && *fixed != '\0'
                            ? std::strtoull(fixed, nullptr, 10)
                            : (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  std::printf("seed %llu (POWERFIT_STRESS_SEED=%llu repeats its choices)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);

  // The calls of a lone run from the one that takes the break key on, in a
  // random order.
  const std::vector<TracedCall> calls = CallsOfALoneRun(kExampleIn);
  const int taken = FindCall(calls, "rt_sigaction(SIGINT, {sa_handler=0x");
  ASSERT_GE(taken, 0) << "the break key was never taken";
  std::vector<TracedCall> moments(calls.begin() + taken + 1, calls.end());
  std::shuffle(moments.begin(), moments.end(), random);

  ScratchDir dir;
  dir.Write("IN.txt", kExampleIn);
  ScratchDir links;
  const std::string linked = links.PathOf("dir");
  ASSERT_EQ(symlink(dir.path().c_str(), linked.c_str()), 0);

  // Two runs of a round are broken at calls, while any are left; the third
  // at a random time, up to 3 ms after its key is taken, or (one in four)
  // not at all. A few seconds, and every call once; a loaded machine may
  // take longer for the calls, up to a minute.
  constexpr int kAtOnce = 3;
  const auto started = std::chrono::steady_clock::now();
  size_t next_moment = 0;
  int rounds = 0, runs = 0, wrong = 0;
  std::map<std::string, int> endings;  // how the runs ended, for the log
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed > std::chrono::seconds(60)) break;
    if (elapsed > std::chrono::seconds(3) && next_moment >= moments.size()) break;
    ++rounds;
    std::vector<ProcessResult> results(kAtOnce);
    std::vector<std::thread> threads;
    for (int k = 0; k < kAtOnce; ++k) {
      RunOptions options;
      options.dir = random() % 2 == 0 ? linked : dir.path();
      const TracedCall* at =
          k < 2 && next_moment < moments.size() ? &moments[next_moment++] : nullptr;
      const bool breaks = random() % 4 != 0;
      const auto delay = static_cast<useconds_t>(random() % 3000);
      if (at == nullptr && breaks) {
        options.after_start = [delay](pid_t pid) {
          const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!CatchesInterrupt(pid)) {
            if (std::chrono::steady_clock::now() > limit) return;
            usleep(100);
          }
          usleep(delay);
          kill(pid, SIGINT);
        };
      }
      ProcessResult& result = results[static_cast<size_t>(k)];
      threads.emplace_back([&result, at, options] {
        result = at != nullptr ? RunInjected(*at, "signal=SIGINT", options)
                               : RunProgram({POWERFIT_BINARY}, options);
      });
    }
    for (auto& thread : threads) thread.join();
    for (const ProcessResult& r : results) {
      ++runs;
      ++endings[r.exit_code == 0                        ? "0"
                : r.err.find("^C") != std::string::npos ? "255 with ^C"
                : r.err.empty()                         ? "255, nothing shown"
                                                        : "255 after the table"];
      const std::string fault = JudgeStressedRun(r);
      if (!fault.empty() && ++wrong <= 5) {
        ADD_FAILURE() << "round " << rounds << ": " << fault << " (status " << r.exit_code
                      << "), screen:\n"
                      << r.err;
      }
    }
    for (const auto& [name, whole] :
         {std::pair<const char*, const std::string*>{"OUT.txt", &kExampleOut},
          {"WORK.txt", &kExampleWork}}) {
      if (!dir.Exists(name)) continue;
      const std::string bytes = dir.Read(name);
      if (!bytes.empty() && bytes != *whole && ++wrong <= 5) {
        ADD_FAILURE() << "round " << rounds << ": " << name << " partly written: " << bytes;
      }
    }
  }
  std::printf("%d rounds, %d runs, %zu of %zu calls broken at;", rounds, runs, next_moment,
              moments.size());
  for (const auto& [ending, count] : endings) std::printf(" %s: %d", ending.c_str(), count);
  std::printf("\n");
  EXPECT_EQ(wrong, 0) << "seed " << seed;
}
