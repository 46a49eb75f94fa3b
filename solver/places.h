// The places where the solver can stop, each with the address that the
// failure message prints. Made by tools/diagnostics.py from
// packaging/diagnostics.tsv, which says what each one means: change them there.
#pragma once

#include "numtext/stop.h"

namespace solver::places {

inline constexpr numtext::CallSite kOpenSystemFile{0x2000, 0x0301};
inline constexpr numtext::CallSite kReadEquationCount{0x2000, 0x0302};
inline constexpr numtext::CallSite kTooManyEquations{0x2000, 0x0303};
inline constexpr numtext::CallSite kReadCoefficient{0x2000, 0x0304};
inline constexpr numtext::CallSite kSkipRowEnd{0x2000, 0x0305};
inline constexpr numtext::CallSite kCloseSystemFile{0x2000, 0x0306};
inline constexpr numtext::CallSite kDivideByPivot{0x2000, 0x0401};
inline constexpr numtext::CallSite kReduceRow{0x2000, 0x0402};
inline constexpr numtext::CallSite kBackSubstitute{0x2000, 0x0501};
inline constexpr numtext::CallSite kCreateSolutionFile{0x2000, 0x0601};
inline constexpr numtext::CallSite kWriteSolutionLine{0x2000, 0x0602};
inline constexpr numtext::CallSite kCloseSolutionFile{0x2000, 0x0603};

}  // namespace solver::places
