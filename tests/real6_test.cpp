// Real6 arithmetic against hand-checked cases and against slow references
// written from the format's definitions: exact rationals in 128-bit integers
// for multiplication, division and comparison, and a bit-at-a-time model of
// the addition steps (alignment that drops bits below the guard byte, then
// normalisation one bit per step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "numtext/real6.h"
#include "numtext/wide.h"
#include "tests/support/real6_text.h"

namespace {

using numtext::CoreResult;
using numtext::Ordering;
using numtext::Real6;
using numtext::RunStop;
using numtext::u128;

using testsupport::Hex;

// "7FABAAAAAA2A": the six bytes in storage order.
Real6 R(const char* hex) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) {
    unsigned byte = 0;
    std::sscanf(hex + 2 * i, "%2x", &byte);
    bits |= uint64_t{byte} << (8 * i);
  }
  return Real6::FromBits(bits);
}

std::string Describe(const CoreResult& r) {
  return r.overflow ? "overflow" : Hex(r.value);
}

// With the flag set the value means nothing, so only the flag is compared.
bool SameResult(const CoreResult& a, const CoreResult& b) {
  if (a.overflow || b.overflow) return a.overflow == b.overflow;
  return a.value == b.value;
}

// Collects the first few mismatches of a property so that one fault does
// not flood the log, and reports them with their operands.
class Mismatches {
 public:
  void Add(const std::string& what) {
    if (count_++ < 10) text_ += what + "\n";
  }
  // Notes the operation when its result is not the reference's.
  void Compare(const std::string& operation, const CoreResult& got, const CoreResult& want) {
    if (!SameResult(got, want))
      Add(operation + ": got " + Describe(got) + ", want " + Describe(want));
  }
  int count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  int count_ = 0;
  std::string text_;
};

#define EXPECT_NO_MISMATCH(m) EXPECT_EQ((m).count(), 0) << (m).text()

// ---------------------------------------------------------------------------
// Exact reference: a value is (-1)^neg * mag * 2^exp.

struct Exact {
  bool neg = false;
  u128 mag = 0;
  int exp = 0;
};

