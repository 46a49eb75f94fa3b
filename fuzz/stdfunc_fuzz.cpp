// The square root, logarithm and exponential on arbitrary arguments: each
// six bytes of the input are one Real6, and for each function the fast form
// must give the plain form's bits, or fail with the same code. In the fuzz
// preset every specialised step is checked as well (checked steps), so a
// step that differs aborts at the step itself, with its operands.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "numtext/stdfunc.h"

namespace {

using numtext::Real6;

struct Outcome {
  uint64_t bits = 0;
  uint16_t stop = 0;
};

using Form = numtext::FunctionResult (*)(Real6);

Outcome Of(Form function, Real6 x) {
  const numtext::FunctionResult r = function(x);
  if (r.failure != 0) return {0, r.failure};
  return {r.value.Bits(), 0};
}

void Compare(const char* name, Form fast, Form plain, Real6 x) {
  const Outcome a = Of(fast, x);
  const Outcome b = Of(plain, x);
  if (a.bits == b.bits && a.stop == b.stop) return;
  std::fprintf(stderr, "%s of %012llx: fast form %012llx stop %u, plain form %012llx stop %u\n",
               name, static_cast<unsigned long long>(x.Bits()),
               static_cast<unsigned long long>(a.bits), a.stop,
               static_cast<unsigned long long>(b.bits), b.stop);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 6 <= size; at += 6) {
    const Real6 x = Real6::FromBytes(data[at], data[at + 1], data[at + 2], data[at + 3],
                                     data[at + 4], data[at + 5]);
    Compare("sqrt", numtext::FastSqrt, numtext::PlainSqrt, x);
    Compare("ln", numtext::FastLn, numtext::PlainLn, x);
    Compare("exp", numtext::FastExp, numtext::PlainExp, x);
  }
  return 0;
}
