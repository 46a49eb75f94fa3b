// Add, subtract, multiply, square and divide beside the host's double
// operations, MPFR's at 40 bits and __float128's, on the same values.
//
// latency: each result feeds the next operation. The second operands come in
// pairs that undo each other (a then -a, a then 1/a), so the chain stays near
// its start instead of running out of range.
// throughput: 4096 independent operand pairs prepared up front over many
// exponents and both signs, one operation per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/peers.h"
#include "numtext/real6.h"

namespace {

using bench::kMask;
using bench::kOperands;
using bench::Mpfr;
using bench::Opaque;
using bench::Operands;
using bench::Quad;
using numtext::Real6;
using numtext::Real6Format;

// A random value of either sign with its exponent byte within spread of
// centre.
Real6 RandomReal(std::mt19937_64& rng, int centre, int spread) {
  // The remainder runs from 0 to 2 * spread, so subtracting spread centres it: with centre 129 and
  // spread 20 the byte falls in 109 to 149. The callers' centres and spreads keep e between 49 and
  // 209, inside the byte and away from 0.
  const int e = centre + static_cast<int>(rng() % (2 * spread + 1)) - spread;
  // The hidden bit is set whatever the random fraction, so the significand is normalised and the
  // value is nonzero, which the divisions and the reciprocals below rely on.
  return Real6::Pack(rng() & 1, static_cast<unsigned>(e),
                     Real6Format::kHiddenBit | (rng() & Real6Format::kFractionMask));
}

// Pairs a, -a for the additive chains.
struct AdditiveChain : Operands {
  AdditiveChain() {
    std::mt19937_64 rng(11);
    // The step of two needs kOperands to be even. It also means that a chain wrapping from the
    // last index to 0 starts on a fresh pair and not in the middle of one.
    for (size_t i = 0; i < kOperands; i += 2) {
      const Real6 a = RandomReal(rng, 129, 20);
      Set(i, a);
      // From r the chain goes to r + a and back to about r, or with Sub to r - a and back. The
      // return is not exact: with a near 2^20 a 40-bit sum has steps of 2^-19, so low bits of r
      // are rounded away.
      Set(i + 1, numtext::RealNegate(a));
    }
  }
};
const Operands& Additive() {
  // Built on the first call and kept, so the repeated calls the library makes to a benchmark
  // function with different iteration counts share one table.
  static const AdditiveChain chain;
  return chain;
}

// Pairs a, 1/a for the multiplicative chains.
struct MultiplicativeChain : Operands {
  MultiplicativeChain() {
    std::mt19937_64 rng(12);
    for (size_t i = 0; i < kOperands; i += 2) {
      const Real6 a = RandomReal(rng, 129, 20);
      Set(i, a);
      // The reciprocal is rounded to a Real6 first and then converted, so every form multiplies by
      // the same slightly inexact 1/a. With a below 2^21 and at least 2^-20 the quotient stays
      // well within range.
      Set(i + 1, numtext::RealDivide(numtext::kRealOne, a));
    }
  }
};
const Operands& Multiplicative() {
  static const MultiplicativeChain chain;
  return chain;
}

// Squares stay in range for exponent bytes within 60 of 1.0's.
struct SquareTable : Operands {
  SquareTable() {
    std::mt19937_64 rng(13);
    // No pairing here: the operands lie from 2^-60 to just under 2^61, so the squares lie from
    // 2^-120 to just under 2^122, within Real6's exponent bytes 1 to 255.
    for (size_t i = 0; i < kOperands; ++i) Set(i, RandomReal(rng, 129, 60));
  }
};
const Operands& SquareOperands() {
  static const SquareTable table;
  return table;
}

// Entries with the same index in x and y belong together, and each side holds all four forms, so
// every peer computes on the same pairs.
struct Pairs {
  Operands x, y;
};

// Independent pairs. For sums the second operand is within 20 binades of
// the first, so that alignment and cancellation do real work; products and
// quotients of exponent bytes within 60 of 1.0's stay in range.
struct SumTable : Pairs {
  SumTable() {
    std::mt19937_64 rng(21);
    for (size_t i = 0; i < kOperands; ++i) {
      const Real6 a = RandomReal(rng, 129, 60);
      x.Set(i, a);
      // Centring on a's own exponent byte bounds the alignment shift at 20 bits, half the 40-bit
      // significand, so the smaller operand still counts. Drawn independently of a, the two could
      // lie up to 120 binades apart, and the smaller would often be rounded away.
      y.Set(i, RandomReal(rng, static_cast<int>(a.ExponentByte()), 20));
    }
  }
};
const Pairs& SumPairs() {
  static const SumTable pairs;
  return pairs;
}
struct ProductTable : Pairs {
  ProductTable() {
    std::mt19937_64 rng(22);
    for (size_t i = 0; i < kOperands; ++i) {
      // With both factors from 2^-60 to just under 2^61, products reach at most 2^122 and
      // quotients stay between 2^-121 and 2^121. The same table can therefore serve Mul and Div.
      x.Set(i, RandomReal(rng, 129, 60));
      y.Set(i, RandomReal(rng, 129, 60));
    }
  }
};
const Pairs& ProductPairs() {
  static const ProductTable pairs;
  return pairs;
}

// The operation types share four static names, which the templates below call through Op. The
// choice is made at compile time, so no function pointer adds to the timed loop.
struct Add {
  static Real6 OnReal6(Real6 x, Real6 y) { return numtext::RealAdd(x, y); }
  static double OnDouble(double x, double y) { return x + y; }
  static Quad OnQuad(Quad x, Quad y) { return x + y; }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_add(r, x, y, MPFR_RNDN); }
};
struct Sub {
  static Real6 OnReal6(Real6 x, Real6 y) { return numtext::RealSubtract(x, y); }
  static double OnDouble(double x, double y) { return x - y; }
  static Quad OnQuad(Quad x, Quad y) { return x - y; }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_sub(r, x, y, MPFR_RNDN); }
};
struct Mul {
  static Real6 OnReal6(Real6 x, Real6 y) { return numtext::RealMultiply(x, y); }
  static double OnDouble(double x, double y) { return x * y; }
  static Quad OnQuad(Quad x, Quad y) { return x * y; }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_mul(r, x, y, MPFR_RNDN); }
};
// On the multiplicative chain a division by a is undone by the division by 1/a: with a = 4, r goes
// 1, 0.25, 1.
struct Div {
  static Real6 OnReal6(Real6 x, Real6 y) { return numtext::RealDivide(x, y); }
  static double OnDouble(double x, double y) { return x / y; }
  static Quad OnQuad(Quad x, Quad y) { return x / y; }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y) { mpfr_div(r, x, y, MPFR_RNDN); }
};
// One operand, so this type goes through the unary templates, where a result passes on just its
// last bit. Feeding squares straight back would leave the range: 2 becomes 2^128 after seven
// steps.
struct Square {
  static Real6 OnReal6(Real6 x) { return numtext::RealSquare(x); }
  static double OnDouble(double x) { return x * x; }
  static Quad OnQuad(Quad x) { return x * x; }
  static void OnMpfr(mpfr_ptr r, mpfr_srcptr x) { mpfr_sqr(r, x, MPFR_RNDN); }
};

