// Every system call of a run, failed in turn with each errno that call can
// give (strace injects the failure into that one call), must still end the
// run in a way the program documents: a documented status, or 255; status 0
// only with the whole report and the files of a normal run; no partly
// written file; no hang; the failure message on standard output only, with
// a code its place lists. Swept are a normal run, and a failing run whose
// failure message is written to a blocking and to a non-blocking standard
// output. The cases run in parallel, bounded in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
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

// The errno values each call can give (its manual page), as strace names
// them: packaging/call-errors.tsv, from which the table of failure places
// takes each place's codes too.
const std::map<std::string, std::vector<std::string>>& ErrorsOfCalls() {
  static const std::map<std::string, std::vector<std::string>> errors = [] {
    std::map<std::string, std::vector<std::string>> table;
    std::istringstream in(
        ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/packaging/call-errors.tsv"));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::istringstream names(line.substr(tab + 1));
      std::vector<std::string>& list = table[line.substr(0, tab)];
      for (std::string name; names >> name;) list.push_back(name);
    }
    return table;
  }();
  return errors;
}

// Every status the program documents besides 0 and 255.
const std::set<int> kDocumentedFailures = {2,   3,   4,   5,   6,   30,  101, 106,
                                           150, 152, 160, 161, 200, 201, 205, 207};

// A write that failed with an errno the stream drops: only a pipe nobody
// reads, for the screen's text; every failure but an interruption or a
// stream that takes no more for now, for the failure message.
bool DroppedWrite(const TracedCall& call, const std::string& error, int fd) {
  if (call.name != "write" || call.line.rfind("write(" + std::to_string(fd) + ",", 0) != 0) {
    return false;
  }
  return fd == 2 ? error == "EPIPE" : error != "EINTR" && error != "EAGAIN";
}

struct Case {
  TracedCall call;
  std::string error;
};

// What is wrong with the message of a run that ended with a failure status;
// empty when nothing is.
std::string JudgeMessage(const ProcessResult& r) {
  if (kDocumentedFailures.count(r.exit_code) == 0) {
    return "undocumented status " + std::to_string(r.exit_code);
  }
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n",
                r.exit_code);
  std::smatch message;
  if (!std::regex_match(r.out, message, std::regex(expected))) return "message " + r.out;
  // The place it names is one the manual page lists, with this code.
  if (!DocumentedPlace(message[1].str())) return "a place not in the table: " + r.out;
  if (!DocumentedFailure(message[1].str(), r.exit_code)) {
    return "a code its place does not list: " + r.out;
  }
  return "";
}

// What is wrong with the way a case of the normal run ended.
std::string JudgeNormalRun(const Case& c, const ProcessResult& r, const ScratchDir& dir) {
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
    if (r.err != ExampleScreen() && !DroppedWrite(c.call, c.error, 2)) {
      return "status 0 without the whole report";
    }
    return "";
  }
  if (r.exit_code == 255) return r.out.empty() ? "" : "a message with status 255";
  return JudgeMessage(r);
}

// What is wrong with the way a case of the run without "IN.txt" ended: it
// fails, and its message is whole unless the fault dropped it.
std::string JudgeFailedRun(const Case& c, const ProcessResult& r, const ScratchDir&) {
  if (r.term_signal != 0) return "ended by signal " + std::to_string(r.term_signal);
  if (!r.err.empty()) return "the screen shows " + r.err;
  if (r.exit_code == 0 || r.exit_code == 255) return "status " + std::to_string(r.exit_code);
  if (r.out.empty() && DroppedWrite(c.call, c.error, 1)) {
    return kDocumentedFailures.count(r.exit_code) != 0
               ? ""
               : "undocumented status " + std::to_string(r.exit_code);
  }
  return JudgeMessage(r);
}

using Judge = std::function<std::string(const Case&, const ProcessResult&, const ScratchDir&)>;

