// Faults around the built program, run without a controlling terminal: a
// disk that fills up, permissions, odd file types, signals at each point
// where the run can wait, and very large or odd input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fit/places.h"
#include "solver/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testsupport;
using numtext::CallSite;
using numtext::kUnnamedPlace;
namespace fit_places = fit::places;
namespace solver_places = solver::places;

const std::string kExampleY = kExampleIn.substr(kExampleIn.find('\n') + 1);

ProcessResult RunIn(const std::string& dir, RunOptions options = {}) {
  return testsupport::RunPowerfitIn(dir, std::move(options));
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The file holds exactly these bytes, or does not exist for nullptr.
void ExpectFile(const std::string& path, const char* bytes) {
  if (bytes == nullptr) {
    EXPECT_FALSE(Exists(path)) << path;
  } else if (!Exists(path)) {
    ADD_FAILURE() << path << " does not exist";
  } else {
    EXPECT_EQ(testsupport::ReadFileBytes(path), bytes) << path;
  }
}

bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// ---------------------------------------------------------------------------
// A disk that fills up. "OUT.txt" and "WORK.txt" fit one buffer and are
// handed to the file system in one write at their close; on a full disk
// that write fails whole and the file stays as its opening left it: empty.

constexpr long kPage = 4096;

// A tmpfs of a few pages mounted on a scratch directory while it lives;
// only root can mount, elsewhere the test is skipped.
class TinyDisk {
 public:
  TinyDisk() {
    if (geteuid() != 0) return;
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=32k,mode=0755") == 0;
  }
  ~TinyDisk() {
    if (mounted_ && umount(dir_.path().c_str()) != 0) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string PathOf(const std::string& name) const { return dir_.PathOf(name); }

  // Fills the disk so that exactly free_pages pages are left.
  void FillLeaving(long free_pages) const {
    const std::string filler = PathOf("filler");
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(kPage, 'f');
    long pages = 0;
    while (write(fd, page.data(), page.size()) == kPage) ++pages;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GE(pages, free_pages);
    ASSERT_EQ(ftruncate(fd, (pages - free_pages) * kPage), 0);
    close(fd);
    struct statvfs fs;
    ASSERT_EQ(statvfs(path().c_str(), &fs), 0);
    ASSERT_EQ(static_cast<long>(fs.f_bavail) * static_cast<long>(fs.f_bsize), free_pages * kPage);
  }

 private:
  ScratchDir dir_;
  bool mounted_ = false;
};

TEST(DiskFull, DataFileThatDoesNotFitStopsWith101AndIsLeftEmpty) {
  struct Case {
    const char* what;
    long free_pages;     // left before the run
    bool earlier_files;  // "OUT.txt" and "WORK.txt" of an earlier run exist
    int code;            // 0: normal end
    CallSite place;      // where it stops
    const char* out;     // "OUT.txt" afterwards, nullptr when absent
    const char* work;    // "WORK.txt" afterwards, nullptr when absent
    bool report;         // the coefficients were shown
  };
  const Case cases[] = {
      {"no room for OUT.txt", 0, false, 101, fit_places::kCloseSystemFile, "", nullptr, false},
      {"room for OUT.txt only", 1, false, 101, solver_places::kCloseSolutionFile,
       kExampleOut.c_str(), "", false},
      // Emptying an existing file gives its room back before the write.
      {"full, but the files of an earlier run", 0, true, 0, kUnnamedPlace, kExampleOut.c_str(),
       kExampleWork.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
    testsupport::WriteFileBytes(disk.PathOf("IN.txt"), kExampleIn);
    if (c.earlier_files) {
      testsupport::WriteFileBytes(disk.PathOf("OUT.txt"), "earlier run");
      testsupport::WriteFileBytes(disk.PathOf("WORK.txt"), "earlier run");
    }
    ASSERT_NO_FATAL_FAILURE(disk.FillLeaving(c.free_pages));
    const ProcessResult r = RunIn(disk.path());
    if (c.code == 0) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, "");
    } else {
      ExpectFailure(r, c.code, c.place);
    }
    EXPECT_EQ(r.err, c.report ? ExampleScreen() : ExampleTable());
    ExpectFile(disk.PathOf("OUT.txt"), c.out);
    ExpectFile(disk.PathOf("WORK.txt"), c.work);
  }
}

// ---------------------------------------------------------------------------
// Permissions. Root passes every permission check, so as root the program
// runs as the unprivileged user nobody, from a copy of the binary in a
// directory every user can read; otherwise it runs as the caller, and the
// modes below deny the owner too.

constexpr int kNobody = 65534;

class PermissionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
    binary_ = base_.PathOf("powerfit");
    std::filesystem::copy_file(POWERFIT_BINARY, binary_);
    ASSERT_EQ(chmod(binary_.c_str(), 0755), 0);
    run_dir_ = base_.PathOf("run");
    ASSERT_EQ(mkdir(run_dir_.c_str(), 0755), 0);
  }
  void TearDown() override { chmod(run_dir_.c_str(), 0755); }

  std::string PathOf(const std::string& name) const { return run_dir_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes, mode_t mode) const {
    testsupport::WriteFileBytes(PathOf(name), bytes);
    ASSERT_EQ(chmod(PathOf(name).c_str(), mode), 0);
  }

  ProcessResult Run() const {
    RunOptions options;
    options.dir = run_dir_;
    if (geteuid() == 0) options.run_as = kNobody;
    options.program_copy = true;
    return testsupport::RunProgram({binary_}, options);
  }

  ScratchDir base_;
  std::string binary_;
  std::string run_dir_;
};

