// Every system call of a normal run, failed in turn with each errno that
// call can give (strace injects the failure into that one call), must still
// end the run in a way the program documents: a documented status, or 255;
// status 0 only with the whole report and the files of a normal run; no
// partly written file; no hang; the failure message on standard output only.
// The cases run in parallel, bounded in time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/strace.h"

namespace {

using namespace testsupport;

// The errno values each call can give (its manual page), as strace names them.
const std::map<std::string, std::vector<std::string>>& ErrorsOfCalls() {
  static const std::map<std::string, std::vector<std::string>> errors = {
      {"openat", {"ENOENT", "EACCES", "EPERM",  "EMFILE", "ENFILE",    "ENOSPC",       "EDQUOT",
                  "EIO",    "EINTR",  "EROFS",  "ENXIO",  "ELOOP",     "ENAMETOOLONG", "ENOTDIR",
                  "EISDIR", "ENOMEM", "EAGAIN", "EFBIG",  "EOVERFLOW", "ETXTBSY",      "ENODEV",
                  "EBUSY",  "EINVAL", "EEXIST", "EFAULT"}},
      {"read", {"EINTR", "EAGAIN", "EIO", "EBADF", "EISDIR", "EINVAL", "EFAULT"}},
      {"write",
       {"EINTR", "EAGAIN", "EIO", "ENOSPC", "EDQUOT", "EFBIG", "EPIPE", "EBADF", "EINVAL", "EFAULT",
        "EPERM", "EDESTADDRREQ"}},
      {"close", {"EINTR", "EIO", "EBADF", "ENOSPC", "EDQUOT"}},
      {"newfstatat",
       {"EINTR", "EIO", "EBADF", "ENOMEM", "EOVERFLOW", "EACCES", "ELOOP", "ENOENT", "ENOTDIR",
        "ENAMETOOLONG", "EFAULT"}},
      {"fstat", {"EINTR", "EIO", "EBADF", "ENOMEM", "EOVERFLOW", "EFAULT"}},
      {"getdents64", {"EINTR", "EIO", "EBADF", "ENOENT", "ENOTDIR", "EINVAL", "ENOMEM", "EFAULT"}},
      {"flock", {"EINTR", "EBADF", "ENOLCK", "EAGAIN", "EINVAL"}},  // EAGAIN is EWOULDBLOCK
      {"fcntl", {"EINTR", "EBADF", "EINVAL", "EAGAIN", "EACCES"}},
      {"poll", {"EINTR", "ENOMEM", "EINVAL", "EFAULT"}},
      {"ppoll", {"EINTR", "ENOMEM", "EINVAL", "EFAULT"}},
      {"rt_sigaction", {"EINVAL", "EFAULT"}},
      {"rt_sigprocmask", {"EINVAL", "EFAULT"}},
      {"ioctl", {"EINTR", "ENOTTY", "EIO", "EBADF", "EINVAL"}},
      {"lstat", {"EINTR", "EIO", "EACCES", "ELOOP", "ENOENT", "ENOMEM"}},
      {"dup2", {"EINTR", "EBADF", "EMFILE", "EBUSY"}},
  };
  return errors;
}

// Every status the program documents besides 0 and 255.
const std::set<int> kDocumentedFailures = {2,   3,   4,   5,   6,   30,  101, 106,
                                           150, 152, 160, 161, 200, 201, 205, 207};

// A write of screen text that failed with an errno the screen drops (a
// pipe nobody reads and the like): the run ends normally without that text.
bool DroppedScreenWrite(const TracedCall& call, const std::string& error) {
  const std::set<std::string> failing = {"EIO", "ENOSPC", "EDQUOT", "EFBIG", "EINTR", "EAGAIN"};
  return call.name == "write" && call.line.rfind("write(2,", 0) == 0 && failing.count(error) == 0;
}

struct Case {
  TracedCall call;
  std::string error;
};

// What is wrong with the way the case ended; empty when nothing is.
std::string Judge(const Case& c, const ProcessResult& r, const ScratchDir& dir) {
  if (r.term_signal != 0) return "ended by signal " + std::to_string(r.term_signal);
  if (r.err.find("Runtime error") != std::string::npos) return "the message went to the screen";
  for (const auto& [name, whole] :
       {std::pair<const char*, const std::string*>{"OUT.txt", &kExampleOut},
        {"WORK.txt", &kExampleWork}}) {
    if (!dir.Exists(name)) continue;
    const std::string bytes = dir.Read(name);
    if (!bytes.empty() && bytes != *whole) return std::string("partly written ") + name;
  }
  if (r.exit_code == 0) {
    if (!r.out.empty()) return "a message with status 0";
    if (!dir.Exists("OUT.txt") || dir.Read("OUT.txt") != kExampleOut || !dir.Exists("WORK.txt") ||
        dir.Read("WORK.txt") != kExampleWork) {
      return "status 0 without the files of a normal run";
    }
    if (r.err != ExampleScreen() && !DroppedScreenWrite(c.call, c.error)) {
      return "status 0 without the whole report";
    }
    return "";
  }
  if (r.exit_code == 255) return r.out.empty() ? "" : "a message with status 255";
  if (kDocumentedFailures.count(r.exit_code) == 0) {
    return "undocumented status " + std::to_string(r.exit_code);
  }
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n",
                r.exit_code);
  std::smatch message;
  if (!std::regex_match(r.out, message, std::regex(expected))) return "message " + r.out;
  // The place it names is one the manual page lists.
  if (!DocumentedPlace(message[1].str())) return "a place not in the table: " + r.out;
  return "";
}

