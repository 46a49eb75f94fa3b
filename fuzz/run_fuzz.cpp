// The whole run in-process on arbitrary "IN.txt" bytes: the real stages,
// the real files in a scratch directory, the screen kept in memory. Any stop
// is an expected end; what must hold for every input:
// - the exit code is one the run can give for a measurement file, and a
//   failure message comes with every code but 0;
// - "OUT.txt" and "WORK.txt" are either absent or complete (they reach the
//   disk in one piece at their close), and "WORK.txt" never exists without
//   "OUT.txt";
// - a malformed number stops before anything is shown or written, and a
//   normal end shows the whole report;
// - the same input gives the same screen, message and files a second time,
//   so no module state survives from one run to the next.
// The files live in a scratch directory made once for the session.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fit/console_memory.h"
#include "fit/run.h"
#include "fuzz/work_dir.h"

namespace {

// "2", the 53-character row 1 with its CR LF, the 38-character row 2.
constexpr size_t kSystemFileSize = 1 + 2 + 53 + 2 + 38;
// Two lines of the 17-character scientific form with CR LF.
constexpr size_t kSolutionFileSize = 2 * (17 + 2);
// Line ends of the report before the final input.
constexpr size_t kReportLineEnds = 26;

struct Outcome {
  int exit_code = 0;
  std::string message;
  std::string screen;
  bool has_out = false;
  bool has_work = false;
  std::string out;
  std::string work;
};

Outcome RunOnce(const uint8_t* data, size_t size) {
  unlink("OUT.txt");
  unlink("WORK.txt");
  testsupport::WriteWholeFile("IN.txt", data, size);
  fit::MemoryConsole console;
  const fit::RunResult result = fit::RunProgram(console);
  if (console.clears() != 1 || console.ends() != 1) std::abort();
  Outcome outcome;
  outcome.exit_code = result.exit_code;
  outcome.message = result.message;
  outcome.screen = console.screen();
  outcome.has_out = testsupport::ReadWholeFile("OUT.txt", outcome.out);
  outcome.has_work = testsupport::ReadWholeFile("WORK.txt", outcome.work);
  return outcome;
}

bool IsFailureMessage(const std::string& message, int code) {
  char start[32];
  std::snprintf(start, sizeof start, "Runtime error %03d at ", code);
  if (message.size() != 33 || message.compare(0, 21, start) != 0) return false;
  if (message[25] != ':' || message.compare(30, 3, ".\r\n") != 0) return false;
  for (size_t i : {21, 22, 23, 24, 26, 27, 28, 29}) {
    const char c = message[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

size_t CountLineEnds(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++count;
  return count;
}

void Check(const Outcome& o) {
  switch (o.exit_code) {
    case 0:
    case 106:  // a malformed number
    case 200:  // a singular system
    case 205:  // overflow
    case 207:  // the logarithm of a value that is not positive
      break;
    default:
      std::abort();
  }
  if (o.exit_code == 0 ? !o.message.empty() : !IsFailureMessage(o.message, o.exit_code)) {
    std::abort();
  }
  if (o.has_out && (o.out.size() != kSystemFileSize || o.out.compare(0, 3, "2\r\n") != 0)) {
    std::abort();
  }
  if (o.has_work && (!o.has_out || o.work.size() != kSolutionFileSize)) std::abort();
  if (o.exit_code == 106 && (o.has_out || !o.screen.empty())) std::abort();
  if (o.exit_code == 207 && o.has_out) std::abort();
  if (o.exit_code == 200 && (!o.has_out || o.has_work)) std::abort();
  if (o.exit_code == 0) {
    if (!o.has_work || CountLineEnds(o.screen) != kReportLineEnds) std::abort();
    if (o.screen.compare(0, 6, "VHOD\r\n") != 0) std::abort();
  }
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.exit_code == b.exit_code && a.message == b.message && a.screen == b.screen &&
         a.has_out == b.has_out && a.has_work == b.has_work && a.out == b.out && a.work == b.work;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  testsupport::EnterFuzzWorkDir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome first = RunOnce(data, size);
  Check(first);
  if (!Same(first, RunOnce(data, size))) std::abort();
  return 0;
}
