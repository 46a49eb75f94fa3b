/*
 * Runs a command under strace, once to list its system calls and again with one of them changed.
 * The first run's log becomes a list in which a call is known by its name and its count among
 * calls of that name. That pair picks the call out of the second run, so both runs need the same
 * command, options and starting files, or the count points elsewhere. The functions given a
 * tracer's pid look at one still running instead.
 */
#include "tests/support/strace.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

namespace testsupport {
namespace {

// The leak check of a sanitized program does not work under a tracer; its
// leaks are looked for in the runs without one.
RunOptions Traceable(RunOptions options) {
  // Copied before the member is replaced, so the caller's own hook still runs, after the variable
  // is set.
  const std::function<void()> then = options.in_child;
  options.in_child = [then] {
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (then) then();
  };
  return options;
}

}  // namespace

std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::vector<TracedCall> TraceRun(const RunOptions& options,
                                 const std::vector<std::string>& command) {
  char log[] = "/tmp/powerfit-trace-XXXXXX";
  const int fd = mkstemp(log);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // Only the name is needed: strace opens the file itself.
  close(fd);
  std::vector<std::string> argv = {StracePath(), "-qq", "-o", log};
  argv.insert(argv.end(), command.begin(), command.end());
  RunProgram(argv, Traceable(options));
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t paren = line.find('(');
    // Signal reports such as "--- SIGINT" are passed over here.
    if (line.empty() || line[0] < 'a' || line[0] > 'z' || paren == std::string::npos) continue;
    TracedCall call;
    call.name = line.substr(0, paren);
    // The names openat, read, openat are numbered 1, 1, 2.
    call.nth = ++seen[call.name];
    call.line = line;
    calls.push_back(call);
  }
  unlink(log);
  return calls;
}

ProcessResult RunInjected(const TracedCall& call, const std::string& injection,
                          const RunOptions& options, const std::vector<std::string>& command) {
  // The second openat with "error=EIO" gives "inject=openat:error=EIO:when=2".
  std::vector<std::string> argv = {
      StracePath(), "-qq",
      "-o",         "/dev/null",
      "-e",         "trace=" + call.name,
      "-e",         "inject=" + call.name + ":" + injection + ":when=" + std::to_string(call.nth)};
  argv.insert(argv.end(), command.begin(), command.end());
  return RunProgram(argv, Traceable(options));
}

pid_t TracedChild(pid_t tracer) {
  const std::string path =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  std::ifstream in(path);
  long child = -1;
  // With no child the list is empty and the read fails, giving -1.
  return in >> child ? static_cast<pid_t>(child) : -1;
}

bool WaitUntilLogged(pid_t tracer, const std::string& log, const std::string& text,
                     int timeout_seconds) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (logged.find(text) != std::string::npos) return true;
    if (kill(tracer, 0) != 0) return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are compared, so a limit of 60 ends between 60 and 61 seconds.
    if (now.tv_sec - start.tv_sec > timeout_seconds) return false;
    usleep(10000);
  }
}

int FindCall(const std::vector<TracedCall>& calls, const std::string& text, int from) {
  for (int i = from; i < static_cast<int>(calls.size()); ++i) {
    if (calls[static_cast<size_t>(i)].line.find(text) != std::string::npos) return i;
  }
  return -1;
}

int FindCallAfter(const std::vector<TracedCall>& calls, const std::string& after,
                  std::string text) {
  const int from = after.empty() ? 0 : FindCall(calls, after);
  if (from < 0) return -1;
  if (const size_t at = text.find("{fd}"); at != std::string::npos) {
    const std::string& line = calls[static_cast<size_t>(from)].line;
    const size_t result = line.rfind("= ");
    if (result == std::string::npos) return -1;
    // After a line ending in "= 3", "newfstatat({fd}," becomes "newfstatat(3,". With no blank
    // after the number, the rest of the line is taken.
    text.replace(at, 4, line.substr(result + 2, line.find(' ', result + 2) - result - 2));
  }
  return FindCall(calls, text, from);
}

}  // namespace testsupport