TEST_F(PermissionTest, AccessDeniedStopsWithFive) {
  struct Case {
    const char* what;
    mode_t dir_mode;
    mode_t in_mode;
    const char* protected_file;  // an earlier file of this name, mode 0444
    const std::string* screen;   // what the screen shows
    const char* out;             // "OUT.txt" afterwards, nullptr when absent
    CallSite place;              // where it stops
  };
  const std::string nothing;
  const std::string table = ExampleTable();
  const Case cases[] = {
      {"unreadable IN.txt", 0777, 0200, nullptr, &nothing, nullptr, fit_places::kOpenMeasurements},
      {"read-only directory", 0555, 0644, nullptr, &table, nullptr, fit_places::kCreateSystemFile},
      {"read-only OUT.txt", 0777, 0644, "OUT.txt", &table, "earlier run",
       fit_places::kCreateSystemFile},
      {"read-only WORK.txt", 0777, 0644, "WORK.txt", &table, kExampleOut.c_str(),
       solver_places::kCreateSolutionFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chmod(run_dir_.c_str(), 0755), 0);
    for (const char* name : {"IN.txt", "OUT.txt", "WORK.txt"}) unlink(PathOf(name).c_str());
    Put("IN.txt", kExampleIn, c.in_mode);
    if (c.protected_file != nullptr) Put(c.protected_file, "earlier run", 0444);
    ASSERT_EQ(chmod(run_dir_.c_str(), c.dir_mode), 0);

    const ProcessResult r = Run();
    ExpectFailure(r, 5, c.place);
    EXPECT_EQ(r.err, *c.screen);
    ExpectFile(PathOf("OUT.txt"), c.out);
    if (c.protected_file != nullptr) {
      EXPECT_EQ(testsupport::ReadFileBytes(PathOf(c.protected_file)), "earlier run");
    }
  }
}

// A directory that may be written and searched but not read cannot be
// opened for its lock: the run goes on unlocked, as a lone run.
TEST_F(PermissionTest, DirectoryThatMayNotBeReadRunsUnlocked) {
  Put("IN.txt", kExampleIn, 0644);
  ASSERT_EQ(chmod(run_dir_.c_str(), 0333), 0);
  const ProcessResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ExampleScreen());
  ExpectFile(PathOf("OUT.txt"), kExampleOut.c_str());
  ExpectFile(PathOf("WORK.txt"), kExampleWork.c_str());
}

