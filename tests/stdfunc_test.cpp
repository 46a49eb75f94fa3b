#include "numtext/stdfunc.h"
#include "numtext/wide.h"

#include "numtext/checked_steps.h"
#include "numtext/sqrt_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/named_case.h"
#include "tests/support/real6_text.h"

namespace numtext {
namespace {

// Six hex pairs in storage order, as the values are usually written down.
constexpr Real6 Hex(std::string_view text) {
  uint64_t bits = 0;
  int nibbles = 0;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    const int byte = nibbles / 2;
    const int shift = 8 * byte + (nibbles % 2 == 0 ? 4 : 0);
    bits |= uint64_t(v) << shift;
    ++nibbles;
  }
  return Real6::FromBits(bits);
}

enum class Fn { kSqrt, kLn, kExp };

// Either a result or, with stop non-zero, the code the function stops with.
struct Case : testsupport::NamedCase {
  Fn fn;
  Real6 arg;
  Real6 result;
  uint16_t stop = 0;
};

constexpr uint16_t k205 = kFloatOverflow;
constexpr uint16_t k207 = kInvalidFloatOperation;

const Case kCases[] = {
    // Square root: the initial guess halves the exponent rounding down
    // (0.25 and 2 take the two sides of the rounding), exact roots come out
    // exact, and a zero is returned as it is, whatever its other bytes.
    {"sqrt_2", Fn::kSqrt, Hex("82 00 00 00 00 00"), Hex("81 FA 33 F3 04 35")},
    {"sqrt_4", Fn::kSqrt, Hex("83 00 00 00 00 00"), Hex("82 00 00 00 00 00")},
    {"sqrt_9", Fn::kSqrt, Hex("84 00 00 00 00 10"), Hex("82 00 00 00 00 40")},
    {"sqrt_quarter", Fn::kSqrt, Hex("7F 00 00 00 00 00"), Hex("80 00 00 00 00 00")},
    {"sqrt_10", Fn::kSqrt, Hex("84 00 00 00 00 20"), Hex("82 D3 D6 C1 62 4A")},
    {"sqrt_12", Fn::kSqrt, Hex("84 00 00 00 00 40"), Hex("82 C3 42 D7 B3 5D")},
    {"sqrt_1", Fn::kSqrt, Hex("81 00 00 00 00 00"), Hex("81 00 00 00 00 00")},
    {"sqrt_144", Fn::kSqrt, Hex("88 00 00 00 00 10"), Hex("84 00 00 00 00 40")},
    {"sqrt_smallest", Fn::kSqrt, Hex("01 00 00 00 00 00"), Hex("41 00 00 00 00 00")},
    {"sqrt_2_pow_126", Fn::kSqrt, Hex("FF 00 00 00 00 00"), Hex("C0 00 00 00 00 00")},
    {"sqrt_zero", Fn::kSqrt, Hex("00 00 00 00 00 00"), Hex("00 00 00 00 00 00")},
    {"sqrt_zero_keeps_bytes", Fn::kSqrt, Hex("00 12 34 56 78 9A"), Hex("00 12 34 56 78 9A")},
    // The loop ends on the first step below 2^-20 of the guess's binade; for
    // these one more round would lower the last bit. Expected bytes from an
    // exact model of the arithmetic, run outside this test.
    {"sqrt_loop_end_3_67", Fn::kSqrt, Hex("82 01 10 51 D1 6A"), Hex("81 6F BD 1F 2E 75")},
    {"sqrt_loop_end_3_70", Fn::kSqrt, Hex("82 CB 3F 39 AB 6C"), Hex("81 E5 6D 0C 25 76")},
    {"sqrt_loop_end_0_23", Fn::kSqrt, Hex("7E 01 10 51 D1 6A"), Hex("7F 6F BD 1F 2E 75")},
    {"sqrt_minus_1", Fn::kSqrt, Hex("81 00 00 00 00 80"), {}, k207},
    {"sqrt_smallest_negative", Fn::kSqrt, Hex("01 00 00 00 00 80"), {}, k207},

    // Logarithm: ln 2 comes out three units above Ln2; near 1 the result is
    // kept only from 2^-26 up, below that it is zero.
    {"ln_1", Fn::kLn, Hex("81 00 00 00 00 00"), Hex("00 00 00 00 00 00")},
    {"ln_2", Fn::kLn, Hex("82 00 00 00 00 00"), Hex("80 D5 F7 17 72 31")},
    {"ln_half", Fn::kLn, Hex("80 00 00 00 00 00"), Hex("80 D0 F7 17 72 B1")},
    {"ln_10", Fn::kLn, Hex("84 00 00 00 00 20"), Hex("82 AC DD 8D 5D 13")},
    {"ln_1_plus_2_pow_m26", Fn::kLn, Hex("81 00 20 00 00 00"), Hex("67 00 00 00 04 00")},
    {"ln_1_plus_2_pow_m27", Fn::kLn, Hex("81 00 10 00 00 00"), Hex("00 00 00 00 00 00")},
    {"ln_1_0000001", Fn::kLn, Hex("81 C0 D6 00 00 00"), Hex("69 00 00 80 C1 56")},
    {"ln_next_above_1", Fn::kLn, Hex("81 01 00 00 00 00"), Hex("00 00 00 00 00 00")},
    {"ln_next_below_1", Fn::kLn, Hex("80 FF FF FF FF 7F"), Hex("00 00 00 00 00 00")},
    {"ln_zero", Fn::kLn, Hex("00 00 00 00 00 00"), {}, k207},
    {"ln_zero_with_bytes", Fn::kLn, Hex("00 12 34 56 78 1A"), {}, k207},
    {"ln_minus_1", Fn::kLn, Hex("81 00 00 00 00 80"), {}, k207},

    // Exponential: the accepted range ends at 87 E2 C7 33 0F 30 for both
    // signs; the next value up stops, as do the quotients of 128 and more
    // and the one that overflows the division itself.
    {"exp_0", Fn::kExp, Hex("00 00 00 00 00 00"), Hex("81 00 00 00 00 00")},
    {"exp_1", Fn::kExp, Hex("81 00 00 00 00 00"), Hex("82 A3 58 54 F8 2D")},
    {"exp_minus_1", Fn::kExp, Hex("81 00 00 00 00 80"), Hex("7F 67 B1 B1 5A 3C")},
    {"exp_10", Fn::kExp, Hex("84 00 00 00 00 20"), Hex("8F A8 7C EE 14 2C")},
    {"exp_ln2", Fn::kExp, Hex("80 D2 F7 17 72 31"), Hex("82 00 00 00 00 00")},
    // ln2 / 4 gives the quotient 1/4 exactly: the half of 2q rounds up, so
    // f = -1/4 and the odd factor sqrt 2 come in. Expected bytes from an
    // exact model of the arithmetic, run outside this test.
    {"exp_quarter_ln2", Fn::kExp, Hex("7E D2 F7 17 72 31"), Hex("81 8F 51 F0 37 18")},
    {"exp_minus_quarter_ln2", Fn::kExp, Hex("7E D2 F7 17 72 B1"), Hex("80 D5 CA FC 44 57")},
    {"exp_tiny_negative", Fn::kExp, Hex("01 00 00 00 00 80"), Hex("81 00 00 00 00 00")},
    {"exp_limit", Fn::kExp, Hex("87 E2 C7 33 0F 30"), Hex("FF A7 FF FF FF 7F")},
    {"exp_minus_limit", Fn::kExp, Hex("87 E2 C7 33 0F B0"), Hex("02 2D 00 00 00 00")},
    {"exp_above_limit", Fn::kExp, Hex("87 E3 C7 33 0F 30"), {}, k205},
    {"exp_below_minus_limit", Fn::kExp, Hex("87 E3 C7 33 0F B0"), {}, k205},
    {"exp_88_5", Fn::kExp, Hex("87 00 00 00 00 31"), {}, k205},
    {"exp_128", Fn::kExp, Hex("88 00 00 00 00 00"), {}, k205},
    {"exp_minus_128", Fn::kExp, Hex("88 00 00 00 00 80"), {}, k205},
    {"exp_1e38", Fn::kExp, Hex("FF B5 50 99 76 16"), {}, k205},
    {"exp_minus_1e38", Fn::kExp, Hex("FF B5 50 99 76 96"), {}, k205},
    {"exp_largest", Fn::kExp, Hex("FF FF FF FF FF 7F"), {}, k205},
    {"exp_minus_largest", Fn::kExp, Hex("FF FF FF FF FF FF"), {}, k205},
};

class StdFuncCase : public testing::TestWithParam<Case> {};

// The stopping form that the program runs, and the core, plain and fast
// forms, which hand the code back instead of stopping.
TEST_P(StdFuncCase, GivesExactBytesOrStops) {
  const Case& c = GetParam();
  const int fn = static_cast<int>(c.fn);
  using Form = FunctionResult (*)(Real6);
  const Form forms[3][3] = {{RealSqrtCore, RealLnCore, RealExpCore},
                            {PlainSqrt, PlainLn, PlainExp},
                            {FastSqrt, FastLn, FastExp}};
  const char* const names[] = {"core form", "plain form", "fast form"};
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(names[form]);
    const FunctionResult r = forms[form][fn](c.arg);
    EXPECT_EQ(r.failure, c.stop);
    if (c.stop == 0) {
      EXPECT_EQ(r.value, c.result);
    }
  }

