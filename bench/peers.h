// What the benchmarks share: the peers of Real6 (the host's double, GNU
// MPFR at Real6's 40 bits of precision, and __float128), the same operand
// values in each peer's form, and barriers that hide a value from the
// optimiser without moving it.
#pragma once

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <mpfr.h>
#include <quadmath.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numtext/real6.h"

namespace bench {

using numtext::Real6;
using Quad = __float128;

// Real6's significand width, so that MPFR rounds where Real6 does.
constexpr mpfr_prec_t kMpfrBits = 40;

// The barriers: the compiler must assume the value changed, but it stays in
// the register it is in. Google Benchmark's DoNotOptimize lets g++ put it in
// memory, which adds a store and a load to every step of a chain.
inline void Opaque(double& v) {
  asm volatile("" : "+x"(v));
}
inline void Opaque(Quad& v) {
  asm volatile("" : "+x"(v));
}
inline void Opaque(Real6& v) {
  asm volatile("" : "+r"(v));
}
inline void Opaque(uint64_t& v) {
  asm volatile("" : "+r"(v));
}
// For MPFR, whose values live in memory anyway: all memory may have changed.
inline void Clobber() {
  asm volatile("" ::: "memory");
}

// The exact value of a Real6 as a double (every Real6 is one).
inline double HostValue(Real6 x) {
  if (x.IsZero()) return 0.0;
  const double v = std::ldexp(double(x.Significand()), int(x.ExponentByte()) - 168);
  return x.SignBit() ? -v : v;
}

inline Quad QuadValue(Real6 x) {
  return Quad(HostValue(x));
}

// The last significand bit of each form, used to chain calls: the next
// operand is a table value with this bit flipped by the previous result's.
constexpr uint64_t kReal6LastBit = uint64_t{1} << 8;
constexpr uint64_t kDoubleLastBit = 1;
// A 40-bit MPFR value fills its one limb from the top: the last bit is
// bit 64 - 40.
constexpr mp_limb_t kMpfrLastBit = mp_limb_t{1} << (GMP_NUMB_BITS - kMpfrBits);

// In the vector registers, where the double is: moving it to an integer
// register and back would add some ten cycles to every step of its chain.
// Two instructions, as for Real6; the upper half of the register is left as
// it is, since only the low double is used.
inline double FlipLastBit(double table, double previous) {
  const __m128d last_bit = _mm_castsi128_pd(_mm_cvtsi64_si128(kDoubleLastBit));
  double x = previous;
  asm("andpd %[last_bit], %[x]\n\txorpd %[table], %[x]"
      : [x] "+x"(x)
      : [last_bit] "x"(last_bit), [table] "x"(table));
  return x;
}
// A __float128's two words, the low one (on a little-endian host) first.
using QuadWords = std::array<uint64_t, 2>;
inline uint64_t LowWord(Quad q) {
  return std::bit_cast<QuadWords>(q)[0];
}
// In the vector register as for the double: through the integer registers
// the flip would add their moves to every step.
inline Quad FlipLastBit(Quad table, Quad previous) {
  const __m128i last_bit = _mm_cvtsi64_si128(static_cast<long long>(kDoubleLastBit));
  Quad x = previous;
  asm("andps %[last_bit], %[x]\n\txorps %[table], %[x]"
      : [x] "+x"(x)
      : [last_bit] "x"(last_bit), [table] "x"(table));
  return x;
}
inline Real6 FlipLastBit(Real6 table, Real6 previous) {
  return Real6::FromBits(table.Bits() ^ (previous.Bits() & kReal6LastBit));
}
// x becomes the table value with its last bit flipped by previous's: three
// word moves, as cheap as the other forms' flips. The values are regular
// numbers, which keep their significand in _mpfr_d[0].
inline void FlipLastBit(mpfr_ptr x, mpfr_srcptr table, mpfr_srcptr previous) {
  x->_mpfr_sign = table->_mpfr_sign;
  x->_mpfr_exp = table->_mpfr_exp;
  x->_mpfr_d[0] = table->_mpfr_d[0] ^ (previous->_mpfr_d[0] & kMpfrLastBit);
}

// A table of MPFR values at 40 bits. Never freed: the tables live for the
// whole run of the benchmark binary.
class MpfrTable {
 public:
  explicit MpfrTable(size_t size) : values_(size) {
    for (auto& v : values_) mpfr_init2(&v, kMpfrBits);
  }
  MpfrTable(const MpfrTable&) = delete;
  MpfrTable& operator=(const MpfrTable&) = delete;
  mpfr_ptr operator[](size_t i) { return &values_[i]; }
  mpfr_srcptr operator[](size_t i) const { return &values_[i]; }
  void Set(size_t i, Real6 x) { mpfr_set_d(&values_[i], HostValue(x), MPFR_RNDN); }

