// Square root, natural logarithm and exponential of a Real6, built as fixed
// sequences of core operations with fixed constants.
#pragma once

#include "numtext/real6.h"

namespace numtext {

Real6 RealSqrt(Real6 x, CallSite where = kUnnamedPlace);  // 207 if x < 0
Real6 RealLn(Real6 x, CallSite where = kUnnamedPlace);    // 207 if x <= 0
Real6 RealExp(Real6 x, CallSite where = kUnnamedPlace);   // 205 if |x| too large

// The two forms of each function, with the same bits and the same stops.
// The plain forms (stdfunc.cpp) are the definitions: the steps one core
// operation at a time. The fast forms (sqrt.cpp, ln.cpp, exp.cpp) are what
// the functions above run, unless the build option POWERFIT_PLAIN_FUNCTIONS
// makes them run the plain ones.
Real6 PlainSqrt(Real6 x, CallSite where = kUnnamedPlace);
Real6 PlainLn(Real6 x, CallSite where = kUnnamedPlace);
Real6 PlainExp(Real6 x, CallSite where = kUnnamedPlace);
Real6 FastSqrt(Real6 x, CallSite where = kUnnamedPlace);
Real6 FastLn(Real6 x, CallSite where = kUnnamedPlace);
Real6 FastExp(Real6 x, CallSite where = kUnnamedPlace);

}  // namespace numtext