int BitLength(u128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

Exact ExactOf(Real6 x) {
  if (x.ExponentByte() == 0) return {};
  const uint64_t fraction = (x.Bits() >> 8) & ((uint64_t{1} << 39) - 1);
  return {x.SignBit(), u128{(uint64_t{1} << 39) | fraction},
          static_cast<int>(x.ExponentByte()) - 129 - 39};
}

// Builds the bytes from an exponent byte and a 40-bit significand without
// going through the code under test.
Real6 Assemble(bool neg, int exponent_byte, uint64_t significand) {
  const uint64_t fraction = significand - (uint64_t{1} << 39);
  return Real6::FromBytes(static_cast<uint8_t>(exponent_byte), static_cast<uint8_t>(fraction),
                          static_cast<uint8_t>(fraction >> 8), static_cast<uint8_t>(fraction >> 16),
                          static_cast<uint8_t>(fraction >> 24),
                          static_cast<uint8_t>((fraction >> 32) | (neg ? 0x80 : 0)));
}

// Nearest 40-bit significand, halves to the larger magnitude, and then the
// range rule: an exponent byte of 0 or less is zero, above 255 an overflow.
CoreResult RoundExact(Exact v) {
  if (v.mag == 0) return {};
  const int shift = BitLength(v.mag) - 40;
  u128 m;
  if (shift > 0) {
    m = (v.mag + (u128{1} << (shift - 1))) >> shift;
  } else {
    m = v.mag << -shift;
  }
  int e = v.exp + shift + 129 + 39;
  if (m == (u128{1} << 40)) {
    m >>= 1;
    ++e;
  }
  if (e <= 0) return {};
  if (e > 255) return {Real6{}, true};
  return {Assemble(v.neg, e, static_cast<uint64_t>(m)), false};
}

// The order of two exact magnitudes.
int CompareMagnitude(const Exact& a, const Exact& b) {
  if (a.mag == 0 || b.mag == 0) return (a.mag != 0) - (b.mag != 0);
  const int top_a = BitLength(a.mag) + a.exp;
  const int top_b = BitLength(b.mag) + b.exp;
  if (top_a != top_b) return top_a < top_b ? -1 : 1;
  // Same leading position: shift the one with fewer bits up to match.
  u128 ma = a.mag, mb = b.mag;
  if (a.exp > b.exp) ma <<= (a.exp - b.exp);
  if (b.exp > a.exp) mb <<= (b.exp - a.exp);
  return ma < mb ? -1 : (ma > mb ? 1 : 0);
}

int CompareExact(const Exact& a, const Exact& b) {
  const bool a_neg = a.neg && a.mag != 0;
  const bool b_neg = b.neg && b.mag != 0;
  if (a_neg != b_neg) {
    if (a.mag == 0 && b.mag == 0) return 0;
    return a_neg ? -1 : 1;
  }
  const int m = CompareMagnitude(a, b);
  return a_neg ? -m : m;
}

CoreResult ExactProduct(Real6 x, Real6 y) {
  if (x.ExponentByte() == 0 || y.ExponentByte() == 0) return {};
  const Exact a = ExactOf(x), b = ExactOf(y);
  return RoundExact({a.neg != b.neg, a.mag * b.mag, a.exp + b.exp});
}

// The quotient to 81 bits with a sticky bit for the remainder: enough for
// a correct nearest rounding at 40 bits.
CoreResult ExactQuotient(Real6 x, Real6 y) {
  if (x.ExponentByte() == 0) return {};
  const Exact a = ExactOf(x), b = ExactOf(y);
  const u128 num = a.mag << 80;
  const u128 q = num / b.mag;
  const bool sticky = num % b.mag != 0;
  return RoundExact({a.neg != b.neg, (q << 1) | (sticky ? 1 : 0), a.exp - b.exp - 81});
}

// The sum when both signs agree: exactly rounded. Past 80 bits apart the
// smaller one is below a fiftieth of the larger's last unit and only its
// presence counts: a sticky bit two places under that unit.
CoreResult ExactSameSignSum(Real6 x, Real6 y) {
  const Exact a = ExactOf(x), b = ExactOf(y);
  const Exact& big = a.exp >= b.exp ? a : b;
  const Exact& small = a.exp >= b.exp ? b : a;
  const int gap = big.exp - small.exp;
  if (gap > 80) return RoundExact({big.neg, (big.mag << 2) | 1, big.exp - 2});
  return RoundExact({big.neg, (big.mag << gap) + small.mag, small.exp});
}

// ---------------------------------------------------------------------------
// Step-by-step model of addition, one bit per shift.

constexpr uint64_t kTop = uint64_t{1} << 47;
constexpr uint64_t kLimit = uint64_t{1} << 48;

// Drops the guard byte; a guard byte of 128 or more adds one unit.
CoreResult PackRounded(bool neg, int e, uint64_t w) {
  uint64_t m = w / 256;
  if (w % 256 >= 128) ++m;
  if (m == (uint64_t{1} << 40)) {
    m /= 2;
    ++e;
  }
  if (e == 256) return {Real6{}, true};
  return {Assemble(neg, e, m), false};
}

CoreResult StepAdd(Real6 x, Real6 y) {
  if (y.ExponentByte() == 0) return {x, false};
  if (x.ExponentByte() == 0) return {y, false};
  // With equal exponent bytes the larger operand is taken to be y here, the
  // opposite of what a natural implementation picks, to show the choice does
  // not matter.
  const Real6 l = x.ExponentByte() > y.ExponentByte() ? x : y;
  const Real6 s = x.ExponentByte() > y.ExponentByte() ? y : x;
  const int d = static_cast<int>(l.ExponentByte()) - static_cast<int>(s.ExponentByte());
  if (d >= 41) return {l, false};
  const auto significand = [](Real6 v) {
    return ((v.Bits() >> 8) & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
  };
  uint64_t wl = significand(l), ws = significand(s);
  for (int i = 0; i < 8; ++i) {
    wl *= 2;
    ws *= 2;
  }
  for (int i = 0; i < d; ++i) ws /= 2;
  int e = static_cast<int>(l.ExponentByte());
  if (l.SignBit() == s.SignBit()) {
    uint64_t w = wl + ws;
    if (w >= kLimit) {
      w /= 2;
      ++e;
      if (e == 256) return {Real6{}, true};
    }
    return PackRounded(l.SignBit(), e, w);
  }
  if (wl == ws) return {};
  const bool neg = wl > ws ? l.SignBit() : s.SignBit();
  uint64_t w = wl > ws ? wl - ws : ws - wl;
  while ((w & kTop) == 0) {
    w *= 2;
    --e;
    if (e == 0) return {};
  }
  return PackRounded(neg, e, w);
}

Real6 Flip(Real6 y) {
  return Real6::FromBits(y.Bits() ^ (uint64_t{1} << 47));
}

// ---------------------------------------------------------------------------
// Random operands with a fixed seed: every exponent byte, both signs, zeros
// whose other bytes are not zero, and significands with few bits or long
// runs of ones, so that carries, exact halves and cancellation occur.

class Operands {
 public:
  explicit Operands(uint64_t seed) : rng_(seed) {}

  Real6 Any() { return Make(Bits(8) == 0 ? 0 : static_cast<int>(Bits(8))); }

  // Exponent bytes in 1..255.
  Real6 NonZero() { return Make(1 + static_cast<int>(Bits(8) % 255)); }

  // A partner for addition: exponents close enough to be aligned, and now
  // and then nearly the same value with either sign, for cancellation.
  Real6 Near(Real6 x) {
    if (x.ExponentByte() == 0 || Bits(4) == 0) return Any();
    if (Bits(3) == 0) {
      const uint64_t flipped = x.Bits() ^ (Bits(6) << 8) ^ (Bits(1) << 47);
      return Real6::FromBits(flipped);
    }
    int e = static_cast<int>(x.ExponentByte()) + static_cast<int>(Bits(7) % 91) - 45;
    if (e < 1) e = 1;
    if (e > 255) e = 255;
    return Make(e);
  }

  int32_t Integer() {
    switch (Bits(2)) {
      case 0:
        return static_cast<int32_t>(static_cast<uint32_t>(Bits(32)));
      case 1:
        return static_cast<int32_t>(Bits(static_cast<int>(Bits(5)))) * (Bits(1) ? -1 : 1);
      default: {
        const int32_t edges[] = {0,
                                 1,
                                 -1,
                                 2,
                                 -2,
                                 12,
                                 std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min(),
                                 1 << 30,
                                 -(1 << 30)};
        return edges[Bits(8) % std::size(edges)];
      }
    }
  }

  uint64_t Bits(int n) { return n == 0 ? 0 : rng_() >> (64 - n); }

 private:
  Real6 Make(int exponent_byte) {
    uint64_t fraction = Bits(39);
    switch (Bits(3)) {
      case 0:  // few significant bits: exact results and exact halves
      case 1:
        fraction &= ~((uint64_t{1} << (Bits(6) % 40)) - 1);
        break;
      case 2:  // a run of ones at the bottom: carries through the significand
        fraction |= (uint64_t{1} << (Bits(6) % 40)) - 1;
        break;
      default:
        break;
    }
    const uint64_t sign = Bits(1);
    // A zero keeps whatever else was drawn; its sign bit is set only rarely.
    const bool clear_sign = exponent_byte == 0 && Bits(3) != 0;
    return Real6::FromBits(static_cast<uint64_t>(exponent_byte) | fraction << 8 |
                           (clear_sign ? 0 : sign) << 47);
  }

  std::mt19937_64 rng_;
};

constexpr int kCases = 300000;

std::string Operation(const char* op, Real6 x, Real6 y) {
  return Hex(x) + " " + op + " " + Hex(y);
}

// Runs one check per case on operands drawn from the seed and expects no
// mismatch; the check notes what it finds wrong in the Mismatches it gets.
template <typename Check>
void ExpectNoMismatch(uint64_t seed, int cases, Check check) {
  Operands ops(seed);
  Mismatches m;
  for (int i = 0; i < cases; ++i) check(ops, i, m);
  EXPECT_NO_MISMATCH(m);
}

// ---------------------------------------------------------------------------

enum class Op { kAdd, kSub, kMul, kSqr, kDiv, kCmp, kNeg };

struct Case {
  Op op;
  const char* x;
  const char* y;       // unused for one-operand operations
  const char* result;  // six bytes, "stop NNN", or less/equal/greater
};

std::string Evaluate(const Case& c) {
  const Real6 x = R(c.x), y = R(c.y);
  try {
    switch (c.op) {
      case Op::kAdd:
        return Hex(numtext::RealAdd(x, y));
      case Op::kSub:
        return Hex(numtext::RealSubtract(x, y));
      case Op::kMul:
        return Hex(numtext::RealMultiply(x, y));
      case Op::kSqr:
        return Hex(numtext::RealSquare(x));
      case Op::kDiv:
        return Hex(numtext::RealDivide(x, y));
      case Op::kNeg:
        return Hex(numtext::RealNegate(x));
      case Op::kCmp: {
        const Ordering o = numtext::RealCompare(x, y);
        return o == Ordering::kLess ? "less" : o == Ordering::kEqual ? "equal" : "greater";
      }
    }
  } catch (const RunStop& stop) {
    return "stop " + std::to_string(stop.code);
  }
  return "?";
}

// The documented cases of the format, and a few derived by hand from the
// rounding rule (noted beside them).
TEST(Real6Arithmetic, DocumentedCases) {
  const Case cases[] = {
      {Op::kAdd, "810000000000", "810000000000", "820000000000"},
      {Op::kSub, "820000000000", "820000000000", "000000000000"},
      {Op::kDiv, "810000000000", "820000000040", "7FABAAAAAA2A"},
      {Op::kDiv, "820000000000", "820000000040", "80ABAAAAAA2A"},
      {Op::kAdd, "7DCDCCCCCC4C", "7ECDCCCCCC4C", "7F9A99999919"},
      {Op::kSqr, "7FABAAAAAA2A", "", "7D8FE3388E63"},
      {Op::kAdd, "810000000000", "590000000000", "810100000000"},
      {Op::kAdd, "810000000000", "580000000000", "810000000000"},
      {Op::kSub, "810000000000", "580000000000", "810000000000"},
      {Op::kSub, "810000000000", "590000000000", "80FFFFFFFF7F"},
      {Op::kSub, "810000000040", "770102000000", "81000000E03F"},
      {Op::kMul, "FFFFFFFFFF7F", "820000000000", "stop 205"},
      {Op::kAdd, "FFFFFFFFFF7F", "FFFFFFFFFF7F", "stop 205"},
      {Op::kSqr, "FFFFFFFFFF7F", "", "stop 205"},
      {Op::kDiv, "FFFFFFFFFF7F", "800000000000", "stop 205"},
      {Op::kMul, "010000000000", "800000000000", "000000000000"},
      {Op::kSub, "010000000040", "010000000000", "000000000000"},
      {Op::kDiv, "810000000000", "000000000000", "stop 200"},
      {Op::kDiv, "000000000000", "000000000000", "stop 200"},
      {Op::kDiv, "000000000000", "830000000020", "000000000000"},
      // A zero divisor is found by its exponent byte alone.
      {Op::kDiv, "810000000000", "00FFFFFFFF7F", "stop 200"},
      {Op::kCmp, "810000000000", "820000000000", "less"},
      {Op::kCmp, "810000000080", "820000000080", "greater"},
      {Op::kCmp, "000000000000", "00FFFFFFFF7F", "equal"},
      // Different sign bits are never equal, not even on two zeros.
      {Op::kCmp, "000000000080", "000000000000", "less"},
      // Comparison looks at byte 5 before byte 1.
      {Op::kCmp, "81FF00000000", "810000000001", "less"},
      // An operand returned unchanged keeps the other bytes of its zero.
      {Op::kAdd, "0012345678FF", "000000000000", "0012345678FF"},
      {Op::kAdd, "810000000000", "0012345678FF", "810000000000"},
      {Op::kAdd, "0012345678FF", "820000000000", "820000000000"},
      {Op::kSub, "0012345678FF", "820000000000", "820000000080"},
      {Op::kNeg, "0012345678FF", "", "0012345678FF"},
      {Op::kNeg, "810000000000", "", "810000000080"},
      // A computed zero is six zero bytes.
      {Op::kMul, "0012345678FF", "820000000000", "000000000000"},
      {Op::kSub, "83123456787F", "83123456787F", "000000000000"},
      // 1.5 * (1 + 2^-39) = 1.5 + 2^-39 + 2^-40: exactly halfway, away from zero.
      {Op::kMul, "810100000000", "810000000040", "810200000040"},
      {Op::kMul, "810100000080", "810000000040", "8102000000C0"},
      // (1 - 2^-39) * (1 + 2^-39) * 2^-128 = (1 - 2^-78) * 2^-128: just under
      // the smallest magnitude, rounds up to it and stays.
      {Op::kMul, "80FEFFFFFF7F", "010100000000", "010000000000"},
      // The same product at the top of the range rounds past it.
      {Op::kMul, "81FEFFFFFF7F", "FF0100000000", "stop 205"},
      // Largest plus half its last unit carries out of the range.
      {Op::kAdd, "FFFFFFFFFF7F", "D70000000000", "stop 205"},
      {Op::kAdd, "FFFFFFFFFF7F", "D60000000000", "FFFFFFFFFF7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluate(c), c.result) << c.x << " op " << static_cast<int>(c.op) << " " << c.y;
  }
}

TEST(Real6Arithmetic, TwelveTimesItsReciprocalIsOne) {
  const Real6 twelve = R("840000000040");
  EXPECT_EQ(numtext::RealMultiply(twelve, numtext::RealDivide(numtext::kRealOne, twelve)),
            numtext::kRealOne);
  EXPECT_EQ(numtext::RealFromInteger(12), twelve);
}

TEST(Real6Add, MatchesStepModel) {
  ExpectNoMismatch(1, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = ops.Near(x);
    m.Compare(Operation("+", x, y), numtext::RealAddCore(x, y), StepAdd(x, y));
    m.Compare(Operation("-", x, y), numtext::RealSubtractCore(x, y), StepAdd(x, Flip(y)));
  });
}

// The sum has two ways to find its leading bit again (compares for at most
// one place, a bit scan for any number); both must give the step model's
// bits, so the bit scan is checked here on its own too.
TEST(Real6Add, BitScanNormalisationMatchesStepModel) {
  namespace d = numtext::real6_detail;
  ExpectNoMismatch(10, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = ops.Near(x);
    const CoreResult got = d::AddByCases<d::ReportOverflow, d::Normalise::kBitScan>(
        x.Bits(), y.Bits(), d::ReportOverflow{});
    const CoreResult want = StepAdd(x, y);
    m.Compare(Operation("+", x, y), got, want);
  });
}

// The unpacked sum that the logarithm's fast form uses where a sum may
// cancel gives RealAddCore's bits, zeros and cancellation included. Named
// cases reach its two zero results: 1.5 - 1.5 cancels exactly, and
// 1.5 * 2^-128 - 2^-128 cancels below the range.
TEST(Real6Steps, UnpackedSignedSumMatchesTheCoreAdd) {
  namespace s = numtext::steps;
  const auto sum = [](Real6 x, Real6 y) {
    return CoreResult{s::AddSigned(s::Signed::Of(x), s::Signed::Of(y)).Packed(), false};
  };
  Mismatches named;
  for (const auto& [x, y] : {std::pair{R("810000000040"), R("8100000000C0")},
                             std::pair{R("010000000040"), R("010000000080")}}) {
    named.Compare(Operation("+", x, y), sum(x, y), numtext::RealAddCore(x, y));
    if (!sum(x, y).value.IsZero()) named.Add(Operation("+", x, y) + ": not zero");
  }
  EXPECT_NO_MISMATCH(named);
  ExpectNoMismatch(11, kCases, [&](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = ops.Near(x);
    // Its domain is sums that cannot overflow. A zero operand is returned
    // unpacked and packed again as six zero bytes, so zeros are compared by
    // their exponent byte alone.
    CoreResult want = numtext::RealAddCore(x, y);
    if (want.overflow) return;
    if (want.value.IsZero()) want.value = numtext::kRealZero;
    m.Compare(Operation("+", x, y), sum(x, y), want);
  });
}

// With equal signs nothing is lost in alignment that could move the result
// off the nearest value.
TEST(Real6Add, EqualSignsGiveTheExactSumRounded) {
  ExpectNoMismatch(2, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.NonZero();
    Real6 y = ops.Near(x);
    if (y.ExponentByte() == 0) return;
    y = y.WithSignBit(x.SignBit());
    m.Compare(Operation("+", x, y), numtext::RealAddCore(x, y), ExactSameSignSum(x, y));
  });
}

