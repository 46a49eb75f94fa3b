// Add, subtract, multiply, square and divide beside the host's double
// operations on the same values.
//
// latency: each result feeds the next operation. The second operands come in
// pairs that undo each other (a then -a, a then 1/a), so the chain stays near
// its start instead of running out of range.
// throughput: 4096 independent operand pairs prepared up front over many
// exponents and both signs, one operation per iteration.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "numtext/real6.h"

namespace {

using numtext::Real6;
using numtext::Real6Format;

constexpr size_t kOperands = 4096;
constexpr size_t kMask = kOperands - 1;

double HostValue(Real6 x) {
  if (x.IsZero()) return 0.0;
  const double v = std::ldexp(double(x.Significand()), int(x.ExponentByte()) - 168);
  return x.SignBit() ? -v : v;
}

// A random value of either sign with its exponent byte within spread of
// centre.
Real6 RandomReal(std::mt19937_64& rng, int centre, int spread) {
  const int e = centre + static_cast<int>(rng() % (2 * spread + 1)) - spread;
  return Real6::Pack(rng() & 1, static_cast<unsigned>(e),
                     Real6Format::kHiddenBit | (rng() & Real6Format::kFractionMask));
}

struct Table {
  std::array<Real6, kOperands> real6;
  std::array<double, kOperands> host;
  void Set(size_t i, Real6 x) {
    real6[i] = x;
    host[i] = HostValue(x);
  }
};

// Pairs a, -a for the additive chains.
const Table& AdditiveChain() {
  static const Table t = [] {
    Table table;
    std::mt19937_64 rng(11);
    for (size_t i = 0; i < kOperands; i += 2) {
      const Real6 a = RandomReal(rng, 129, 20);
      table.Set(i, a);
      table.Set(i + 1, numtext::RealNegate(a));
    }
    return table;
  }();
  return t;
}

// Pairs a, 1/a for the multiplicative chains.
const Table& MultiplicativeChain() {
  static const Table t = [] {
    Table table;
    std::mt19937_64 rng(12);
    for (size_t i = 0; i < kOperands; i += 2) {
      const Real6 a = RandomReal(rng, 129, 20);
      table.Set(i, a);
      table.Set(i + 1, numtext::RealDivide(numtext::kRealOne, a));
    }
    return table;
  }();
  return t;
}

// Squares stay in range for exponent bytes within 60 of 1.0's.
const Table& SquareOperands() {
  static const Table t = [] {
    Table table;
    std::mt19937_64 rng(13);
    for (size_t i = 0; i < kOperands; ++i) table.Set(i, RandomReal(rng, 129, 60));
    return table;
  }();
  return t;
}

struct PairTable {
  Table x, y;
};

// Independent pairs. For sums the second operand is within 20 binades of
// the first, so that alignment and cancellation do real work; products and
// quotients of exponent bytes within 60 of 1.0's stay in range.
const PairTable& SumPairs() {
  static const PairTable t = [] {
    PairTable pairs;
    std::mt19937_64 rng(21);
    for (size_t i = 0; i < kOperands; ++i) {
      const Real6 x = RandomReal(rng, 129, 60);
      pairs.x.Set(i, x);
      pairs.y.Set(i, RandomReal(rng, static_cast<int>(x.ExponentByte()), 20));
    }
    return pairs;
  }();
  return t;
}
const PairTable& ProductPairs() {
  static const PairTable t = [] {
    PairTable pairs;
    std::mt19937_64 rng(22);
    for (size_t i = 0; i < kOperands; ++i) {
      pairs.x.Set(i, RandomReal(rng, 129, 60));
      pairs.y.Set(i, RandomReal(rng, 129, 60));
    }
    return pairs;
  }();
  return t;
}

using Real6Op = Real6 (*)(Real6, Real6);
using HostOp = double (*)(double, double);

Real6 Add(Real6 x, Real6 y) {
  return numtext::RealAdd(x, y);
}
Real6 Sub(Real6 x, Real6 y) {
  return numtext::RealSubtract(x, y);
}
Real6 Mul(Real6 x, Real6 y) {
  return numtext::RealMultiply(x, y);
}
Real6 Div(Real6 x, Real6 y) {
  return numtext::RealDivide(x, y);
}
double HostAdd(double x, double y) {
  return x + y;
}
double HostSub(double x, double y) {
  return x - y;
}
double HostMul(double x, double y) {
  return x * y;
}
double HostDiv(double x, double y) {
  return x / y;
}

template <Real6Op Op, const Table& (*Chain)()>
void Real6Latency(benchmark::State& state) {
  const auto& ops = Chain().real6;
  Real6 r = numtext::kRealOne;
  size_t i = 0;
  for (auto _ : state) {
    r = Op(r, ops[i++ & kMask]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <HostOp Op, const Table& (*Chain)()>
void HostLatency(benchmark::State& state) {
  const auto& ops = Chain().host;
  double r = 1.0;
  size_t i = 0;
  for (auto _ : state) {
    r = Op(r, ops[i++ & kMask]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <Real6Op Op, const PairTable& (*Pairs)()>
void Real6Throughput(benchmark::State& state) {
  const auto& x = Pairs().x.real6;
  const auto& y = Pairs().y.real6;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & kMask;
    Real6 r = Op(x[k], y[k]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

template <HostOp Op, const PairTable& (*Pairs)()>
void HostThroughput(benchmark::State& state) {
  const auto& x = Pairs().x.host;
  const auto& y = Pairs().y.host;
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & kMask;
    double r = Op(x[k], y[k]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// Squaring has one operand: the chain flips the operand's last fraction bit
// by the previous result's, which keeps it dependent without drifting.
void SquareReal6Latency(benchmark::State& state) {
  const auto& ops = SquareOperands().real6;
  Real6 r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    const uint64_t last_bit = r.Bits() & (uint64_t{1} << Real6Format::kGuardBits);
    r = numtext::RealSquare(Real6::FromBits(ops[i++ & kMask].Bits() ^ last_bit));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void SquareHostLatency(benchmark::State& state) {
  const auto& ops = SquareOperands().host;
  double r = ops[0];
  size_t i = 0;
  for (auto _ : state) {
    const uint64_t last_bit = std::bit_cast<uint64_t>(r) & 1;
    const double x = std::bit_cast<double>(std::bit_cast<uint64_t>(ops[i++ & kMask]) ^ last_bit);
    r = x * x;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void SquareReal6Throughput(benchmark::State& state) {
  const auto& ops = SquareOperands().real6;
  size_t i = 0;
  for (auto _ : state) {
    Real6 r = numtext::RealSquare(ops[i++ & kMask]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void SquareHostThroughput(benchmark::State& state) {
  const auto& ops = SquareOperands().host;
  size_t i = 0;
  for (auto _ : state) {
    const double x = ops[i++ & kMask];
    double r = x * x;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Real6Latency<Add, AdditiveChain>)->Name("add/latency/real6");
BENCHMARK(HostLatency<HostAdd, AdditiveChain>)->Name("add/latency/host");
BENCHMARK(Real6Throughput<Add, SumPairs>)->Name("add/throughput/real6");
BENCHMARK(HostThroughput<HostAdd, SumPairs>)->Name("add/throughput/host");

BENCHMARK(Real6Latency<Sub, AdditiveChain>)->Name("sub/latency/real6");
BENCHMARK(HostLatency<HostSub, AdditiveChain>)->Name("sub/latency/host");
BENCHMARK(Real6Throughput<Sub, SumPairs>)->Name("sub/throughput/real6");
BENCHMARK(HostThroughput<HostSub, SumPairs>)->Name("sub/throughput/host");

BENCHMARK(Real6Latency<Mul, MultiplicativeChain>)->Name("mul/latency/real6");
BENCHMARK(HostLatency<HostMul, MultiplicativeChain>)->Name("mul/latency/host");
BENCHMARK(Real6Throughput<Mul, ProductPairs>)->Name("mul/throughput/real6");
BENCHMARK(HostThroughput<HostMul, ProductPairs>)->Name("mul/throughput/host");

BENCHMARK(SquareReal6Latency)->Name("sqr/latency/real6");
BENCHMARK(SquareHostLatency)->Name("sqr/latency/host");
BENCHMARK(SquareReal6Throughput)->Name("sqr/throughput/real6");
BENCHMARK(SquareHostThroughput)->Name("sqr/throughput/host");

BENCHMARK(Real6Latency<Div, MultiplicativeChain>)->Name("div/latency/real6");
BENCHMARK(HostLatency<HostDiv, MultiplicativeChain>)->Name("div/latency/host");
BENCHMARK(Real6Throughput<Div, ProductPairs>)->Name("div/throughput/real6");
BENCHMARK(HostThroughput<HostDiv, ProductPairs>)->Name("div/throughput/host");

}  // namespace
