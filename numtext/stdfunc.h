// Square root, natural logarithm and exponential of a Real6, built as fixed
// sequences of core operations with fixed constants.
#pragma once

#include "numtext/real6.h"

namespace numtext {

Real6 RealSqrt(Real6 x, CallSite where = CallSite::Here());  // 207 if x < 0
Real6 RealLn(Real6 x, CallSite where = CallSite::Here());    // 207 if x <= 0
Real6 RealExp(Real6 x, CallSite where = CallSite::Here());   // 205 if |x| too large

}  // namespace numtext