// Operand pairs made to reach the edges of the sum: exponent bytes 0 to 50
// apart either way, near-equal magnitudes of opposite signs, fractions with
// runs of ones that carry into a new exponent, the top and the bottom of the
// range, zeros with stray bytes, both signs.
std::pair<Real6, Real6> SumEdgePair(Operands& ops) {
  const auto with_exponent = [&](Real6 v, int e) {
    return v.WithExponentByte(static_cast<unsigned>(std::clamp(e, 0, 255)));
  };
  int ex = 0;
  switch (ops.Bits(2)) {
    case 0:  // the top of the range
      ex = 255 - static_cast<int>(ops.Bits(4));
      break;
    case 1:  // the bottom, where a cancellation underflows
      ex = static_cast<int>(ops.Bits(6));
      break;
    default:
      ex = static_cast<int>(ops.Bits(8));
      break;
  }
  const Real6 x = with_exponent(ops.Any(), ex);
  const int apart = static_cast<int>(ops.Bits(6) % 51) * (ops.Bits(1) ? 1 : -1);
  switch (ops.Bits(2)) {
    case 0: {  // nearly the same magnitude, the other sign: cancellation
      const uint64_t low = ops.Bits(static_cast<int>(ops.Bits(6) % 40)) << 8;
      Real6 y = Real6::FromBits((x.Bits() ^ low) ^ (uint64_t{1} << 47));
      if (ops.Bits(2) == 0) y = with_exponent(y, ex + (ops.Bits(1) ? 1 : -1));
      return {x, y};
    }
    case 1:
      return {x, ops.Any()};
    default:
      return {x, with_exponent(ops.Any(), ex + apart)};
  }
}

