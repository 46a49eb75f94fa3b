#include "solver/solver.h"

#include "numtext/numforms.h"
#include "numtext/stop.h"
#include "solver/places.h"

namespace solver {
namespace {

using numtext::Real6;

constexpr const char* kSystemFileName = "OUT.txt";
constexpr const char* kSolutionFileName = "WORK.txt";

// Every solution value is written in the 17-character scientific form.
constexpr int16_t kSolutionWidth = 17;
constexpr int16_t kSolutionDecimals = -1;

bool IsZero(Real6 x) {
  return numtext::RealCompare(x, numtext::kRealZero) == numtext::Ordering::kEqual;
}

// Swaps rows k and k+1 of A, only from column k on: the columns to the left
// are never read again.
void ExchangeWithNextRow(int k) {
  const int n = state.n;
  for (int p = k; p <= n + 1; ++p) {
    const Real6 temporary = state.A[k][p];
    state.A[k][p] = state.A[k + 1][p];
    state.A[k + 1][p] = temporary;
  }
}

// Row k of B becomes the pivot row divided by its pivot and negated; every
// row below gets that multiple added. A stays untouched meanwhile, so the
// pivot is the same for the whole row.
void ReduceBelowPivot(int k) {
  const int n = state.n;
  for (int i = k; i <= n; ++i) {
    for (int j = k; j <= n + 1; ++j) {
      if (i == k) {
        state.B[k][j] = numtext::RealDivide(numtext::RealNegate(state.A[k][j]), state.A[k][k],
                                            places::kDivideByPivot);
      } else {
        const Real6 product =
            numtext::RealMultiply(state.A[i][k], state.B[k][j], places::kReduceRow);
        state.B[i][j] = numtext::RealAdd(state.A[i][j], product, places::kReduceRow);
      }
    }
  }
}

// The reduced rows below the pivot become the next step's matrix.
void CopyBack(int k) {
  const int n = state.n;
  for (int l = k + 1; l <= n; ++l) {
    for (int m = k + 1; m <= n + 1; ++m) state.A[l][m] = state.B[l][m];
  }
}

}  // namespace

State state{};

void ResetState() {
  // A stop can leave the file open; its buffered bytes are dropped.
  numtext::AbandonFile(state.file);
  state = State{};
}

void ReadSystem() {
  numtext::TextFile& file = state.file;
  numtext::AssignName(file, kSystemFileName);
  numtext::OpenForReading(file);
  numtext::CheckIoResult(places::kOpenSystemFile);

  // Only the low 16 bits of the count are kept, as a signed number.
  state.n = static_cast<int16_t>(static_cast<uint16_t>(numtext::ReadInteger(file)));
  numtext::SkipLine(file);
  numtext::CheckIoResult(places::kReadEquationCount);
  // The arrays hold four equations; a larger count is refused before any
  // row could be stored outside them.
  if (state.n > MaxEquations) numtext::ErrorStop(kTooManyEquations, places::kTooManyEquations);

  const int n = state.n;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n + 1; ++j) {
      state.A[i][j] = numtext::ReadReal(file);
      numtext::EndStatement(file);
      numtext::CheckIoResult(places::kReadCoefficient);
    }
    // Each row ends by skipping to the next line.
    numtext::SkipLine(file);
    numtext::CheckIoResult(places::kSkipRowEnd);
  }

  numtext::CloseFile(file);
  numtext::CheckIoResult(places::kCloseSystemFile);
}

void Eliminate() {
  const int n = state.n;
  for (int k = 1; k <= n; ++k) {
    // Only an exactly zero pivot is exchanged, and only with the next row;
    // in the last step there is none, and the division stops with 200.
    if (k < n && IsZero(state.A[k][k])) ExchangeWithNextRow(k);
    ReduceBelowPivot(k);
    if (k != n) CopyBack(k);
  }
}

void BackSubstitute() {
  const int n = state.n;
  for (int i = n; i >= 1; --i) {
    state.Solution[i] = state.B[i][n + 1];
    for (int j = i + 1; j <= n; ++j) {
      const Real6 product =
          numtext::RealMultiply(state.B[i][j], state.Solution[j], places::kBackSubstitute);
      state.Solution[i] = numtext::RealAdd(product, state.Solution[i], places::kBackSubstitute);
    }
  }
}

void WriteSolution() {
  numtext::TextFile& file = state.file;
  numtext::AssignName(file, kSolutionFileName);
  numtext::OpenForWriting(file);
  numtext::CheckIoResult(places::kCreateSolutionFile);

  const int n = state.n;
  for (int i = 1; i <= n; ++i) {
    numtext::WriteReal(file, state.Solution[i], kSolutionWidth, kSolutionDecimals);
    numtext::WriteLineEnd(file);
    numtext::CheckIoResult(places::kWriteSolutionLine);
  }

  numtext::CloseFile(file);
  numtext::CheckIoResult(places::kCloseSolutionFile);
}

}  // namespace solver
