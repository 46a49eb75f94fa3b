// The solver's four stages on arbitrary "OUT.txt" bytes, with the real files
// in a scratch directory. Any stop is an expected end; what must hold for
// every input:
// - the stop code is one the solver can give (a malformed number, a singular
//   system, more than four equations, overflow);
// - after a stop "WORK.txt" does not exist, since every stop comes before it
//   is opened;
// - after a normal end "WORK.txt" holds one line of the 17-character
//   scientific form per equation (none for a count below 1);
// - the same input gives the same outcome a second time, so nothing of one
//   system survives into the next.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/work_dir.h"
#include "numtext/stop.h"
#include "numtext/textfile.h"
#include "solver/solver.h"

namespace {

constexpr size_t kSolutionLine = 17 + 2;

struct Outcome {
  int code = 0;  // 0 for a normal end
  int n = 0;
  bool has_work = false;
  std::string work;
};

Outcome SolveOnce(const uint8_t* data, size_t size) {
  unlink("WORK.txt");
  testsupport::WriteWholeFile("OUT.txt", data, size);
  solver::ResetState();
  numtext::IoResult = 0;
  Outcome outcome;
  try {
    solver::ReadSystem();
    solver::Eliminate();
    solver::BackSubstitute();
    solver::WriteSolution();
  } catch (const numtext::RunStop& stop) {
    if (stop.kind != numtext::StopKind::kFailure || stop.code == 0) std::abort();
    outcome.code = stop.code;
  }
  outcome.n = solver::state.n;
  outcome.has_work = testsupport::ReadWholeFile("WORK.txt", outcome.work);
  return outcome;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// " d.ddddddddddE+dd" or with "-" in front, then CR LF.
bool IsSolutionLine(const std::string& text, size_t at) {
  if (text[at] != ' ' && text[at] != '-') return false;
  if (!IsDigit(text[at + 1]) || text[at + 2] != '.') return false;
  for (size_t i = 3; i < 13; ++i) {
    if (!IsDigit(text[at + i])) return false;
  }
  return text[at + 13] == 'E' && (text[at + 14] == '+' || text[at + 14] == '-') &&
         IsDigit(text[at + 15]) && IsDigit(text[at + 16]) && text[at + 17] == '\r' &&
         text[at + 18] == '\n';
}

void Check(const Outcome& o) {
  switch (o.code) {
    case 0:
      break;
    case numtext::kInvalidNumericFormat:
    case 200:  // a pivot that is still zero
    case solver::kTooManyEquations:
    case 205:  // overflow
      if (o.has_work) std::abort();
      return;
    default:
      std::abort();
  }
  if (!o.has_work || o.n > solver::MaxEquations) std::abort();
  const size_t lines = o.n < 1 ? 0 : static_cast<size_t>(o.n);
  if (o.work.size() != lines * kSolutionLine) std::abort();
  for (size_t i = 0; i < lines; ++i) {
    if (!IsSolutionLine(o.work, i * kSolutionLine)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  testsupport::EnterFuzzWorkDir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome first = SolveOnce(data, size);
  Check(first);
  const Outcome second = SolveOnce(data, size);
  if (second.code != first.code || second.n != first.n || second.work != first.work) {
    std::abort();
  }
  return 0;
}