// "x op y => got expected want", one line per failure, as floating-point
// test suites print them.
std::string SumFailure(const char* op, Real6 x, Real6 y, const CoreResult& got,
                       const CoreResult& want) {
  return Hex(x) + " " + op + " " + Hex(y) + " => " + Describe(got) + " expected " + Describe(want);
}

// The sum made in one pass, and every sum through the core forms, against
// the sum by its cases. The one pass must take most of these pairs, or the
// comparison would say little about it.
TEST(Real6Add, OnePassSumIsTheSumByCases) {
  namespace d = numtext::real6_detail;
  constexpr int kPairs = 1'500'000;
  Operands ops(12);
  Mismatches m;
  int one_pass = 0;
  for (int i = 0; i < kPairs; ++i) {
    const auto [x, y] = SumEdgePair(ops);
    for (const bool subtract : {false, true}) {
      const uint64_t by = y.Bits() ^ (subtract ? uint64_t{1} << 47 : 0);
      const CoreResult want = d::AddByCases(x.Bits(), by, d::ReportOverflow{});
      const CoreResult got =
          subtract ? numtext::RealSubtractCore(x, y) : numtext::RealAddCore(x, y);
      const char* op = subtract ? "-" : "+";
      if (!SameResult(got, want)) m.Add(SumFailure(op, x, y, got, want));
      uint64_t bits = 0;
      if (d::one_pass::Sum(x.Bits(), by, bits)) {
        ++one_pass;
        const CoreResult direct{Real6::FromBits(bits), false};
        if (!SameResult(direct, want)) m.Add(SumFailure(op, x, y, direct, want));
      }
    }
  }
  EXPECT_NO_MISMATCH(m);
  EXPECT_GT(one_pass, kPairs / 2) << "the one-pass sum took " << one_pass << " of " << 2 * kPairs;
}

