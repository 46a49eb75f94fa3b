// Number text forms beside the host's and the peers': ParseReal of
// 17-character scientific tokens against strtod, mpfr_strtofr at 40 bits and
// strtoflt128; FormatReal at width 17 against snprintf("%17.10E"),
// mpfr_snprintf("%17.10RE") and quadmath_snprintf("%17.10QE"); the library's
// shortest text that reads back against the double's, std::to_chars.
// Latency: each result picks the next operand; throughput: 4096 independent
// operands per pass.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/peers.h"
#include "numtext/numforms.h"
#include "numtext/real6.h"
#include "real6/real6.hpp"

namespace {

using bench::kMask;
using bench::kOperands;
using bench::Mpfr;
using bench::Quad;
using numtext::Real6;

// For width 17 the code is -11. The 17 characters are a sign or blank, one digit, the point, ten
// decimals, E, the exponent's sign and two exponent digits, as in "-1.2345678901E+05". The length
// in ParseToken and the index 12 in the format chains rest on this layout.
constexpr int kWidth17Code = 6 - 17;  // 11 significant digits

// Parallel tables: index i means the same operand in the inherited forms, in both kinds of text
// and in library. The inherited tables have their full size from the start and are filled by
// index, while these three grow by push_back, so the constructor must go through i in ascending
// order without gaps.
struct TextOperands : bench::Operands {
  // 17-character texts; a positive value's starts with a blank, which the
  // token leaves out. The peers read the host's texts.
  std::vector<std::array<char, 18>> texts;
  std::vector<std::array<char, 18>> host_texts;
  std::vector<real6::Real6> library;  // the same values in the library's type

