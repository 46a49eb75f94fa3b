// Square root, logarithm and exponential beside the host's std::sqrt,
// std::log and std::exp.
//
// latency: each result feeds the next call. The next operand is taken from
// a fixed table with its last fraction bit flipped by the previous result's,
// so the chain stays dependent without settling on a fixed point.
// throughput: 4096 independent operands prepared up front, one call per
// iteration.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "numtext/stdfunc.h"

namespace {

using numtext::Real6;
using numtext::Real6Format;

constexpr size_t kOperands = 4096;
constexpr size_t kMask = kOperands - 1;

struct Operands {
  std::array<Real6, kOperands> real6;
  std::array<double, kOperands> host;  // the same values, converted exactly
};

// Random fractions, exponent bytes in [first, last], half of them negative
// when both signs are asked for.
Operands MakeOperands(unsigned first, unsigned last, bool both_signs, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<unsigned> exponent(first, last);
  Operands ops;
  for (size_t i = 0; i < kOperands; ++i) {
    const bool negative = both_signs && (rng() & 1);
    const unsigned e = exponent(rng);
    const uint64_t significand = Real6Format::kHiddenBit | (rng() & Real6Format::kFractionMask);
    ops.real6[i] = Real6::Pack(negative, e, significand);
    const double v = std::ldexp(double(significand), int(e) - 168);
    ops.host[i] = negative ? -v : v;
  }
  return ops;
}

// Every binade for the root and the logarithm; for the exponential 2^-30
// to 64 (exponent bytes 99 to 134), inside its range, with both signs.
const Operands& SqrtOperands() {
  static const Operands ops = MakeOperands(1, 255, false, 1);
  return ops;
}
const Operands& LnOperands() {
  static const Operands ops = MakeOperands(1, 255, false, 2);
  return ops;
}
const Operands& ExpOperands() {
  static const Operands ops = MakeOperands(99, 134, true, 3);
  return ops;
}

// The last fraction bit of each format, used to chain the calls.
constexpr uint64_t kReal6LastBit = uint64_t{1} << 8;
constexpr uint64_t kHostLastBit = 1;

template <Real6 (*Fn)(Real6, numtext::CallSite), const Operands& (*Ops)()>
void Real6Latency(benchmark::State& state) {
  const auto& ops = Ops().real6;
  Real6 r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    const Real6 x = Real6::FromBits(ops[i++ & kMask].Bits() ^ (r.Bits() & kReal6LastBit));
    r = Fn(x, numtext::CallSite::Here());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <double (*Fn)(double), const Operands& (*Ops)()>
void HostLatency(benchmark::State& state) {
  const auto& ops = Ops().host;
  double r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    const uint64_t bits = std::bit_cast<uint64_t>(ops[i++ & kMask]);
    const double x = std::bit_cast<double>(bits ^ (std::bit_cast<uint64_t>(r) & kHostLastBit));
    r = Fn(x);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <Real6 (*Fn)(Real6, numtext::CallSite), const Operands& (*Ops)()>
void Real6Throughput(benchmark::State& state) {
  const auto& ops = Ops().real6;
  size_t i = 0;
  for (auto _ : state) {
    Real6 r = Fn(ops[i++ & kMask], numtext::CallSite::Here());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <double (*Fn)(double), const Operands& (*Ops)()>
void HostThroughput(benchmark::State& state) {
  const auto& ops = Ops().host;
  size_t i = 0;
  for (auto _ : state) {
    double r = Fn(ops[i++ & kMask]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Plain functions, so the host's overloads are not ambiguous as template
// arguments.
double HostSqrt(double x) {
  return std::sqrt(x);
}
double HostLn(double x) {
  return std::log(x);
}
double HostExp(double x) {
  return std::exp(x);
}

BENCHMARK(Real6Latency<numtext::RealSqrt, SqrtOperands>)->Name("sqrt/latency/real6");
BENCHMARK(HostLatency<HostSqrt, SqrtOperands>)->Name("sqrt/latency/host");
BENCHMARK(Real6Throughput<numtext::RealSqrt, SqrtOperands>)->Name("sqrt/throughput/real6");
BENCHMARK(HostThroughput<HostSqrt, SqrtOperands>)->Name("sqrt/throughput/host");

BENCHMARK(Real6Latency<numtext::RealLn, LnOperands>)->Name("ln/latency/real6");
BENCHMARK(HostLatency<HostLn, LnOperands>)->Name("ln/latency/host");
BENCHMARK(Real6Throughput<numtext::RealLn, LnOperands>)->Name("ln/throughput/real6");
BENCHMARK(HostThroughput<HostLn, LnOperands>)->Name("ln/throughput/host");

BENCHMARK(Real6Latency<numtext::RealExp, ExpOperands>)->Name("exp/latency/real6");
BENCHMARK(HostLatency<HostExp, ExpOperands>)->Name("exp/latency/host");
BENCHMARK(Real6Throughput<numtext::RealExp, ExpOperands>)->Name("exp/throughput/real6");
BENCHMARK(HostThroughput<HostExp, ExpOperands>)->Name("exp/throughput/host");

}  // namespace