// ---------------------------------------------------------------------------
// Names that are not plain files.

TEST(OddFiles, DirectoriesAndLinkLoopsStopWithTheSystemsCode) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> prepare;
    int code;
    CallSite place;
    bool table_shown;
  };
  const Case cases[] = {
      {"IN.txt a directory", [](const ScratchDir& d) { mkdir(d.PathOf("IN.txt").c_str(), 0755); },
       5, fit_places::kOpenMeasurements, false},
      {"IN.txt a symbolic link to itself",
       [](const ScratchDir& d) { symlink("IN.txt", d.PathOf("IN.txt").c_str()); }, 3,
       fit_places::kOpenMeasurements, false},
      {"IN.txt a link loop of two",
       [](const ScratchDir& d) {
         symlink("other", d.PathOf("IN.txt").c_str());
         symlink("IN.txt", d.PathOf("other").c_str());
       },
       3, fit_places::kOpenMeasurements, false},
      {"OUT.txt a directory",
       [](const ScratchDir& d) {
         d.Write("IN.txt", kExampleIn);
         mkdir(d.PathOf("OUT.txt").c_str(), 0755);
       },
       5, fit_places::kCreateSystemFile, true},
      // A file that cannot be created because its path is missing.
      {"OUT.txt a dangling link into a missing directory",
       [](const ScratchDir& d) {
         d.Write("IN.txt", kExampleIn);
         symlink("missing/OUT.txt", d.PathOf("OUT.txt").c_str());
       },
       3, fit_places::kCreateSystemFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.prepare(dir);
    const ProcessResult r = RunIn(dir.path());
    ExpectFailure(r, c.code, c.place);
    EXPECT_EQ(r.err, c.table_shown ? ExampleTable() : "");
    EXPECT_FALSE(Exists(dir.PathOf("WORK.txt")));
  }
}

// The system file written to /dev/null reads back empty: no equations, an
// empty "WORK.txt", and both unknowns read as 0, so a = e^0 = 1 and b = 0.
// Every fitted value is then 1; with every y = 3 each deviation is 2 and
// e = sqrt(12 * 4 / 12) = 2 exactly.
TEST(OddFiles, SystemFileOnDevNullRunsToANormalEnd) {
  ScratchDir dir;
  dir.Write("IN.txt", "1 2 3 4 5 6 7 8 9 10 11 12\r\n3 3 3 3 3 3 3 3 3 3 3 3\r\n");
  ASSERT_EQ(symlink("/dev/null", dir.PathOf("OUT.txt").c_str()), 0);
  const ProcessResult r = RunIn(dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Table(std::vector<std::string>(12, "   3.00")) +
                       Report("  1.000", "  0.000", " 2.0000000000E+00"));
  EXPECT_EQ(dir.Read("WORK.txt"), "");
  EXPECT_EQ(std::filesystem::read_symlink(dir.PathOf("OUT.txt")), "/dev/null");
}

// Started with descriptor 0 closed, the program has /dev/null there before
// it opens a data file, so "IN.txt" cannot take its place.
TEST(OddFiles, ClosedStandardInputIsFilledBeforeAnyDataFile) {
  if (testsupport::kUnderEmulator)
    GTEST_SKIP() << "under an emulator, which opens files of its own before the program starts";
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.PathOf("IN.txt").c_str(), 0644), 0);
  RunOptions options;
  options.close_stdin = true;
  std::string descriptor_0;
  options.after_start = [&](pid_t pid) {
    const bool waiting = testsupport::WaitUntilInSystemCall(pid, SYS_ppoll);
    EXPECT_TRUE(waiting) << "the program never waited there";
    std::error_code error;
    descriptor_0 =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", error).string();
    kill(pid, waiting ? SIGTERM : SIGKILL);
  };
  const ProcessResult r = RunIn(dir.path(), options);
  EXPECT_EQ(descriptor_0, "/dev/null");
  EXPECT_EQ(r.term_signal, SIGTERM);
}

