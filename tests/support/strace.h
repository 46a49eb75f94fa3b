// System calls of a run of the program, seen and changed through strace.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace testsupport {

// strace's path, or empty when it is not installed (the tests that need it
// then skip, saying so).
std::string StracePath();

// Skips a test that watches or changes the program's system calls where it
// cannot: under an emulator, or without strace.
#define POWERFIT_SKIP_UNLESS_TRACEABLE()  \
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN(); \
  if (testsupport::StracePath().empty()) GTEST_SKIP() << "strace is not installed"

struct TracedCall {
  std::string name;  // "openat"
  int nth = 0;       // 1 for the first call of this name in the run, 2 for the next, ...
  std::string line;  // strace's line for it
};

// The system calls a run of the program (or of command, which starts it)
// makes, in order, from its execve on.
std::vector<TracedCall> TraceRun(const RunOptions& options,
                                 const std::vector<std::string>& command = {POWERFIT_BINARY});

// Runs the program with the call changed as strace's injection says
// ("error=EIO", "signal=SIGINT"); only that one call is changed.
ProcessResult RunInjected(const TracedCall& call, const std::string& injection,
                          const RunOptions& options,
                          const std::vector<std::string>& command = {POWERFIT_BINARY});

// The program a tracer runs: the tracer's first child, or -1 when it has
// none (yet).
pid_t TracedChild(pid_t tracer);

// Waits until the tracer's log (its -o file) holds the text, as
// "--- stopped by SIGSTOP ---" once a stop injected into the program has
// taken hold; false after a generous limit, or when the tracer has ended.
bool WaitUntilLogged(pid_t tracer, const std::string& log, const std::string& text,
                     int timeout_seconds = 60);

// The first call whose line contains text, from index from on; -1 if none.
int FindCall(const std::vector<TracedCall>& calls, const std::string& text, int from = 0);

// The first call with text at or after the first call with after (from the
// start when after is empty); "{fd}" in text stands for what that call
// returned, since descriptor numbers depend on what the run inherited.
int FindCallAfter(const std::vector<TracedCall>& calls, const std::string& after, std::string text);

}  // namespace testsupport