TEST(Real6Add, DifferenceOfAValueWithItselfIsZero) {
  ExpectNoMismatch(3, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 got = numtext::RealSubtract(x, x);
    // A zero operand is returned as it is; any other gives six zero bytes.
    const Real6 want = x.ExponentByte() == 0 ? x : numtext::kRealZero;
    if (!(got == want)) m.Add(Operation("-", x, x) + ": got " + Hex(got));
    const Real6 sum = numtext::RealAdd(x, numtext::RealNegate(x));
    if (!(sum == want)) m.Add(Operation("+ -", x, x) + ": got " + Hex(sum));
  });
}

TEST(Real6Arithmetic, AddAndMultiplyCommuteToTheLastBit) {
  ExpectNoMismatch(4, kCases, [](Operands& ops, int i, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = (i & 1) ? ops.Near(x) : ops.Any();
    const CoreResult xy = numtext::RealAddCore(x, y);
    const CoreResult yx = numtext::RealAddCore(y, x);
    // Of two zeros the first is returned as it is, so only their being zero
    // can agree.
    const bool both_zero = x.ExponentByte() == 0 && y.ExponentByte() == 0;
    if (both_zero ? xy.value.ExponentByte() != 0 || yx.value.ExponentByte() != 0
                  : !SameResult(xy, yx)) {
      m.Add(Operation("+", x, y));
    }
    if (!SameResult(numtext::RealMultiplyCore(x, y), numtext::RealMultiplyCore(y, x))) {
      m.Add(Operation("*", x, y));
    }
  });
}

