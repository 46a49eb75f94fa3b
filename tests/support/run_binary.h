// Runs a built program as a child in a new session, so it never has a
// controlling terminal, and collects what it writes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;      // -1 when ended by a signal
  int term_signal = 0;     // the signal that ended it, or 0
  bool timed_out = false;  // killed for running past its time: a hang
  std::string out;         // standard output
  std::string err;         // standard error (the screen without a terminal)
  // Peak resident memory of the child; until its exec that includes what it
  // shares with this process, so keep large buffers out of it at the start.
  long max_rss_kb = 0;
};

struct RunOptions {
  std::string dir = ".";     // working directory
  std::string input;         // bytes fed to standard input
  bool close_stdin = false;  // start with descriptor 0 closed
  int timeout_seconds = 60;  // killed after this
  // Standard input stays open after the input bytes, so a read of it waits
  // until the child is ended.
  bool keep_stdin_open = false;
  // Runs as this user and group (uid = gid) instead of the caller's; -1 keeps
  // the caller's. Needs root.
  int run_as = -1;
  // Called in the parent once the child is started, before its output is
  // collected (for sending signals at a chosen point).
  std::function<void(pid_t)> after_start;
  // Descriptors the child gets as standard input, output or error instead of
  // the pipes of this run (a full pipe, /dev/full, a file); -1 uses the pipes.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Called in the child just before the program starts (resource limits).
  std::function<void()> in_child;
  // argv[0] is a copy of the built program: it is started like the program.
  bool program_copy = false;
};

// Set when the tests and the programs run under a user-mode emulator (a
// cross build): between them and the kernel stands the emulator, whose
// system calls, descriptors and memory are what the host sees.
inline constexpr bool kUnderEmulator =
#if defined(POWERFIT_TEST_UNDER_EMULATOR)
    true;
#else
    false;
#endif

// Skips a test that watches or changes the program's system calls (strace,
// /proc/PID/syscall) under an emulator: the kernel sees only the
// emulator's calls, numbered as the host numbers them.
#define POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN() \
  if (testsupport::kUnderEmulator)             \
  GTEST_SKIP() << "under an emulator, whose own system calls are all the kernel shows"

// When the environment variable POWERFIT_TEST_WRAPPER holds a command (words
// separated by blanks, the first an absolute path), runs of the programs
// built in this tree (POWERFIT_BUILD_DIR) and of a copy of the program go
// through it, e.g. a memory checker or the emulator of a cross build; when POWERFIT_TEST_PROGRAM
// names a program, it runs in place of POWERFIT_BINARY (the same program linked otherwise, say).
ProcessResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// argv as RunProgram starts it, for a test that starts a program itself.
std::vector<std::string> WrappedCommand(const std::vector<std::string>& argv);

// Runs the built powerfit with its working directory in dir.
ProcessResult RunPowerfitIn(const std::string& dir, RunOptions options = {});

// Waits until the process is blocked in the given system call (a number from
// <sys/syscall.h>); false when it did not get there within the time.
bool WaitUntilInSystemCall(pid_t pid, long system_call, int timeout_seconds = 30);

// Waits until the process has the file open (a descriptor of it links to
// target); false when the process ended or the time ran out first.
bool WaitUntilFileOpen(pid_t pid, const std::string& target, int timeout_seconds = 30);

// The write end of a pipe whose read end is already closed: writing to it
// fails with EPIPE (SIGPIPE if not ignored). -1 when no pipe can be made.
int PipeNobodyReads();

}  // namespace testsupport
