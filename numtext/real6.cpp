#include "numtext/real6.h"

#include "numtext/checked_steps.h"

namespace numtext::real6_detail {

// The stops stay out of line and out of the way of the inline operations.
void StopOnOverflow(CallSite where) {
  ErrorStop(kFloatOverflow, where);
}

void StopOnZeroDivisor(CallSite where) {
  ErrorStop(kDivisionByZero, where);
}

void SumDiffers(uint64_t bx, uint64_t by, uint64_t one_pass, CoreResult by_cases) {
  steps::StepDiffers(
      by_cases.overflow ? "the one-pass sum (the cases overflow)" : "the one-pass sum",
      {Real6::FromBits(bx), Real6::FromBits(by)}, Real6::FromBits(one_pass), by_cases.value);
}

}  // namespace numtext::real6_detail