  TextOperands() {
    // The fixed seed gives the same operands in each run of the binary, so timings of different
    // runs compare. Each operand draws its bits first and its exponent second; swapping the draws
    // changes the whole set.
    std::mt19937_64 rng(4096);
    // Exponent bytes 8 to 250 keep magnitudes between 2^-121 (about 3.8E-37) and 2^122 (about
    // 5.3E+36). The decimal exponent thus has two digits, and "%17.10E" fills exactly 17
    // characters plus the terminator, the 18 that the array holds.
    std::uniform_int_distribution<unsigned> exponent(8, 250);
    for (size_t i = 0; i < kOperands; ++i) {
      const uint64_t bits = rng();
      // Bit 63 gives the sign. Setting bit 39 makes the leading bit of the 40-bit significand one,
      // whatever was drawn.
      const Real6 x = Real6::Pack((bits >> 63) != 0, exponent(rng), bits | (uint64_t{1} << 39));
      // Must come before the snprintf below, which reads host[i].
      Set(i, x);
      std::array<char, 18> text{};
      numtext::FormatReal(x, kWidth17Code, text.data());
      texts.push_back(text);
      std::snprintf(text.data(), text.size(), "%17.10E", host[i]);
      host_texts.push_back(text);
      // The value is handed over as its six bytes in order, so no conversion through another
      // number format can round it.
      library.push_back(
          real6::Real6{{x.Byte(0), x.Byte(1), x.Byte(2), x.Byte(3), x.Byte(4), x.Byte(5)}});
    }
  }
};

// Built at the first call and then shared. The benchmarks call this before their timing loop, so
// the cost of building 4096 operands stays out of the measurement.
const TextOperands& TheOperands() {
  static const TextOperands operands;
  return operands;
}

// The length is passed explicitly, so no terminator is needed: " 1.2345678901E+05" is read from
// index 1 with length 16, a negative text from index 0 with length 17. The peers get their texts
// whole, because their parsers skip leading blanks themselves.
numtext::ParsedReal ParseToken(const std::array<char, 18>& text) {
  const size_t skip = text[0] == ' ' ? 1 : 0;
  return numtext::ParseReal({reinterpret_cast<const uint8_t*>(text.data()) + skip, 17 - skip});
}

void ParseLatencyReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  size_t i = 0;
  for (auto _ : state) {
    const numtext::ParsedReal r = ParseToken(o.texts[i]);
    // The step is 1 or 2 depending on the result, so the next text cannot be chosen before this
    // parse is done. The added 1 keeps the chain moving when the bit is 0, and the mask wraps it:
    // from 4095 with the bit set, 4097 & 4095 is 1.
    i = (i + 1 + (r.value.Bits() & 1)) & kMask;
  }
  // Uses the end of the chain, so that the optimiser cannot drop the calls that led to it.
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ParseLatencyDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  size_t i = 0;
  for (auto _ : state) {
    const double d = std::strtod(o.host_texts[i].data(), nullptr);
    // Eleven decimal digits seldom make an exact double, so the parsed value usually fills all 53
    // bits and its lowest bit varies, although the 40-bit operand behind the text has zeros there.
    i = (i + 1 + (std::bit_cast<uint64_t>(d) & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ParseLatencyMpfr(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  Mpfr x;
  size_t i = 0;
  for (auto _ : state) {
    // The precision comes from x, which its constructor set to 40 bits; the 10 is the number base.
    mpfr_strtofr(x.get(), o.host_texts[i].data(), nullptr, 10, MPFR_RNDN);
    // The bits of the limb below the 40 used ones are zero, so the test needs kMpfrLastBit (bit
    // 24) and not bit 0. Comparing with 0 turns the mask into a step of 0 or 1; added as it is,
    // 2^24 would vanish under kMask.
    i = (i + 1 + ((x.get()->_mpfr_d[0] & bench::kMpfrLastBit) != 0)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ParseLatencyQuad(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  size_t i = 0;
  for (auto _ : state) {
    const Quad q = strtoflt128(o.host_texts[i].data(), nullptr);
    i = (i + 1 + (bench::LowWord(q) & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

// No parse depends on an earlier one, so the processor may overlap them. An iteration here is a
// pass over all texts, hence the factor kOperands in the item count, which keeps items per second
// comparable with the latency rows.
void ParseThroughputReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  for (auto _ : state) {
    for (const auto& text : o.texts) {
      numtext::ParsedReal r = ParseToken(text);
      // Opaque has no overload for ParsedReal, so the library's own barrier is used here.
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ParseThroughputDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  for (auto _ : state) {
    for (const auto& text : o.host_texts) {
      double d = std::strtod(text.data(), nullptr);
      bench::Opaque(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ParseThroughputMpfr(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  Mpfr x;
  for (auto _ : state) {
    for (const auto& text : o.host_texts) {
      mpfr_strtofr(x.get(), text.data(), nullptr, 10, MPFR_RNDN);
      // The result lies in memory behind x, out of reach of a register barrier. Each call
      // overwrites x without reading its old value, so sharing one x does not chain the calls.
      bench::Clobber();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ParseThroughputQuad(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  for (auto _ : state) {
    for (const auto& text : o.host_texts) {
      Quad q = strtoflt128(text.data(), nullptr);
      bench::Opaque(q);
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatLatencyReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[numtext::kRealTextLimit];
  size_t i = 0;
  for (auto _ : state) {
    numtext::FormatReal(o.real6[i], kWidth17Code, text);
    // Index 12 holds the last of the ten decimals. ASCII digits start at 48, an even number, so
    // the low bit tells whether the digit is odd: the final 1 in "-1.2345678901" gives a step of
    // 2.
    i = (i + 1 + (text[12] & 1)) & kMask;  // a digit of the result
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatLatencyDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "%17.10E", o.host[i]);
    i = (i + 1 + (text[12] & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatLatencyMpfr(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    // R marks an MPFR argument; with no rounding letter after it, MPFR rounds to nearest.
    mpfr_snprintf(text, sizeof text, "%17.10RE", o.mpfr[i]);
    i = (i + 1 + (text[12] & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatLatencyQuad(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    // The Q modifier for __float128 is libquadmath's own, so this goes through its formatter and
    // not through std::snprintf.
    quadmath_snprintf(text, sizeof text, "%17.10QE", o.quad[i]);
    i = (i + 1 + (text[12] & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void FormatThroughputReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[numtext::kRealTextLimit];
  for (auto _ : state) {
    for (Real6 x : o.real6) {
      benchmark::DoNotOptimize(numtext::FormatReal(x, kWidth17Code, text));
      // The text itself is never read here. The barrier makes the compiler treat the buffer as
      // used, so its writes must be complete before the next value overwrites them.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatThroughputDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  for (auto _ : state) {
    for (double d : o.host) {
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%17.10E", d));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatThroughputMpfr(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  for (auto _ : state) {
    for (size_t i = 0; i < kOperands; ++i) {
      benchmark::DoNotOptimize(mpfr_snprintf(text, sizeof text, "%17.10RE", o.mpfr[i]));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void FormatThroughputQuad(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  for (auto _ : state) {
    for (Quad q : o.quad) {
      benchmark::DoNotOptimize(quadmath_snprintf(text, sizeof text, "%17.10QE", q));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ShortestLatencyReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[real6::kShortestLimit];
  size_t i = 0;
  for (auto _ : state) {
    const size_t length = real6::Shortest(o.library[i], text);
    // The length varies from value to value, so the character is found from the returned length
    // and not at a fixed index as in the format chains.
    i = (i + 1 + (text[length - 1] & 1)) & kMask;  // the last digit
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ShortestLatencyDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    // The same values as the library's, but the text must tell 53-bit neighbours apart, which can
    // take 17 digits where 14 suffice for 40 bits. The longest such text has 24 characters, so the
    // buffer always suffices and the error code needs no check.
    const char* end = std::to_chars(text, text + sizeof text, o.host[i]).ptr;
    // std::to_chars writes no terminator; ptr points just past the last character, which is an
    // exponent digit when the scientific form is chosen.
    i = (i + 1 + (end[-1] & 1)) & kMask;
  }
  benchmark::DoNotOptimize(i);
  state.SetItemsProcessed(state.iterations());
}

void ShortestThroughputReal6(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[real6::kShortestLimit];
  for (auto _ : state) {
    for (const real6::Real6& x : o.library) {
      benchmark::DoNotOptimize(real6::Shortest(x, text));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

void ShortestThroughputDouble(benchmark::State& state) {
  const TextOperands& o = TheOperands();
  char text[32];
  for (auto _ : state) {
    for (double d : o.host) {
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, d).ptr);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// Names follow the "<name>/<mode>/<form>" pattern of POWERFIT_BENCH_UNARY, so one filter can pick
// a mode or a form across the benchmarks. Registering does not build the operands; that waits
// until a benchmark runs.
BENCHMARK(ParseLatencyReal6)->Name("parse/latency/real6");
BENCHMARK(ParseLatencyDouble)->Name("parse/latency/double");
BENCHMARK(ParseLatencyMpfr)->Name("parse/latency/mpfr");
BENCHMARK(ParseLatencyQuad)->Name("parse/latency/float128");
BENCHMARK(ParseThroughputReal6)->Name("parse/throughput/real6");
BENCHMARK(ParseThroughputDouble)->Name("parse/throughput/double");
BENCHMARK(ParseThroughputMpfr)->Name("parse/throughput/mpfr");
BENCHMARK(ParseThroughputQuad)->Name("parse/throughput/float128");
BENCHMARK(FormatLatencyReal6)->Name("format/latency/real6");
BENCHMARK(FormatLatencyDouble)->Name("format/latency/double");
BENCHMARK(FormatLatencyMpfr)->Name("format/latency/mpfr");
BENCHMARK(FormatLatencyQuad)->Name("format/latency/float128");
BENCHMARK(FormatThroughputReal6)->Name("format/throughput/real6");
BENCHMARK(FormatThroughputDouble)->Name("format/throughput/double");
BENCHMARK(FormatThroughputMpfr)->Name("format/throughput/mpfr");
BENCHMARK(FormatThroughputQuad)->Name("format/throughput/float128");
BENCHMARK(ShortestLatencyReal6)->Name("shortest/latency/real6");
BENCHMARK(ShortestLatencyDouble)->Name("shortest/latency/double");
BENCHMARK(ShortestThroughputReal6)->Name("shortest/throughput/real6");
BENCHMARK(ShortestThroughputDouble)->Name("shortest/throughput/double");

}  // namespace