TEST(Real6Multiply, IsTheExactProductRounded) {
  ExpectNoMismatch(5, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = ops.Any();
    m.Compare(Operation("*", x, y), numtext::RealMultiplyCore(x, y), ExactProduct(x, y));
    // Squaring is the product with itself, stop included.
    std::string square;
    try {
      square = Hex(numtext::RealSquare(x));
    } catch (const RunStop& stop) {
      square = "stop " + std::to_string(stop.code);
    }
    const CoreResult exact_square = ExactProduct(x, x);
    const std::string product = exact_square.overflow ? "stop 205" : Hex(exact_square.value);
    if (square != product) m.Add("sqr " + Hex(x) + ": got " + square + ", want " + product);
  });
}

TEST(Real6Divide, IsTheExactQuotientRounded) {
  ExpectNoMismatch(6, kCases, [](Operands& ops, int, Mismatches& m) {
    const Real6 x = ops.Any();
    const Real6 y = ops.NonZero();
    m.Compare(Operation("/", x, y), numtext::RealDivideCore(x, y), ExactQuotient(x, y));
  });
}

TEST(Real6Compare, AgreesWithTheExactOrder) {
  ExpectNoMismatch(7, kCases, [](Operands& ops, int i, Mismatches& m) {
    const Real6 x = ops.Any();
    // Equal values and neighbours as well as unrelated ones.
    Real6 y;
    switch (i % 3) {
      case 0:
        y = x;
        break;
      case 1:
        y = Real6::FromBits(x.Bits() ^ (ops.Bits(12) << 8));
        break;
      default:
        y = ops.Near(x);
        break;
    }
    int want = CompareExact(ExactOf(x), ExactOf(y));
    // Zeros are all equal unless their sign bits differ; then the one with
    // the sign bit is the smaller.
    if (x.ExponentByte() == 0 && y.ExponentByte() == 0 && x.SignBit() != y.SignBit()) {
      want = x.SignBit() ? -1 : 1;
    }
    const int got = static_cast<int>(numtext::RealCompare(x, y));
    if (got != want) {
      m.Add("cmp " + Operation("?", x, y) + ": got " + std::to_string(got) + ", want " +
            std::to_string(want));
    }
  });
}