  SCOPED_TRACE("stopping form");
  using Stopping = Real6 (*)(Real6, CallSite);
  const Stopping stopping[] = {RealSqrt, RealLn, RealExp};
  if (c.stop == 0) {
    EXPECT_EQ(stopping[fn](c.arg, kUnnamedPlace), c.result);
    return;
  }
  try {
    const Real6 r = stopping[fn](c.arg, kUnnamedPlace);
    ADD_FAILURE() << "returned " << testing::PrintToString(r) << " instead of stopping";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.code, c.stop);
    EXPECT_EQ(stop.kind, StopKind::kFailure);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StdFuncCase, testing::ValuesIn(kCases), testsupport::CaseName());

// A stop reports the place handed in by the caller, never a place inside
// the function; a call that names none reports 0000:0000.
TEST(StdFuncStop, ReportsTheCallersPlace) {
  struct StopCase {
    Fn fn;
    Real6 arg;
    uint16_t code;
    CallSite site;
  };
  const StopCase cases[] = {
      {Fn::kSqrt, kRealMinusOne, k207, {0x1000, 0x0803}},
      {Fn::kLn, kRealZero, k207, {0x1000, 0x0201}},
      {Fn::kLn, kRealMinusOne, k207, {0x2000, 0xABCD}},
      {Fn::kExp, Hex("88 00 00 00 00 80"), k205, {0x1000, 0x0705}},
      {Fn::kExp, Hex("87 E3 C7 33 0F 30"), k205, {0xFFFF, 0x0001}},
      {Fn::kLn, kRealMinusOne, k207, kUnnamedPlace},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.site.place);
    try {
      switch (c.fn) {
        case Fn::kSqrt:
          RealSqrt(c.arg, c.site);
          break;
        case Fn::kLn:
          RealLn(c.arg, c.site);
          break;
        case Fn::kExp:
          RealExp(c.arg, c.site);
          break;
      }
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.code, c.code);
      EXPECT_EQ(stop.where, c.site);
    }
  }
  try {
    RealSqrt(kRealMinusOne);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.where, kUnnamedPlace);
  }
}

