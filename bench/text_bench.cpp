// Number text forms beside the host's: ParseReal of 17-character scientific
// tokens against strtod, FormatReal at width 17 against
// snprintf("%17.10E"). Latency: each result picks the next operand;
// throughput: 4096 independent operands per pass.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "numtext/numforms.h"
#include "numtext/real6.h"

namespace {

using numtext::Real6;

constexpr size_t kOperands = 4096;
constexpr size_t kMask = kOperands - 1;
constexpr int kWidth17Code = 6 - 17;  // 11 significant digits

struct Operands {
  std::vector<Real6> reals;
  std::vector<double> doubles;  // the same values on the host
  // 17-character texts; a positive value's starts with a blank, which the
  // token leaves out.
  std::vector<std::array<char, 18>> texts;
  std::vector<std::array<char, 18>> host_texts;
};

double HostValue(Real6 x) {
  if (x.IsZero()) return 0.0;
  const double magnitude = std::ldexp(static_cast<double>(x.Significand()),
                                      static_cast<int>(x.ExponentByte()) - 129 - 39);
  return x.SignBit() ? -magnitude : magnitude;
}

const Operands& TheOperands() {
  static const Operands operands = [] {
    Operands o;
    std::mt19937_64 rng(4096);
    std::uniform_int_distribution<unsigned> exponent(8, 250);
    for (size_t i = 0; i < kOperands; ++i) {
      const uint64_t bits = rng();
      const Real6 x = Real6::Pack((bits >> 63) != 0, exponent(rng), bits | (uint64_t{1} << 39));
      o.reals.push_back(x);
      o.doubles.push_back(HostValue(x));
      std::array<char, 18> text{};
      numtext::FormatReal(x, kWidth17Code, text.data());
      o.texts.push_back(text);
      std::snprintf(text.data(), text.size(), "%17.10E", o.doubles.back());
      o.host_texts.push_back(text);
    }
    return o;
  }();
  return operands;
}

numtext::ParsedReal ParseToken(const std::array<char, 18>& text) {
  const size_t skip = text[0] == ' ' ? 1 : 0;
  return numtext::ParseReal(reinterpret_cast<const uint8_t*>(text.data()) + skip, 17 - skip);
}

void ParseLatencyReal6(benchmark::State& state) {
  const Operands& o = TheOperands();
  size_t i = 0;
  for (auto _ : state) {
    const numtext::ParsedReal r = ParseToken(o.texts[i]);
    i = (i + 1 + (r.value.Bits() & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ParseLatencyHost(benchmark::State& state) {
  const Operands& o = TheOperands();
  size_t i = 0;
  for (auto _ : state) {
    const double d = std::strtod(o.host_texts[i].data(), nullptr);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    i = (i + 1 + (bits & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ParseThroughputReal6(benchmark::State& state) {
  const Operands& o = TheOperands();
  for (auto _ : state) {
    for (const auto& text : o.texts) {
      numtext::ParsedReal r = ParseToken(text);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ParseThroughputHost(benchmark::State& state) {
  const Operands& o = TheOperands();
  for (auto _ : state) {
    for (const auto& text : o.host_texts) {
      double d = std::strtod(text.data(), nullptr);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatLatencyReal6(benchmark::State& state) {
  const Operands& o = TheOperands();
  char text[numtext::kRealTextLimit];
  size_t i = 0;
  for (auto _ : state) {
    numtext::FormatReal(o.reals[i], kWidth17Code, text);
    i = (i + 1 + (text[12] & 1)) & kMask;  // a digit of the result
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatLatencyHost(benchmark::State& state) {
  const Operands& o = TheOperands();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%17.10E", o.doubles[i]);
    i = (i + 1 + (text[12] & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatThroughputReal6(benchmark::State& state) {
  const Operands& o = TheOperands();
  char text[numtext::kRealTextLimit];
  for (auto _ : state) {
    for (Real6 x : o.reals) {
      benchmark::DoNotOptimize(numtext::FormatReal(x, kWidth17Code, text));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatThroughputHost(benchmark::State& state) {
  const Operands& o = TheOperands();
  char text[32];
  for (auto _ : state) {
    for (double d : o.doubles) {
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%17.10E", d));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

BENCHMARK(ParseLatencyReal6)->Name("parse/latency/real6");
BENCHMARK(ParseLatencyHost)->Name("parse/latency/host");
BENCHMARK(ParseThroughputReal6)->Name("parse/throughput/real6");
BENCHMARK(ParseThroughputHost)->Name("parse/throughput/host");
BENCHMARK(FormatLatencyReal6)->Name("format/latency/real6");
BENCHMARK(FormatLatencyHost)->Name("format/latency/host");
BENCHMARK(FormatThroughputReal6)->Name("format/throughput/real6");
BENCHMARK(FormatThroughputHost)->Name("format/throughput/host");

}  // namespace