TEST(FaultSweep, EveryFailingCallOfANormalRunEndsItAsDocumented) {
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN();
#ifdef POWERFIT_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' own system calls are not the program's; the sweep runs on "
                  "the builds without them";
#endif
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: the sweep needs it";
  ScratchDir traced;
  traced.Write("IN.txt", kExampleIn);
  RunOptions trace_options;
  trace_options.dir = traced.path();
  const std::vector<TracedCall> calls = TraceRun(trace_options);
  // The program's own calls start where it looks at its standard descriptors;
  // the loader's before it are not the program's.
  const int start = FindCall(calls, "poll([{fd=0, events=0}, {fd=1");
  ASSERT_GE(start, 0) << "the trace has no start of the program";

  std::vector<Case> cases;
  for (size_t i = static_cast<size_t>(start); i < calls.size(); ++i) {
    const auto errors = ErrorsOfCalls().find(calls[i].name);
    if (calls[i].name == "exit_group") continue;
    ASSERT_NE(errors, ErrorsOfCalls().end()) << "no errno list for " << calls[i].line;
    for (const std::string& error : errors->second) cases.push_back({calls[i], error});
  }
  RecordProperty("cases", static_cast<int>(cases.size()));

  std::atomic<size_t> next{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  const auto started = std::chrono::steady_clock::now();
  const auto work = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Case& c = cases[i];
      ScratchDir dir;
      dir.Write("IN.txt", kExampleIn);
      RunOptions options;
      options.dir = dir.path();
      options.timeout_seconds = 20;
      const ProcessResult r = RunInjected(c.call, "error=" + c.error, options);
      const std::string wrong =
          r.exit_code == -1 && r.term_signal == SIGKILL ? "hung" : Judge(c, r, dir);
      if (wrong.empty()) continue;
      std::lock_guard<std::mutex> hold(failures_lock);
      failures.push_back(c.error + " at " + c.call.line + ": " + wrong + " (status " +
                         std::to_string(r.exit_code) + ")");
    }
  };
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  RecordProperty("seconds", static_cast<int>(seconds.count()));
  std::printf("%zu injected faults in %lld s\n", cases.size(),
              static_cast<long long>(seconds.count()));

  EXPECT_GT(cases.size(), 500u) << "the trace holds too few calls";
  std::sort(failures.begin(), failures.end());
  for (size_t i = 0; i < failures.size() && i < 40; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u);
}

}  // namespace