// ---------------------------------------------------------------------------
// The failure message's own write: a broken pipe or a file over its size
// limit is a failed write there, never a signal in place of the code.

TEST(FailureMessage, StatusIsTheCodeWhenStandardOutputCannotTakeIt) {
  ScratchDir dir;  // no IN.txt: code 2
  {
    SCOPED_TRACE("standard output a pipe nobody reads");
    const int unread = PipeNobodyReads();
    ASSERT_GE(unread, 0);
    RunOptions options;
    options.stdout_fd = unread;
    const ProcessResult r = RunIn(dir.path(), options);
    close(unread);
    EXPECT_EQ(r.exit_code, 2) << "signal " << r.term_signal;
  }
  {
    SCOPED_TRACE("standard output a file over the size limit");
    const std::string path = dir.PathOf("stdout");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    RunOptions options;
    options.stdout_fd = fd;
    options.in_child = [] {
      const rlimit limit{10, 10};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    const ProcessResult r = RunIn(dir.path(), options);
    close(fd);
    EXPECT_EQ(r.exit_code, 2) << "signal " << r.term_signal;
    EXPECT_EQ(testsupport::ReadFileBytes(path), "Runtime er");
  }
}

// Standard output a non-blocking pipe that is full when the message comes:
// the message waits for room, as the screen's text does, and reaches the
// pipe whole once it is read.
TEST(FailureMessage, WaitsForAFullNonBlockingPipe) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  ScratchDir dir;  // no IN.txt: code 2
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  while (write(ends[1], filler.data(), filler.size()) > 0) {
  }
  RunOptions options;
  options.stdout_fd = ends[1];
  std::string piped;
  options.after_start = [&](pid_t pid) {
    close(ends[1]);
    EXPECT_TRUE(testsupport::WaitUntilInSystemCall(pid, SYS_ppoll))
        << "the message did not wait for the pipe";
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) {
      piped.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
  };
  const ProcessResult r = RunIn(dir.path(), options);
  EXPECT_EQ(r.exit_code, 2) << "signal " << r.term_signal;
  ASSERT_GE(piped.size(), filler.size());
  EXPECT_EQ(piped.substr(0, filler.size()), filler);
  ExpectFailureMessage(piped.substr(filler.size()), 2, fit_places::kOpenMeasurements);
}

// ---------------------------------------------------------------------------
// Signals at each point where a run can wait: the opening of a FIFO waits
// for its other side, a read of one for its data, and the final input for
// a line. SIGINT is the break: 255, and "^C" only where the console itself
// finds it (a file call that it interrupts ends the run without one).
// SIGTERM and SIGHUP end the program by their default action. Either way a
// data file is complete or absent, never partly written.

struct Moment {
  const char* what;
  long system_call;  // the call the program waits in
  std::function<void(const ScratchDir&)> prepare;
  std::function<int(const ScratchDir&)> feed;  // after the start; returns a descriptor to close
  std::string screen;                          // what has been shown by then
  const std::string* out;                      // "OUT.txt" afterwards; nullptr: a FIFO or absent
  const std::string* work;
  bool console_waits;  // the console, not a file call, is waiting
};