// Sweeps: every binade, its end points and random fractions from a fixed
// seed, so each run checks the same values. The bounds below were measured
// beforehand over about 28 million values (1.5 million per binade for
// |k| <= 4, 60000 per binade elsewhere, k the binary exponent).
constexpr int kPerBinade = 256;

template <typename Check>
void Sweep(unsigned first_exponent, unsigned last_exponent, Check check) {
  std::mt19937_64 rng(20240605);
  for (unsigned e = first_exponent; e <= last_exponent; ++e) {
    for (int i = 0; i < kPerBinade; ++i) {
      uint64_t f = rng() & Real6Format::kFractionMask;
      if (i == 0) f = 0;
      if (i == 1) f = Real6Format::kFractionMask;
      check(Real6::Pack(false, e, Real6Format::kHiddenBit | f));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Distance in units of the last place between two positive values: for
// them the exponent and fraction read as one integer are in numeric order.
int64_t UnitsApart(Real6 a, Real6 b) {
  const auto key = [](Real6 x) {
    return int64_t{x.ExponentByte()} << Real6Format::kFractionBits | int64_t(x.Fraction());
  };
  const auto o = key(a) - key(b);
  return o < 0 ? -o : o;
}

using numtext::u128;

// The root is less than one unit from the exact square root, checked with
// integers only: with x = X * 2^(E-168) and r = R * 2^(Er-168),
// T = sqrt(x) / 2^(Er-168) has T^2 = X * 2^(E - 2 Er + 168) = N, and
// |R - T| < 1 is (R - 1)^2 < N < (R + 1)^2. Measured: at most 0.921 units.
TEST(StdFuncSweep, SqrtIsWithinOneUnitOfTheExactRoot) {
  Sweep(1, 255, [](Real6 x) {
    const Real6 r = RealSqrt(x);
    const int shift = int(x.ExponentByte()) - 2 * int(r.ExponentByte()) + 168;
    ASSERT_GE(shift, 0) << testing::PrintToString(x);
    ASSERT_LE(shift, 48) << testing::PrintToString(x);
    const u128 n = u128{x.Significand()} << shift;
    const u128 big = r.Significand();
    EXPECT_TRUE((big - 1) * (big - 1) < n && n < (big + 1) * (big + 1))
        << "sqrt of " << testing::PrintToString(x) << " is " << testing::PrintToString(r);
  });
}

// sqrt(x)^2 is at most 2 units from x (measured: 2; the root's error of
// under a unit, doubled by squaring, plus the product's rounding). The top
// binade is left out: there the square of a root that rounded up can
// overflow.
TEST(StdFuncSweep, SquareOfRootIsWithinTwoUnits) {
  Sweep(1, 254, [](Real6 x) {
    const Real6 r = RealSqrt(x);
    const Real6 back = RealSquare(r);
    EXPECT_LE(UnitsApart(back, x), 2)
        << testing::PrintToString(x) << " -> " << testing::PrintToString(r);
  });
}

// exp(ln x) lands within 2|k| + 5 units of x (measured: 2|k| + 5 at most,
// reached at k = 0; 171 units at most, at k = 96).
// The logarithm's absolute error grows with |ln x|, since its last step
// adds k ln 2 at a unit of about |ln x| 2^-39, and the exponential turns an
// absolute error of its argument into the same relative error.
// The binades 2^-128 and 2^126 are left out: their logarithms lie beyond
// the exponential's range.
TEST(StdFuncSweep, ExpOfLnReturnsCloseToTheArgument) {
  Sweep(2, 254, [](Real6 x) {
    const int k = int(x.ExponentByte()) - Real6Format::kExponentBias;
    const Real6 y = RealLn(x);
    const Real6 back = RealExp(y);
    EXPECT_LE(UnitsApart(back, x), 2 * std::abs(k) + 5)
        << testing::PrintToString(x) << " -> " << testing::PrintToString(y);
  });
}

// Loose sanity against the host's functions (the values convert to double
// exactly). Measured: ln x off by at most 3.36e-12 (1 + |k|) absolutely
// (1.38e-10 at most overall); exp y, taken of every logarithm and of its
// negation, off by at most 3.28e-12 (1 + |y|) relatively.
double HostValue(Real6 x) {
  const double v = std::ldexp(double(x.Significand()), int(x.ExponentByte()) - 168);
  return x.SignBit() ? -v : v;
}

TEST(StdFuncSweep, AgreesWithTheHostWithinTheMeasuredError) {
  Sweep(1, 255, [](Real6 x) {
    const Real6 y = RealLn(x);
    const double ln_error = std::fabs(HostValue(y) - std::log(HostValue(x)));
    const unsigned e = x.ExponentByte();
    const int k = int(e) - Real6Format::kExponentBias;
    EXPECT_LE(ln_error, 3.4e-12 * (1 + std::abs(k))) << testing::PrintToString(x);

    if (e < 2 || e > 254) return;  // ln x beyond the exponential's range
    for (const Real6 arg : {y, RealNegate(y)}) {
      const double host = std::exp(HostValue(arg));
      const double relative = std::fabs((HostValue(RealExp(arg)) - host) / host);
      EXPECT_LE(relative, 3.3e-12 * (1 + std::fabs(HostValue(arg)))) << testing::PrintToString(arg);
    }
  });
}

// ---------------------------------------------------------------------------
// The fast forms against the plain forms, the functions' definitions as
// one core operation per step. A failure is given as its code.

struct Outcome {
  Real6 value;
  uint16_t stop = 0;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.stop != 0) {
    *os << "stop " << o.stop;
  } else {
    PrintTo(o.value, os);
  }
}

Outcome OutcomeOf(FunctionResult (*function)(Real6), Real6 x) {
  const FunctionResult r = function(x);
  if (r.failure != 0) return {{}, r.failure};
  return {r.value};
}

Outcome Fast(Fn fn, Real6 x) {
  switch (fn) {
    case Fn::kSqrt:
      return OutcomeOf(FastSqrt, x);
    case Fn::kLn:
      return OutcomeOf(FastLn, x);
    case Fn::kExp:
      return OutcomeOf(FastExp, x);
  }
  return {};
}

Outcome Plain(Fn fn, Real6 x) {
  switch (fn) {
    case Fn::kSqrt:
      return OutcomeOf(PlainSqrt, x);
    case Fn::kLn:
      return OutcomeOf(PlainLn, x);
    case Fn::kExp:
      return OutcomeOf(PlainExp, x);
  }
  return {};
}

// Every path of the fast forms, each with an argument that takes it (found
// with a coverage build), held to the plain form.
TEST(StdFuncForms, EveryPathOfTheFastFormsGivesThePlainFormsBits) {
  struct PathCase {
    const char* path;
    Fn fn;
    Real6 arg;
  };
  const PathCase cases[] = {
      {"sqrt: zero", Fn::kSqrt, Hex("00 12 34 56 78 9A")},
      {"sqrt: negative", Fn::kSqrt, Hex("81 00 00 00 00 80")},
      {"sqrt: the loop ends in the first round", Fn::kSqrt, Hex("80 FF FF FF FF 7F")},
      {"sqrt: the loop ends in the second round", Fn::kSqrt, Hex("80 00 00 00 F0 7F")},
      {"sqrt: a later round leaves the guess's binade", Fn::kSqrt, Hex("83 00 00 00 00 00")},
      {"sqrt: a later round leaves it, odd exponent", Fn::kSqrt, Hex("81 00 00 80 00 00")},
      {"sqrt: the loop ends in a later round", Fn::kSqrt, Hex("84 00 00 00 00 20")},
      {"ln: zero", Fn::kLn, Hex("00 00 00 00 00 00")},
      {"ln: negative", Fn::kLn, Hex("82 00 00 00 00 80")},
      {"ln: t is exactly 1", Fn::kLn, Hex("81 F9 33 F3 04 35")},
      {"ln: z^2 below 2^-38, the series step by step", Fn::kLn, Hex("81 FB 33 F3 04 35")},
      {"ln: |k| <= 1, the last sum may cancel", Fn::kLn, Hex("82 00 00 00 00 00")},
      {"ln: k = -1", Fn::kLn, Hex("80 00 00 00 00 00")},
      {"ln: |k| >= 2, the last sum moves by one place at most", Fn::kLn, Hex("84 00 00 00 00 20")},
      {"ln: k = -2", Fn::kLn, Hex("7F 00 00 00 00 00")},
      {"exp: zero", Fn::kExp, Hex("00 00 00 00 00 00")},
      {"exp: the quotient reaches 128", Fn::kExp, Hex("88 00 00 00 00 00")},
      {"exp: the scaled result passes the range", Fn::kExp, Hex("87 E3 C7 33 0F 30")},
      {"exp: f is exactly 0", Fn::kExp, Hex("80 D2 F7 17 72 31")},
      {"exp: |f| below 2^-89, the general steps", Fn::kExp, Hex("01 00 00 00 00 80")},
      {"exp: |f| from 2^-89 to 2^-35", Fn::kExp, Hex("4F 00 00 00 00 00")},
      {"exp: |f| from 2^-35 on, products in place", Fn::kExp, Hex("81 00 00 00 00 00")},
      {"exp: a negative argument's reciprocal", Fn::kExp, Hex("81 00 00 00 00 80")},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(Fast(c.fn, c.arg), Plain(c.fn, c.arg))
        << c.path << ", argument " << testing::PrintToString(c.arg);
  }
}

// Random arguments over every exponent byte and both signs, with the ends
// of each binade; for the exponential also the neighbours of its limit.
TEST(StdFuncForms, FastFormsGiveTheBitsOfThePlainForms) {
  std::mt19937_64 rng(321);
  const auto random_real = [&](unsigned first, unsigned last) {
    const unsigned e = first + static_cast<unsigned>(rng() % (last - first + 1));
    uint64_t f = rng() & Real6Format::kFractionMask;
    if (rng() % 16 == 0) f = rng() % 2 ? 0 : Real6Format::kFractionMask;
    return Real6::Pack(rng() % 4 == 0, e, Real6Format::kHiddenBit | f);
  };
  int mismatches = 0;
  const auto check = [&](Fn fn, Real6 x) {
    const Outcome got = Fast(fn, x);
    const Outcome want = Plain(fn, x);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << "argument " << testing::PrintToString(x) << ": fast form gives "
                    << testing::PrintToString(got) << ", plain form "
                    << testing::PrintToString(want);
    }
  };
  for (int i = 0; i < 300000; ++i) {
    const Real6 wide = random_real(1, 255);
    check(Fn::kSqrt, wide);
    check(Fn::kLn, wide);
    const Real6 moderate = random_real(90, 136);
    check(Fn::kExp, moderate);
    check(Fn::kExp, wide);
  }
  // Arguments whose logarithm cancels deeply: t = m / sqrt 2 within a few
  // units of 1 (m near sqrt 2), and x just below or above 1, where k ln 2
  // and the rest nearly cancel.
  constexpr uint64_t kSqrtTwoSignificand = 0xB504F333FA;
  for (int i = 0; i < 100000; ++i) {
    const int64_t offset = static_cast<int64_t>(rng() >> (24 + rng() % 40)) * (rng() % 2 ? 1 : -1);
    const Real6 near_root =
        Real6::Pack(false, 128 + static_cast<unsigned>(rng() % 2),
                    static_cast<uint64_t>(int64_t(kSqrtTwoSignificand) + offset));
    check(Fn::kLn, near_root);
    // 1 + small units, or 1 - small units of the binade below.
    const uint64_t small = (rng() >> (24 + rng() % 40)) & (Real6Format::kFractionMask >> 1);
    const Real6 near_one =
        offset < 0 ? Real6::Pack(false, 128,
                                 Real6Format::kHiddenBit | (Real6Format::kFractionMask - small))
                   : Real6::Pack(false, 129, Real6Format::kHiddenBit | small);
    check(Fn::kLn, near_one);
  }
  // 81 F9 33 F3 04 35 times SqrtHalf rounds to 1 exactly: the logarithm's
  // z and its series argument are zero.
  for (const Real6 x :
       {kRealZero, Hex("00 FF FF FF FF 7F"), Hex("87 E2 C7 33 0F 30"), Hex("87 E3 C7 33 0F 30"),
        Hex("87 E2 C7 33 0F B0"), kRealOne, Hex("81 F9 33 F3 04 35"), Hex("90 F9 33 F3 04 35"),
        Hex("01 F9 33 F3 04 35")}) {
    check(Fn::kSqrt, x);
    check(Fn::kLn, x);
    check(Fn::kExp, x);
  }
  EXPECT_EQ(mismatches, 0);
}

// The square root's rounds scale exactly with the exponent: the guess and
// every quotient, sum and difference lie within a few binades of the root,
// whose exponent byte is about half way between x's and 128, so none comes
// near zero or the top of the range even for exponent bytes 1 and 255, and
// each rounding sees the same significands. So the root for exponent byte
// E + 2 is that for E one binade up, on every exponent byte, and the even
// and the odd exponent bytes 128 and 129 cover every argument (as
// real6-exhaustive checks them). Both forms, at each exponent byte.
TEST(StdFuncSqrt, RootsScaleExactlyWithTheExponent) {
  std::mt19937_64 rng(29);
  std::vector<uint64_t> fractions = {0, 1, Real6Format::kFractionMask,
                                     Real6Format::kFractionMask - 1, 0x3504F333FA};
  for (int i = 0; i < 2000; ++i) fractions.push_back(rng() & Real6Format::kFractionMask);
  int mismatches = 0;
  for (const uint64_t f : fractions) {
    const uint64_t m = Real6Format::kHiddenBit | f;
    const Real6 even_root = PlainSqrt(Real6::Pack(false, 128, m)).value;
    const Real6 odd_root = PlainSqrt(Real6::Pack(false, 129, m)).value;
    for (unsigned e = 1; e <= 255; ++e) {
      const Real6 x = Real6::Pack(false, e, m);
      const Real6 root = e % 2 == 0 ? even_root : odd_root;
      const int binades = (int(e) - 128 - int(e % 2)) / 2;
      const Real6 want =
          root.WithExponentByte(static_cast<unsigned>(int(root.ExponentByte()) + binades));
      for (const Real6 got : {PlainSqrt(x).value, FastSqrt(x).value}) {
        if (got != want && ++mismatches <= 10) {
          ADD_FAILURE() << "argument " << testing::PrintToString(x) << " gives "
                        << testing::PrintToString(got) << ", the scaled root "
                        << testing::PrintToString(want);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The square root's direct form decides from the exact root and fixed
// places of the significand; held to the plain form on every significand
// near each place where it hands over to the rounds (where the loop's end
// moves from one round to the next, an odd exponent's smallest
// significands) and near roots that lie within its margin of a rounding
// place, and on arguments for each round that can end the loop.
TEST(StdFuncSqrt, TheDirectRootGivesThePlainBitsWhereItHandsOver) {
  struct Place {
    const char* what;
    unsigned exponent;
    uint64_t m;
  };
  namespace t = sqrt_tables;
  const Place places[] = {
      {"the fifth and fourth rounds' limit", 128, t::kEndsLate4},
      {"past it", 128, t::kEndsEarly4},
      {"the fourth and third rounds' limit", 128, t::kEndsLate3},
      {"past it", 128, t::kEndsEarly3},
      {"the third and second rounds' limit", 128, t::kEndsLate2},
      {"past it", 128, t::kEndsEarly2},
      {"an odd exponent's smallest significands", 129, t::kOddFirst},
      {"a root within the margin, odd exponent", 129, 0x800FA00F90},
      {"a root within the margin, even exponent", 128, 0x801FBD4FF6},
      {"the loop ends in the fifth round, even exponent", 128, 0x8400000000},
      {"the fourth round", 128, 0xB000000000},
      {"the third round", 128, 0xF000000000},
      {"the second round", 128, 0xFFC0000000},
  };
  int mismatches = 0;
  for (const Place& p : places) {
    for (uint64_t m = p.m - 4096; m <= p.m + 4096; ++m) {
      const Real6 x = Real6::Pack(false, p.exponent, m);
      const Outcome got = Fast(Fn::kSqrt, x);
      const Outcome want = Plain(Fn::kSqrt, x);
      if (got != want && ++mismatches <= 10) {
        ADD_FAILURE() << p.what << ": argument " << testing::PrintToString(x) << " gives "
                      << testing::PrintToString(got) << ", the plain form "
                      << testing::PrintToString(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// In a checking build a specialised step whose result differs from its
// general operation aborts at once, naming the step and printing its
// operands and both results.
TEST(CheckedSteps, ADifferingStepAbortsWithItsOperands) {
  if constexpr (steps::kCheckedSteps) {
    EXPECT_DEATH(
        steps::CheckStep("a test step", kRealOne, kRealMinusOne, {Hex("82 00 00 00 00 40")}),
        "checked step differs: a test step.*operand 82 00 00 00 00 40.*"
        "special 81 00 00 00 00 00.*general 81 00 00 00 00 80");
    EXPECT_DEATH(steps::CannotHappenStop("a test reason"),
                 "cannot be taken was taken: a test reason");
  } else {
    GTEST_SKIP() << "not a checking build";
  }
}

}  // namespace
}  // namespace numtext