// Injects each case's fault into a run in a directory of its own made by
// prepare, and fails the test for every case that ended wrongly.
void Sweep(const std::vector<Case>& cases, const std::function<void(const ScratchDir&)>& prepare,
           const RunOptions& base, const Judge& judge) {
  std::atomic<size_t> next{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  const auto started = std::chrono::steady_clock::now();
  const auto work = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      const Case& c = cases[i];
      ScratchDir dir;
      prepare(dir);
      RunOptions options = base;
      options.dir = dir.path();
      options.timeout_seconds = 60;
      const ProcessResult r = RunInjected(c.call, "error=" + c.error, options);
      const std::string wrong = r.timed_out ? "hung" : judge(c, r, dir);
      if (wrong.empty()) continue;
      std::lock_guard<std::mutex> hold(failures_lock);
      failures.push_back(c.error + " at " + c.call.line + ": " + wrong + " (status " +
                         std::to_string(r.exit_code) + ")");
    }
  };
  // The processors this test may use (taskset, a runner's share), not the
  // machine's: more runs at once than those only wait on one another.
  cpu_set_t usable;
  const int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 2;
  const unsigned workers = static_cast<unsigned>(std::clamp(processors, 2, 8));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::printf("%zu injected faults in %lld s\n", cases.size(),
              static_cast<long long>(seconds.count()));

  std::sort(failures.begin(), failures.end());
  for (size_t i = 0; i < failures.size() && i < 40; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u);
}

// The sweep needs strace, and sees only the program's own calls where no
// sanitizer adds its own.
#ifdef POWERFIT_SANITIZED_BUILD
#define POWERFIT_SKIP_UNLESS_SWEEPABLE()                                                       \
  GTEST_SKIP() << "the sanitizers' own system calls are not the program's; the sweep runs on " \
                  "the builds without them"
#else
#define POWERFIT_SKIP_UNLESS_SWEEPABLE()  \
  POWERFIT_SKIP_IF_SYSTEM_CALLS_HIDDEN(); \
  if (StracePath().empty()) GTEST_SKIP() << "strace is not installed: the sweep needs it"
#endif

// Every errno of every call of a traced run, from the program's own start:
// where it looks at its standard descriptors (the loader's calls before it
// are not the program's).
std::vector<Case> CasesOf(const std::vector<TracedCall>& calls) {
  std::vector<Case> cases;
  const int start = FindCall(calls, "poll([{fd=0, events=0}, {fd=1");
  EXPECT_GE(start, 0) << "the trace has no start of the program";
  if (start < 0) return cases;
  for (size_t i = static_cast<size_t>(start); i < calls.size(); ++i) {
    if (calls[i].name == "exit_group") continue;
    const auto errors = ErrorsOfCalls().find(calls[i].name);
    if (errors == ErrorsOfCalls().end()) {
      ADD_FAILURE() << "no errno list for " << calls[i].line;
      continue;
    }
    for (const std::string& error : errors->second) cases.push_back({calls[i], error});
  }
  return cases;
}

TEST(FaultSweep, EveryFailingCallOfANormalRunEndsItAsDocumented) {
  POWERFIT_SKIP_UNLESS_SWEEPABLE();
  const auto example = [](const ScratchDir& d) { d.Write("IN.txt", kExampleIn); };
  ScratchDir traced;
  example(traced);
  RunOptions trace_options;
  trace_options.dir = traced.path();
  const std::vector<Case> cases = CasesOf(TraceRun(trace_options));
  RecordProperty("cases", static_cast<int>(cases.size()));
  EXPECT_GT(cases.size(), 500u) << "the trace holds too few calls";
  Sweep(cases, example, RunOptions{}, JudgeNormalRun);
}

// The run without "IN.txt" stops at its open and writes the failure
// message; every fault on its way keeps a documented status, and the
// message whole unless a failed write of it dropped it. Standard output is
// blocking, then non-blocking as another program may leave it.
TEST(FaultSweep, EveryFailingCallOfAFailedRunKeepsItsStatusAndMessage) {
  POWERFIT_SKIP_UNLESS_SWEEPABLE();
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "non-blocking standard output" : "blocking standard output");
    RunOptions options;
    if (nonblocking) {
      options.in_child = [] { fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK); };
    }
    ScratchDir traced;
    RunOptions trace_options = options;
    trace_options.dir = traced.path();
    const std::vector<TracedCall> calls = TraceRun(trace_options);
    EXPECT_GE(FindCall(calls, "write(1, \"Runtime error 002"), 0) << "no message was written";
    const std::vector<Case> cases = CasesOf(calls);
    EXPECT_GT(cases.size(), 100u) << "the trace holds too few calls";
    Sweep(
        cases, [](const ScratchDir&) {}, options, JudgeFailedRun);
  }
}

}  // namespace