std::vector<Moment> Moments() {
  const auto example_in = [](const ScratchDir& d) { d.Write("IN.txt", kExampleIn); };
  const auto fifo = [](const ScratchDir& d, const char* name) {
    ASSERT_EQ(mkfifo(d.PathOf(name).c_str(), 0644), 0);
  };
  const auto no_feed = [](const ScratchDir&) { return -1; };
  return {
      {"IN.txt opening", SYS_ppoll, [=](const ScratchDir& d) { fifo(d, "IN.txt"); }, no_feed, "",
       nullptr, nullptr, false},
      {"IN.txt reading", SYS_ppoll, [=](const ScratchDir& d) { fifo(d, "IN.txt"); },
       [](const ScratchDir& d) {
         // Holds the FIFO open for writing, with only the x line written.
         const int fd = open(d.PathOf("IN.txt").c_str(), O_RDWR);
         const std::string x_line = kExampleIn.substr(0, kExampleIn.find('\n') + 1);
         EXPECT_EQ(write(fd, x_line.data(), x_line.size()), static_cast<ssize_t>(x_line.size()));
         return fd;
       },
       "", nullptr, nullptr, false},
      {"OUT.txt opening", SYS_openat,
       [=](const ScratchDir& d) {
         example_in(d);
         fifo(d, "OUT.txt");
       },
       no_feed, ExampleTable(), nullptr, nullptr, false},
      {"WORK.txt opening", SYS_openat,
       [=](const ScratchDir& d) {
         example_in(d);
         fifo(d, "WORK.txt");
       },
       no_feed, ExampleTable(), &kExampleOut, nullptr, false},
      {"final input", SYS_ppoll, example_in, no_feed, ExampleScreen(), &kExampleOut, &kExampleWork,
       true},
  };
}

void ExpectDataFile(const ScratchDir& dir, const char* name, const std::string* expected) {
  const std::string path = dir.PathOf(name);
  if (expected != nullptr) {
    EXPECT_EQ(dir.Read(name), *expected) << name;
  } else {
    EXPECT_TRUE(!Exists(path) || IsFifo(path)) << name << " was written";
  }
}

class SignalTest : public testing::TestWithParam<int> {};

TEST_P(SignalTest, AtEachPointWhereTheRunWaits) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
  const int signal_number = GetParam();
  for (const Moment& m : Moments()) {
    SCOPED_TRACE(m.what);
    ScratchDir dir;
    m.prepare(dir);
    RunOptions options;
    options.keep_stdin_open = true;
    int held = -1;
    options.after_start = [&](pid_t pid) {
      held = m.feed(dir);
      const bool waiting = testsupport::WaitUntilInSystemCall(pid, m.system_call);
      EXPECT_TRUE(waiting) << "the program never waited there";
      kill(pid, waiting ? signal_number : SIGKILL);
    };
    const ProcessResult r = RunIn(dir.path(), options);
    if (held >= 0) close(held);
    if (signal_number == SIGINT) {
      EXPECT_EQ(r.exit_code, 255) << "signal " << r.term_signal;
      EXPECT_EQ(r.err, m.screen + (m.console_waits ? "^C\r\n" : ""));
    } else {
      EXPECT_EQ(r.term_signal, signal_number) << "exit " << r.exit_code;
      EXPECT_EQ(r.err, m.screen);
    }
    EXPECT_EQ(r.out, "");  // never a failure message
    ExpectDataFile(dir, "OUT.txt", m.out);
    ExpectDataFile(dir, "WORK.txt", m.work);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal_info) {
                           switch (signal_info.param) {
                             case SIGINT:
                               return std::string("SIGINT");
                             case SIGTERM:
                               return std::string("SIGTERM");
                             default:
                               return std::string("SIGHUP");
                           }
                         });

// ---------------------------------------------------------------------------
// Big and odd input, on the optimised build only. The file is read in
// 128-byte loads from one fixed buffer, so memory does not grow with the
// input and the number of reads is the size over 128.

class BigInputTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef POWERFIT_RELEASE_BUILD
    GTEST_SKIP() << "big inputs run on the release build only";
#endif
    if (testsupport::kUnderEmulator)
      GTEST_SKIP() << "under an emulator, whose own memory and reads would be measured";
  }
};

constexpr size_t kFiftyMegabytes = 50u << 20;

