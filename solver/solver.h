// The linear system solver: a module of its own for up to four equations.
// It reads the augmented matrix from "OUT.txt", eliminates with a next-row
// exchange on an exactly zero pivot, back-substitutes and writes the
// solution to "WORK.txt".
#pragma once

#include <cstdint>

#include "numtext/real6.h"
#include "numtext/textfile.h"

namespace solver {

inline constexpr int MaxEquations = 4;
// A count whose low 16 bits exceed MaxEquations is refused with this stop.
using platform::kTooManyEquations;

// Module state; zero at start. Indices start at 1, element 0 is unused.
struct State {
  int16_t n;
  numtext::Real6 A[MaxEquations + 1][MaxEquations + 2];
  numtext::Real6 B[MaxEquations + 1][MaxEquations + 2];
  numtext::Real6 Solution[MaxEquations + 1];
  numtext::TextFile file;
};
extern State state;

// Sets the state back to zero (abandoning an open file without writing it).
void ResetState();

void ReadSystem();
void Eliminate();
void BackSubstitute();
void WriteSolution();

}  // namespace solver
