// Square root, logarithm and exponential beside the host's std::sqrt,
// std::log and std::exp, MPFR's at 40 bits and libquadmath's sqrtq, logq
// and expq, on the same values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "bench/peers.h"
#include "numtext/stdfunc.h"

namespace {

using bench::Operands;
using bench::Quad;
using numtext::Real6;
using numtext::Real6Format;

// Random fractions, exponent bytes in [first, last], half of them negative
// when both signs are asked for.
struct RandomOperands : Operands {
  RandomOperands(unsigned first, unsigned last, bool both_signs, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<unsigned> exponent(first, last);
    for (size_t i = 0; i < bench::kOperands; ++i) {
      const bool negative = both_signs && (rng() & 1);
      const unsigned e = exponent(rng);
      const uint64_t significand = Real6Format::kHiddenBit | (rng() & Real6Format::kFractionMask);
      Set(i, Real6::Pack(negative, e, significand));
    }
  }
};

// Every binade for the root and the logarithm; for the exponential 2^-30
// to 64 (exponent bytes 99 to 134), inside its range, with both signs.
const Operands& SqrtOperands() {
  static const RandomOperands ops(1, 255, false, 1);
  return ops;
}
const Operands& LnOperands() {
  static const RandomOperands ops(1, 255, false, 2);
  return ops;
}
const Operands& ExpOperands() {
  static const RandomOperands ops(99, 134, true, 3);
  return ops;
}

struct Sqrt {
  static Real6 OnReal6(Real6 x) { return numtext::RealSqrt(x); }
  static double OnDouble(double x) { return std::sqrt(x); }
  static Quad OnQuad(Quad x) { return sqrtq(x); }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x) { mpfr_sqrt(r, x, MPFR_RNDN); }
};
struct Ln {
  static Real6 OnReal6(Real6 x) { return numtext::RealLn(x); }
  static double OnDouble(double x) { return std::log(x); }
  static Quad OnQuad(Quad x) { return logq(x); }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x) { mpfr_log(r, x, MPFR_RNDN); }
};
struct Exp {
  static Real6 OnReal6(Real6 x) { return numtext::RealExp(x); }
  static double OnDouble(double x) { return std::exp(x); }
  static Quad OnQuad(Quad x) { return expq(x); }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x) { mpfr_exp(r, x, MPFR_RNDN); }
};

POWERFIT_BENCH_UNARY("sqrt", Sqrt, SqrtOperands);
POWERFIT_BENCH_UNARY("ln", Ln, LnOperands);
POWERFIT_BENCH_UNARY("exp", Exp, ExpOperands);

}  // namespace
