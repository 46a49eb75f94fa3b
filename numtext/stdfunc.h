// Square root, natural logarithm and exponential of a Real6, built as fixed
// sequences of core operations with fixed constants.
#pragma once

#include <cstdint>

#include "numtext/real6.h"

namespace numtext {

// What a function's core form gives: its value, or the code the stopping
// form stops with (failure 205 or 207, the value then without meaning). A
// value converts to a success.
struct FunctionResult {
  Real6 value;
  uint16_t failure = 0;

  constexpr FunctionResult(Real6 v) noexcept : value(v) {}  // NOLINT: a value is a success
  static constexpr FunctionResult Failure(uint16_t code) noexcept {
    FunctionResult r{Real6{}};
    r.failure = code;
    return r;
  }
  friend constexpr bool operator==(const FunctionResult&, const FunctionResult&) = default;
};

// The core forms never stop: the failure comes back to the caller.
FunctionResult RealSqrtCore(Real6 x) noexcept;  // 207 if x < 0
FunctionResult RealLnCore(Real6 x) noexcept;    // 207 if x <= 0
FunctionResult RealExpCore(Real6 x) noexcept;   // 205 if |x| too large

// The stopping forms, as the program's formulas use them: the failure
// stops at the caller's place.
inline Real6 RealSqrt(Real6 x, CallSite where = kUnnamedPlace) {
  const FunctionResult r = RealSqrtCore(x);
  if (r.failure != 0) [[unlikely]]
    ErrorStop(r.failure, where);
  return r.value;
}
inline Real6 RealLn(Real6 x, CallSite where = kUnnamedPlace) {
  const FunctionResult r = RealLnCore(x);
  if (r.failure != 0) [[unlikely]]
    ErrorStop(r.failure, where);
  return r.value;
}
inline Real6 RealExp(Real6 x, CallSite where = kUnnamedPlace) {
  const FunctionResult r = RealExpCore(x);
  if (r.failure != 0) [[unlikely]]
    ErrorStop(r.failure, where);
  return r.value;
}

// The two forms of each function, with the same bits and the same
// failures. The plain forms (stdfunc.cpp) are the definitions: the steps one
// core operation at a time. The fast forms (sqrt.cpp, ln.cpp, exp.cpp) are
// what the core forms above run, unless the build option
// POWERFIT_PLAIN_FUNCTIONS makes them run the plain ones.
FunctionResult PlainSqrt(Real6 x) noexcept;
FunctionResult PlainLn(Real6 x) noexcept;
FunctionResult PlainExp(Real6 x) noexcept;
FunctionResult FastSqrt(Real6 x) noexcept;
FunctionResult FastLn(Real6 x) noexcept;
FunctionResult FastExp(Real6 x) noexcept;

}  // namespace numtext