// The read calls of a run, counted by strace; -1 when strace cannot run.
long ReadCalls(const std::string& dir) {
  const char* strace = "/usr/bin/strace";
  if (access(strace, X_OK) != 0) return -1;
  const std::string log = dir + "/strace.log";
  RunOptions options;
  options.dir = dir;
  options.timeout_seconds = 240;
  const ProcessResult r = testsupport::RunProgram(
      {strace, "-c", "-e", "trace=read", "-o", log, POWERFIT_BINARY}, options);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    // % time, seconds, usecs/call, calls, [errors], syscall
    if (fields.size() >= 5 && fields.back() == "read") {
      std::remove(log.c_str());
      return std::stol(fields[3]);
    }
  }
  return -1;
}

// A token of a million digits: the reader splits it every 64 bytes, and
// each piece is a number of its own. Pieces of 62 zeros and a two-digit
// number give x = 1 ... 12; the rest of the line, all further pieces, is
// skipped after the twelfth x.
std::string MillionDigitLine() {
  std::string token;
  token.reserve(1000000);
  for (int i = 1; token.size() < 1000000; ++i) {
    char piece[3];
    std::snprintf(piece, sizeof piece, "%02d", (i - 1) % 12 + 1);
    token += std::string(62, '0') + piece;
  }
  token.resize(1000000);
  return token + "\r\n";
}

// What a run of one input shows, how much memory it took at its peak and
// how many read calls it made.
struct Measured {
  ProcessResult result;
  long reads = -1;
  size_t size = 0;
};

Measured Measure(const std::function<std::string()>& make_input) {
  ScratchDir dir;
  Measured m;
  {
    // The input is not kept: a child forked from this process counts the
    // parent's memory as its own until it execs.
    const std::string input = make_input();
    m.size = input.size();
    dir.Write("IN.txt", input);
  }
  m.result = RunIn(dir.path());
  m.reads = ReadCalls(dir.path());
  return m;
}

TEST_F(BigInputTest, ResultsMemoryAndReadsDoNotDependOnTheSize) {
  struct Case {
    const char* what;
    std::function<std::string()> big;
    std::function<std::string()> small;  // the same outcome from a small input
    int code;
  };
  const auto example = [] { return kExampleIn; };
  const Case cases[] = {
      {"50 MB of blanks before the numbers",
       [] { return std::string(kFiftyMegabytes, ' ') + kExampleIn; }, example, 0},
      {"a token of a million digits", [] { return MillionDigitLine() + kExampleY; }, example, 0},
      // Every byte separates numbers: all 24 read as 0, and ln 0 stops.
      {"10 MB of NUL bytes", [] { return std::string(10u << 20, '\0'); },
       [] { return std::string(200, '\0'); }, 207},
  };
  const std::string zero_table =
      TableOf(std::vector<std::string>(12, "   0.0"), std::vector<std::string>(12, "   0.00"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measured small = Measure(c.small);
    const Measured big = Measure(c.big);
    for (const Measured* m : {&small, &big}) {
      const ProcessResult& r = m->result;
      if (c.code == 0) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, ExampleScreen());
      } else {
        // The logarithm of the first x, 0, stops.
        ExpectFailure(r, c.code, fit_places::kLnX);
        EXPECT_EQ(r.err, zero_table);
      }
    }
    RecordProperty(std::string(c.what) + ": peak kB and read calls, small and big",
                   std::to_string(small.result.max_rss_kb) + " " + std::to_string(small.reads) +
                       ", " + std::to_string(big.result.max_rss_kb) + " " +
                       std::to_string(big.reads));
    // The same fixed buffers whatever the size: at most a few pages more,
    // against megabytes of input.
    EXPECT_LE(big.result.max_rss_kb, small.result.max_rss_kb + 256)
        << "small input: " << small.result.max_rss_kb << " kB";
    // One read call per further 128-byte load.
    ASSERT_GT(small.reads, 0) << "strace could not count the read calls";
    const long extra_loads = static_cast<long>((big.size - small.size) / 128);
    EXPECT_NEAR(big.reads - small.reads, extra_loads, 2)
        << "small input: " << small.reads << " reads";
  }
}

}  // namespace
