#include "numtext/real6.h"

namespace numtext::real6_detail {

// The stops stay out of line and out of the way of the inline operations.
void StopOnOverflow(CallSite where) {
  ErrorStop(kFloatOverflow, where);
}

void StopOnZeroDivisor(CallSite where) {
  ErrorStop(kDivisionByZero, where);
}

}  // namespace numtext::real6_detail