TEST(Real6FromInteger, IsExact) {
  ExpectNoMismatch(8, 100000, [](Operands& ops, int, Mismatches& m) {
    const int32_t n = ops.Integer();
    const Real6 r = numtext::RealFromInteger(n);
    const uint64_t magnitude =
        n < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{n}) : static_cast<uint64_t>(n);
    const Real6 want =
        n == 0 ? numtext::kRealZero
               : RoundExact({n < 0, u128{magnitude}, 0}).value;  // exact: at most 32 bits
    if (!(r == want)) m.Add("fromint " + std::to_string(n) + ": got " + Hex(r));
  });
  EXPECT_EQ(numtext::RealFromInteger(1), numtext::kRealOne);
  EXPECT_EQ(numtext::RealFromInteger(-1), numtext::kRealMinusOne);
  EXPECT_EQ(numtext::RealFromInteger(std::numeric_limits<int32_t>::min()), R("A00000000080"));
  EXPECT_EQ(numtext::RealFromInteger(std::numeric_limits<int32_t>::max()), R("9F00FEFFFF7F"));
}

TEST(Real6Negate, InvertsTheSignOfNonZeroValuesOnly) {
  Operands ops(9);
  for (int i = 0; i < 1000; ++i) {
    const Real6 x = ops.Any();
    const Real6 n = numtext::RealNegate(x);
    if (x.ExponentByte() == 0) {
      ASSERT_EQ(n, x);
    } else {
      ASSERT_EQ(n.Bits(), x.Bits() ^ (uint64_t{1} << 47)) << Hex(x);
    }
  }
}

