// The checking build (POWERFIT_CHECKED_STEPS): every specialised step of a
// fast path also computes the general core operation it stands for, and
// when the two differ the program prints the step and its operands and
// aborts at once. This turns the argument in each step's comment into a
// check that the tests and the fuzzers run. For tests only: the checks
// abort, so no installed build has them.
#pragma once

#include <initializer_list>

#include "numtext/real6.h"

namespace numtext::steps {

#if defined(POWERFIT_CHECKED_STEPS)
inline constexpr bool kCheckedSteps = true;
#else
inline constexpr bool kCheckedSteps = false;
#endif

// Prints "step differs" with the operands and both results, then aborts.
[[noreturn, gnu::cold]] void StepDiffers(const char* step, std::initializer_list<Real6> operands,
                                         Real6 special, Real6 general) noexcept;
// Prints the reason why a path cannot be taken, then aborts.
[[noreturn, gnu::cold]] void CannotHappenStop(const char* reason) noexcept;

// Call as `if constexpr (kCheckedSteps) CheckStep(...)`, so that other
// builds do not even compute the general result.
inline void CheckStep(const char* step, Real6 special, Real6 general,
                      std::initializer_list<Real6> operands) noexcept {
  if (!(special == general)) [[unlikely]]
    StepDiffers(step, operands, special, general);
}

// A path that cannot be taken, for the reason given: a checking build
// aborts there; other builds go on with the safe continuation that follows.
inline void CannotHappen(const char* reason) noexcept {
  if constexpr (kCheckedSteps) CannotHappenStop(reason);
}

}  // namespace numtext::steps