template <class Op, const Operands& (*Chain)()>
void LatencyReal6(benchmark::State& state) {
  // Fetched before the loop, so neither building the table nor the check of the static is timed.
  const auto& ops = Chain().real6;
  Real6 r = numtext::kRealOne;
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: i = 4096 reads entry 0 again. The result is the
    // next first operand, so an operation cannot start until the one before has finished.
    r = Op::OnReal6(r, ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Operands& (*Chain)()>
void LatencyDouble(benchmark::State& state) {
  const auto& ops = Chain().host;
  double r = 1.0;
  size_t i = 0;
  for (auto _ : state) {
    r = Op::OnDouble(r, ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Operands& (*Chain)()>
void LatencyQuad(benchmark::State& state) {
  const auto& ops = Chain().quad;
  Quad r = 1;
  size_t i = 0;
  for (auto _ : state) {
    r = Op::OnQuad(r, ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Operands& (*Chain)()>
void LatencyMpfr(benchmark::State& state) {
  const auto& ops = Chain().mpfr;
  Mpfr r(numtext::kRealOne);
  size_t i = 0;
  // MPFR allows the result to be one of the operands, so r is updated in place and carries the
  // dependency from step to step.
  for (auto _ : state) Op::OnMpfr(r.get(), r.get(), ops[i++ & kMask]);
  // At 40 bits the significand fits one limb, so this single word is enough to make the end of the
  // chain observable.
  benchmark::DoNotOptimize(r.get()->_mpfr_d[0]);
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Pairs& (*Table)()>
void ThroughputReal6(benchmark::State& state) {
  const auto& x = Table().x.real6;
  const auto& y = Table().y.real6;
  size_t i = 0;
  for (auto _ : state) {
    // Taken once, so that x and y are read at the same index.
    const size_t k = i++ & kMask;
    // r is new in each iteration and depends on no earlier result, so the processor may overlap
    // successive operations.
    Real6 r = Op::OnReal6(x[k], y[k]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Pairs& (*Table)()>
void ThroughputDouble(benchmark::State& state) {
  const auto& x = Table().x.host;
  const auto& y = Table().y.host;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & kMask;
    double r = Op::OnDouble(x[k], y[k]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Pairs& (*Table)()>
void ThroughputQuad(benchmark::State& state) {
  const auto& x = Table().x.quad;
  const auto& y = Table().y.quad;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & kMask;
    Quad r = Op::OnQuad(x[k], y[k]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Op, const Pairs& (*Table)()>
void ThroughputMpfr(benchmark::State& state) {
  const auto& x = Table().x.mpfr;
  const auto& y = Table().y.mpfr;
  // Holds NaN until the first operation, which is harmless because r is just a destination here.
  Mpfr r;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & kMask;
    Op::OnMpfr(r.get(), x[k], y[k]);
    bench::Clobber();
  }
  state.SetItemsProcessed(state.iterations());
}

// The name must be a string literal, since it is joined to the suffix by literal concatenation:
// "add" gives "add/latency/real6". Chain feeds the latency rows and Table the throughput rows. The
// last line has no semicolon; the use supplies it.
#define POWERFIT_BENCH_BINARY(name, Op, Chain, Table)                      \
  BENCHMARK(LatencyReal6<Op, Chain>)->Name(name "/latency/real6");         \
  BENCHMARK(LatencyDouble<Op, Chain>)->Name(name "/latency/double");       \
  BENCHMARK(LatencyMpfr<Op, Chain>)->Name(name "/latency/mpfr");           \
  BENCHMARK(LatencyQuad<Op, Chain>)->Name(name "/latency/float128");       \
  BENCHMARK(ThroughputReal6<Op, Table>)->Name(name "/throughput/real6");   \
  BENCHMARK(ThroughputDouble<Op, Table>)->Name(name "/throughput/double"); \
  BENCHMARK(ThroughputMpfr<Op, Table>)->Name(name "/throughput/mpfr");     \
  BENCHMARK(ThroughputQuad<Op, Table>)->Name(name "/throughput/float128")

POWERFIT_BENCH_BINARY("add", Add, Additive, SumPairs);
POWERFIT_BENCH_BINARY("sub", Sub, Additive, SumPairs);
POWERFIT_BENCH_BINARY("mul", Mul, Multiplicative, ProductPairs);
POWERFIT_BENCH_UNARY("sqr", Square, SquareOperands);
POWERFIT_BENCH_BINARY("div", Div, Multiplicative, ProductPairs);

}  // namespace