// The stops carry their code and the place the caller names.
TEST(Real6Stops, ReportCodeAndCallersPlace) {
  const Real6 big = R("FFFFFFFFFF7F");
  const Real6 two = R("820000000000");
  const numtext::CallSite here{0x1234, 0xABCD};
  struct StopCase {
    const char* what;
    std::function<void()> operation;
    uint16_t code;
  };
  const StopCase cases[] = {
      {"add", [&] { numtext::RealAdd(big, big, here); }, numtext::kFloatOverflow},
      {"subtract", [&] { numtext::RealSubtract(big, numtext::RealNegate(big), here); },
       numtext::kFloatOverflow},
      {"multiply", [&] { numtext::RealMultiply(big, two, here); }, numtext::kFloatOverflow},
      {"square", [&] { numtext::RealSquare(big, here); }, numtext::kFloatOverflow},
      {"divide", [&] { numtext::RealDivide(big, R("800000000000"), here); },
       numtext::kFloatOverflow},
      {"divide by zero", [&] { numtext::RealDivide(two, numtext::kRealZero, here); },
       numtext::kDivisionByZero},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.operation();
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.code, c.code);
      EXPECT_EQ(stop.where, here);
    }
  }
  try {
    numtext::RealAdd(big, big);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.where, numtext::kUnnamedPlace);
  }

  // The core forms report through the flag and never stop.
  EXPECT_TRUE(numtext::RealAddCore(big, big).overflow);
  EXPECT_TRUE(numtext::RealSubtractCore(big, numtext::RealNegate(big)).overflow);
  EXPECT_TRUE(numtext::RealMultiplyCore(big, two).overflow);
  EXPECT_TRUE(numtext::RealDivideCore(big, R("800000000000")).overflow);
  EXPECT_FALSE(numtext::RealMultiplyCore(R("010000000000"), R("800000000000")).overflow);
}

}  // namespace
