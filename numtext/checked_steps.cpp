#include "numtext/checked_steps.h"

#include <cstdio>
#include <cstdlib>

namespace numtext::steps {
namespace {

// Bytes appear in the order FromBytes takes them, so a printed operand can be rebuilt exactly in a
// test.
void PrintBytes(const char* label, Real6 x) {
  std::fprintf(stderr, "  %s %02X %02X %02X %02X %02X %02X\n", label, x.Byte(0), x.Byte(1),
               x.Byte(2), x.Byte(3), x.Byte(4), x.Byte(5));
}

}  // namespace

void StepDiffers(const char* step, std::initializer_list<Real6> operands, Real6 special,
                 Real6 general) noexcept {
  std::fprintf(stderr, "checked step differs: %s\n", step);
  for (const Real6 x : operands) PrintBytes("operand", x);
  PrintBytes("special", special);
  PrintBytes("general", general);
  std::fflush(stderr);
  std::abort();
}

void CannotHappenStop(const char* reason) noexcept {
  std::fprintf(stderr, "checked step: a path that cannot be taken was taken: %s\n", reason);
  std::fflush(stderr);
  std::abort();
}

}  // namespace numtext::steps

namespace numtext::real6_detail {

// Here rather than beside the stops, so that a library made of the core
// forms does not take the stops in with it.
void SumDiffers(uint64_t bx, uint64_t by, uint64_t one_pass, CoreResult by_cases) noexcept {
  steps::StepDiffers(
      by_cases.overflow ? "the one-pass sum (the cases overflow)" : "the one-pass sum",
      {Real6::FromBits(bx), Real6::FromBits(by)}, Real6::FromBits(one_pass), by_cases.value);
}

}  // namespace numtext::real6_detail