 private:
  std::vector<__mpfr_struct> values_;
};

// One scratch MPFR value at 40 bits.
class Mpfr {
 public:
  Mpfr() { mpfr_init2(value_, kMpfrBits); }
  explicit Mpfr(Real6 x) : Mpfr() { mpfr_set_d(value_, HostValue(x), MPFR_RNDN); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

constexpr size_t kOperands = 4096;  // a power of two, indexed with kMask
constexpr size_t kMask = kOperands - 1;

// One set of operands in every form, the same values exactly.
struct Operands {
  std::vector<Real6> real6 = std::vector<Real6>(kOperands);
  std::vector<double> host = std::vector<double>(kOperands);
  std::vector<Quad> quad = std::vector<Quad>(kOperands);
  MpfrTable mpfr{kOperands};
  void Set(size_t i, Real6 x) {
    real6[i] = x;
    host[i] = HostValue(x);
    quad[i] = QuadValue(x);
    mpfr.Set(i, x);
  }
};

// Functions of one operand in each form, given as a type with OnReal6,
// OnDouble, OnQuad and OnMpfr. Latency: each result flips the last bit of
// the next operand, so the calls form a chain that does not settle on a
// fixed point. Throughput: independent operands, one call per iteration.
// A chained value is not used after its loop: live across the library's
// call at the loop's end, it would be kept in a register that survives
// calls, an integer one for a double, and moved there and back every step.

template <class Fn, const Operands& (*Ops)()>
void UnaryLatencyReal6(benchmark::State& state) {
  const auto& ops = Ops().real6;
  Real6 r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    r = Fn::OnReal6(FlipLastBit(ops[i++ & kMask], r));
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryLatencyDouble(benchmark::State& state) {
  const auto& ops = Ops().host;
  double r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    r = Fn::OnDouble(FlipLastBit(ops[i++ & kMask], r));
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryLatencyQuad(benchmark::State& state) {
  const auto& ops = Ops().quad;
  Quad r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    r = Fn::OnQuad(FlipLastBit(ops[i++ & kMask], r));
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryLatencyMpfr(benchmark::State& state) {
  const auto& ops = Ops().mpfr;
  Mpfr r, x;
  mpfr_set(r.get(), ops[0], MPFR_RNDN);
  size_t i = 0;
  for (auto _ : state) {
    FlipLastBit(x.get(), ops[i++ & kMask], r.get());
    Fn::OnMpfr(r.get(), x.get());
  }
  benchmark::DoNotOptimize(r.get()->_mpfr_d[0]);
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryThroughputReal6(benchmark::State& state) {
  const auto& ops = Ops().real6;
  size_t i = 0;
  for (auto _ : state) {
    Real6 r = Fn::OnReal6(ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryThroughputDouble(benchmark::State& state) {
  const auto& ops = Ops().host;
  size_t i = 0;
  for (auto _ : state) {
    double r = Fn::OnDouble(ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryThroughputQuad(benchmark::State& state) {
  const auto& ops = Ops().quad;
  size_t i = 0;
  for (auto _ : state) {
    Quad r = Fn::OnQuad(ops[i++ & kMask]);
    Opaque(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class Fn, const Operands& (*Ops)()>
void UnaryThroughputMpfr(benchmark::State& state) {
  const auto& ops = Ops().mpfr;
  Mpfr r;
  size_t i = 0;
  for (auto _ : state) {
    Fn::OnMpfr(r.get(), ops[i++ & kMask]);
    Clobber();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace bench

// Registers the latency and throughput benchmarks of one function in the
// four forms, named "<name>/<mode>/<form>".
#define POWERFIT_BENCH_UNARY(name, Fn, Ops)                                          \
  BENCHMARK(bench::UnaryLatencyReal6<Fn, Ops>)->Name(name "/latency/real6");         \
  BENCHMARK(bench::UnaryLatencyDouble<Fn, Ops>)->Name(name "/latency/double");       \
  BENCHMARK(bench::UnaryLatencyMpfr<Fn, Ops>)->Name(name "/latency/mpfr");           \
  BENCHMARK(bench::UnaryLatencyQuad<Fn, Ops>)->Name(name "/latency/float128");       \
  BENCHMARK(bench::UnaryThroughputReal6<Fn, Ops>)->Name(name "/throughput/real6");   \
  BENCHMARK(bench::UnaryThroughputDouble<Fn, Ops>)->Name(name "/throughput/double"); \
  BENCHMARK(bench::UnaryThroughputMpfr<Fn, Ops>)->Name(name "/throughput/mpfr");     \
  BENCHMARK(bench::UnaryThroughputQuad<Fn, Ops>)->Name(name "/throughput/float128")
