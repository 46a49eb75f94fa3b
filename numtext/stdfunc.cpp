#include "numtext/stdfunc.h"

#include <array>
#include <cstddef>

namespace numtext {
namespace {

using F = Real6Format;

// The fixed constants, held as their bytes so that no conversion can move
// them by a unit. The two roots sit one unit above the nearest value.
constexpr Real6 kSqrtHalf = Real6::FromBytes(0x80, 0xFB, 0x33, 0xF3, 0x04, 0x35);
constexpr Real6 kSqrtTwo = Real6::FromBytes(0x81, 0xFB, 0x33, 0xF3, 0x04, 0x35);
constexpr Real6 kLn2 = Real6::FromBytes(0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31);
constexpr Real6 kHalfLn2 = Real6::FromBytes(0x7F, 0xD2, 0xF7, 0x17, 0x72, 0x31);

// 1/13, 1/11, ..., 1/3: the odd terms of artanh, highest power first.
constexpr std::array<Real6, 6> kLnSeries = {
    Real6::FromBytes(0x7D, 0x8A, 0x9D, 0xD8, 0x89, 0x1D),
    Real6::FromBytes(0x7D, 0xE9, 0xA2, 0x8B, 0x2E, 0x3A),
    Real6::FromBytes(0x7D, 0x8E, 0xE3, 0x38, 0x8E, 0x63),
    Real6::FromBytes(0x7E, 0x49, 0x92, 0x24, 0x49, 0x12),
    Real6::FromBytes(0x7E, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C),
    Real6::FromBytes(0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A),
};

// (ln 2)^k / k! for k = 8 down to 1: 2^f as a polynomial in f.
constexpr std::array<Real6, 8> kExp2Series = {
    Real6::FromBytes(0x6D, 0x2E, 0x1D, 0x11, 0x60, 0x31),
    Real6::FromBytes(0x70, 0x46, 0x2C, 0xFE, 0xE5, 0x7F),
    Real6::FromBytes(0x74, 0x36, 0x7C, 0x89, 0x84, 0x21),
    Real6::FromBytes(0x77, 0x53, 0x3C, 0xFF, 0xC3, 0x2E),
    Real6::FromBytes(0x7A, 0xD2, 0x7D, 0x5B, 0x95, 0x1D),
    Real6::FromBytes(0x7C, 0x25, 0xB8, 0x46, 0x58, 0x63),
    Real6::FromBytes(0x7E, 0x16, 0xFC, 0xEF, 0xFD, 0x75),
    Real6::FromBytes(0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31),
};

// Inside the functions no step but the first quotient of the exponential
// can overflow, so the flags of the others are not looked at.
Real6 Add(Real6 x, Real6 y) noexcept {
  return RealAddCore(x, y).value;
}
Real6 Subtract(Real6 x, Real6 y) noexcept {
  return RealSubtractCore(x, y).value;
}
Real6 Multiply(Real6 x, Real6 y) noexcept {
  return RealMultiplyCore(x, y).value;
}
Real6 Divide(Real6 x, Real6 y) noexcept {
  return RealDivideCore(x, y).value;
}

// A non-zero positive value held unpacked between the steps of a function:
// its working value (leading 1 at bit 47, guard byte zero) and its exponent
// byte as a plain integer. Saves unpacking and packing at every step.
struct Positive {
  uint64_t w;
  int64_t e;
};

constexpr Positive Unpack(Real6 x) noexcept {
  return {real6_detail::WorkingOf(x.Bits()), real6_detail::ExponentOf(x.Bits())};
}

constexpr Real6 PackPositive(Positive v) noexcept {
  return real6_detail::Pack(0, v.e, v.w);
}

// The rounding step, leaving the working value of the rounded result: a
// carry to 2^48 (only from a significand of all ones) becomes 2^47 one
// binade up. The carry is so rare that a branch for it is always foreseen,
// which keeps the shift it needs off the chain of steps.
constexpr Positive Rounded(uint64_t w, int64_t e) noexcept {
  w += F::kHalfUnit;
  if (w >> F::kWorkingBits) [[unlikely]]
    return {F::kWorkingTop, e + 1};
  return {w & ~uint64_t{0xFF}, e};
}

// RealDivideCore for positive non-zero operands, the dividend given by its
// significand and exponent byte, for quotients that stay in range.
inline Positive DividePositive(uint64_t mx, int64_t ex, Positive y) noexcept {
  // The 42 bits m(x) 2^41 / m(y); with 41 (m(x) < m(y)) the working value
  // is doubled, a zero entering at the bottom.
  const uint64_t q = real6_detail::DivideWide(mx >> 23, mx << 41, y.w >> F::kGuardBits);
  const uint64_t top = q >> 41;
  return Rounded((q << 7) >> top, ex - y.e + F::kExponentBias - 1 + static_cast<int64_t>(top));
}

// RealMultiplyCore for positive non-zero operands, for products that stay
// in range.
inline Positive MultiplyPositive(Positive x, Positive y) noexcept {
  __extension__ typedef unsigned __int128 u128;
  // m(x) m(y) / 2^32, 47 or 48 bits; one doubling brings bit 47 up. The
  // shift goes on y, the factor that a chain of steps keeps fixed.
  const uint64_t p = static_cast<uint64_t>((u128{x.w} * (y.w << 16)) >> 64);
  const uint64_t low = (p >> (F::kWorkingBits - 1)) ^ 1;
  return Rounded(p << low, x.e + y.e - 128 - static_cast<int64_t>(low));
}

// Exact scaling by 2^delta through the exponent byte; a zero stays zero.
constexpr Real6 Scaled(Real6 x, int delta) noexcept {
  return x.IsZero() ? x : x.WithExponentByte(static_cast<unsigned>(int(x.ExponentByte()) + delta));
}

// 1 + c[N-1]*w + ... + c[0]*w^N, nested as ((c[0]*w + c[1])*w + ...)*w + 1.
// The nesting fixes the rounding of every step.
template <size_t N>
Real6 SeriesStep(Real6 w, const std::array<Real6, N>& c) noexcept {
  Real6 acc = Multiply(c[0], w);
  for (size_t i = 1; i < N; ++i) acc = Multiply(Add(acc, c[i]), w);
  return Add(acc, kRealOne);
}

// A logarithm below 2^-26 in magnitude counts as zero: this hides the
// cancellation error near 1 and makes ln 1 exact.
constexpr int kLnZeroBelow = 103;
// First exponent byte of a quotient |x| / ln 2 of 128 or more.
constexpr unsigned kExpQuotientLimit = 136;
// The root's loop ends once a step moves the guess by less than 2^-20 of
// the guess's binade.
constexpr int kSqrtSteps = 20;
// Rounds of the root that always run, after the first two.
constexpr int kSqrtStraightRounds = 3;

// The root's rounds on one fixed scale: a value v is the integer
// v 2^(180 - g), g the exponent byte of the first guess and of the root
// (the root lies in [2^(g - 129), 2^(g - 128))). In the first five rounds
// every guess and quotient lies within a factor of 13 of the root, so each
// is an integer with its last eight bits zero and below 2^58, and on this
// scale:
// - the quotient x / r (RealDivideCore) is the exact quotient rounded to
//   40 significant bits, halves upwards: the division's 42 bits and their
//   rounding round the exact quotient, and the integer quotient here, with
//   more bits than 42, rounds to the same;
// - the sum q + r (RealAddCore) is the exact sum so rounded: the exponent
//   bytes differ by at most four, so alignment and carry lose only zeros;
// - halving is exact, and the loop's end, the rounded difference of two
//   guesses below 2^(limit - 129), is their exact difference below 2^31:
//   that difference is a multiple of 2^8, far above the rounding's half
//   unit just below the power.
// A round is carried by its rounded sum s = q + r, twice the new guess:
// the next quotient is 2x / s, so the halving stays off the chain of
// rounds. Its integer is m(x) 2^(65 + o) / s, o = (E - 128) mod 2.
constexpr int kRootScaleGuessShift = 12;  // m(x) to the first guess
constexpr uint64_t kRootScaleStepBound = uint64_t{1} << 31;
// Bounds of a sum beyond the first five rounds (guesses' exponent bytes
// g - 4 to g + 6); outside them the general steps take over.
constexpr uint64_t kRootScaleLow = uint64_t{1} << 48;
constexpr uint64_t kRootScaleHigh = uint64_t{1} << 59;
constexpr int kKeptBits = F::kSignificandBits - 1;  // below the top bit

// The value unchanged, but hidden from the optimiser, so that a selection
// by a mask made from it stays a selection and does not become a branch.
inline uint64_t Opaque(uint64_t v) noexcept {
  __asm__("" : "+r"(v));
  return v;
}

// A value on the root's scale with the index of its top bit.
struct OnRootScale {
  uint64_t v;
  int top;
};

constexpr int TopBit(uint64_t v) noexcept {
  return 63 - __builtin_clzll(v);
}

constexpr OnRootScale WithTop(uint64_t v) noexcept {
  return {v, TopBit(v)};
}

// v rounded to 40 significant bits, halves upwards, given the place of the
// half unit. A carry to the next power of two needs no care on a fixed
// scale.
constexpr uint64_t RoundedAtHalf(uint64_t v, uint64_t half) noexcept {
  return (v + half) & ~(2 * half - 1);
}

// The first round's sum: the quotient 2^(52 + o) is exact, and the sum
// with the guess m(x) 2^12 has its top bit.
constexpr OnRootScale FirstSum(uint64_t mx, int odd) noexcept {
  const int top = 64 - kRootScaleGuessShift + odd;
  const uint64_t sum = (uint64_t{1} << top) + (mx << kRootScaleGuessShift);
  return WithTop(RoundedAtHalf(sum, uint64_t{1} << (top - kKeptBits - 1)));
}

// The next round's sum from the one before and the quotient by its guess,
// not yet rounded: q rounded, the sum rounded. The sum lies in [2^m,
// 2^(m + 2)) for m the larger top bit of q and r; both of its roundings are
// made and the one for its top bit taken, which keeps a bit scan off the
// chain of rounds.
inline OnRootScale NextSum(OnRootScale before, OnRootScale q) noexcept {
  const uint64_t r = before.v >> 1;  // the guess
  const int r_top = before.top - 1;
  const uint64_t sum = RoundedAtHalf(q.v, uint64_t{1} << (q.top - kKeptBits - 1)) + r;
  const int m = q.top > r_top ? q.top : r_top;
  const uint64_t half = uint64_t{1} << (m - kKeptBits - 1);
  const uint64_t low = RoundedAtHalf(sum, half);
  const uint64_t high = RoundedAtHalf(sum, 2 * half);
  // Taken by a mask: a compiler would make the choice a branch, which
  // would often miss.
  const uint64_t take_high = Opaque(uint64_t{0} - (sum >> (m + 1)));
  return WithTop((high & take_high) | (low & ~take_high));
}

// The dividend m(x) 2^(65 + o) of the quotients 2x / s: its high word, the
// top bit of the whole and m(x).
struct RootDividend {
  uint64_t high;
  int top;
  uint64_t mx;
};

// 2x / s = x / r on the root's scale, not yet rounded. Its top bit is that
// of the dividend less that of s, one less when m(x) falls below s's
// significand: found beside the division, not after it.
inline OnRootScale Quotient(RootDividend n, OnRootScale s) noexcept {
  const bool below = (n.mx << (s.top - kKeptBits)) < s.v;
  return {real6_detail::DivideWide(n.high, 0, s.v), n.top - s.top - int{below}};
}

// The roundings of the later rounds, from the third on, where the
// quotient and the guess nearly always share their top bit t with the
// guess of the round before: the sum then has top bit t + 1, and every
// rounding place is known before the rounds begin.
struct LaterRounds {
  uint64_t guess_low;  // 2^t: a guess or quotient lies in [2^t, 2^(t + 1))
  uint64_t half;       // the quotient's half unit, 2^(t - 40)
  uint64_t q_mask;     // the quotient's places kept
  uint64_t sum_mask;   // the sum's places kept, one fewer

  explicit constexpr LaterRounds(int t) noexcept
      : guess_low(uint64_t{1} << t),
        half(uint64_t{1} << (t - kKeptBits - 1)),
        q_mask(~(2 * half - 1)),
        sum_mask(~(4 * half - 1)) {}

  // The next sum, or none (0) when q or the guess has left the binade.
  constexpr uint64_t NextSum(uint64_t before, uint64_t q) const noexcept {
    const uint64_t r = before >> 1;
    if (q - guess_low >= guess_low || r - guess_low >= guess_low) [[unlikely]]
      return 0;
    return (((q + half) & q_mask) + r + 2 * half) & sum_mask;
  }
};

// Whether the loop ends with the round from the sum before to next.
constexpr bool Ends(uint64_t next, uint64_t before) noexcept {
  return next - before + (2 * kRootScaleStepBound - 1) < 4 * kRootScaleStepBound - 1;
}

// The Real6 of the guess half of a sum on the root scale.
constexpr Real6 FromRootScale(uint64_t sum, int g) noexcept {
  const int shift = TopBit(sum) - F::kWorkingBits;
  return PackPositive({sum >> (shift + 1), g - 4 + shift});
}

// A value held unpacked with its sign; exponent 0 is zero. Two words, so
// that it travels in registers.
struct Signed {
  uint64_t w;
  int32_t e;
  uint32_t negative;  // 0 or 1

  static constexpr Signed Of(Real6 x) noexcept {
    return {real6_detail::WorkingOf(x.Bits()), int32_t(real6_detail::ExponentOf(x.Bits())),
            uint32_t{x.SignBit()}};
  }
};

// RealAddCore on unpacked values, for sums that may cancel. It follows the
// general rule: a zero operand gives the other, the operand of larger
// magnitude leads, a difference of 41 exponent bytes or more leaves it as
// it is, equal magnitudes of opposite signs give zero. The leading bit is
// found by one scan whatever the sum lost or gained: whether a sum cancels
// is not foreseeable, and a branch on it would often miss. None of the sums
// it serves can overflow.
inline Signed AddSigned(Signed x, Signed y) noexcept {
  if (y.e == 0) return x;
  if (x.e == 0) return y;
  // With the exponent byte above the working value, one comparison orders
  // the magnitudes.
  const uint64_t key_x = static_cast<uint64_t>(x.e) << F::kWorkingBits | x.w;
  const uint64_t key_y = static_cast<uint64_t>(y.e) << F::kWorkingBits | y.w;
  const bool x_larger = key_x >= key_y;
  const Signed large = x_larger ? x : y;
  const Signed small = x_larger ? y : x;
  const uint64_t d = static_cast<uint64_t>(large.e - small.e);
  const uint64_t ws = d < real6_detail::kAddCutoff ? small.w >> d : 0;
  const uint64_t flip = uint64_t{0} - uint64_t{x.negative != y.negative};
  uint64_t w = large.w + ((ws ^ flip) - flip);
  if (w == 0) [[unlikely]]
    return {0, 0, 0};
  // 15 leading zeros after a carry (its lowest bit is lost), 16 with the
  // leading bit in place.
  const int lead = __builtin_clzll(w);
  w = (w << lead) >> (63 - (F::kWorkingBits - 1));
  const int64_t e = large.e + (63 - (F::kWorkingBits - 1)) - lead;
  if (e <= 0) [[unlikely]]
    return {0, 0, 0};
  const Positive r = Rounded(w, e);
  return {r.w, static_cast<int32_t>(r.e), large.negative};
}

// large + ws or large - ws (flip all ones) for a positive large and the
// smaller operand ws already aligned to it, where the result stays within
// one place of large: at most one carry (its lowest bit lost) or one place
// of cancellation.
inline Positive AddAligned(Positive large, uint64_t ws, uint64_t flip) noexcept {
  uint64_t w = large.w + ((ws ^ flip) - flip);
  const uint64_t down = w >> F::kWorkingBits;
  const uint64_t up = w < F::kWorkingTop;
  const uint64_t shift = 1 + down - up;
  w = (w << 1) >> shift;
  return Rounded(w, large.e + static_cast<int64_t>(shift) - 1);
}

// AddAligned for positive values with large at least twice small, or in
// general a result at least half the low end of large's binade. Beyond 40
// exponent bytes small leaves large unchanged, as the general rule says.
inline Positive AddSmaller(Positive large, Positive small, uint64_t flip) noexcept {
  const uint64_t d = static_cast<uint64_t>(large.e - small.e);
  return AddAligned(large, d < real6_detail::kAddCutoff ? small.w >> d : 0, flip);
}

// t on the scale 2^-48, for 1/2 <= t < 2: an integer with a zero guard byte.
constexpr uint64_t OnHalfScale(Positive t) noexcept {
  return t.w << (t.e - (F::kExponentBias - 1));
}

// RealAddCore(1.0, t) for 1/2 <= t < 2. The exact sum on the scale 2^-48 is
// below 2^50; for t >= 1 it is halved once more (the carry), and the bit
// lost there is zero, as the general rule's alignment and carry lose.
constexpr Positive OnePlusT(Positive t) noexcept {
  const uint64_t sum = OnHalfScale(t) + F::kWorkingLimit;
  const uint64_t carry = sum >> (F::kWorkingBits + 1);
  return Rounded(sum >> (1 + carry), F::kExponentBias + static_cast<int64_t>(carry));
}

// t - 1 for 1/2 <= t < 2, exact: on the scale 2^-48 both are integers with
// a zero guard byte, and so is their difference.
constexpr Signed TMinusOne(Positive t) noexcept {
  const uint64_t scaled = OnHalfScale(t);
  const int64_t diff = static_cast<int64_t>(scaled) - static_cast<int64_t>(F::kWorkingLimit);
  if (diff == 0) return {0, 0, 0};
  const uint64_t flip = static_cast<uint64_t>(diff >> 63);
  const uint64_t magnitude = (static_cast<uint64_t>(diff) ^ flip) - flip;
  const int lead = __builtin_clzll(magnitude) - (63 - (F::kWorkingBits - 1));
  return {magnitude << lead, F::kExponentBias - 1 - lead, static_cast<uint32_t>(flip & 1)};
}

// k ln 2 for the exponent k = E - 129 of the logarithm's argument, as the
// core steps give it, by E; k = 0 gives zero.
constexpr std::array<uint64_t, 256> kKTimesLn2 = [] {
  std::array<uint64_t, 256> table{};
  for (int e = 1; e <= F::kMaxExponentByte; ++e)
    table[static_cast<size_t>(e)] =
        RealMultiplyCore(RealFromInteger(e - F::kExponentBias), kLn2).value.Bits();
  return table;
}();

inline Signed KTimesLn2(unsigned exponent_byte) noexcept {
  return Signed::Of(Real6::FromBits(kKTimesLn2[exponent_byte]));
}

// c + a for a series coefficient c (or 1.0) and a term a already aligned to
// it (and negated when it is taken away), where the sum stays in c's binade,
// below its top by more than the rounding can carry: the sum has c's
// exponent byte, and the general rule's steps reduce to the aligned
// addition and the rounding.
constexpr Positive SumInBinade(Positive c, uint64_t a) noexcept {
  return {(c.w + a + F::kHalfUnit) & ~uint64_t{0xFF}, c.e};
}

// c + acc for a coefficient c of the logarithm's series (or 1.0) and the
// positive term acc added to it, so much smaller that the sum stays in c's
// binade. From 41 exponent bytes on, acc leaves c unchanged.
inline Positive AddToCoefficient(Positive c, Positive acc) noexcept {
  const uint64_t d = static_cast<uint64_t>(c.e - acc.e);
  return SumInBinade(c, d < real6_detail::kAddCutoff ? acc.w >> d : 0);
}

inline Real6 LnResult(Signed r) noexcept {
  return r.e < kLnZeroBelow ? kRealZero
                            : real6_detail::Pack(uint64_t{r.negative} << F::kSignBit, r.e, r.w);
}

// x w as RealMultiplyCore rounds it, but left where the product falls: the
// high word of the product has its top bit at 47 or 46, and is rounded at
// the place that normalising would bring to bit 8, one lower when bit 47 is
// clear. Its value is that of the rounded product on the working scale of
// the exponent byte x.e + w.e - 128. w_high is w's working value << 16.
inline uint64_t ProductInPlace(uint64_t xw, uint64_t w_high) noexcept {
  __extension__ typedef unsigned __int128 u128;
  const uint64_t p = static_cast<uint64_t>((u128{xw} * w_high) >> 64);
  const uint64_t half = ((p >> (F::kWorkingBits - 1)) + 1) << (F::kGuardBits - 2);
  return (p + half) & ~(2 * half - 1);
}

// The logarithm's series for w from 2^-38 on, with each product left in
// place. The partial sums have their coefficients' exponent bytes (see
// AddToCoefficient), so each product reaches the next coefficient by a
// shift known before it is made: the coefficient's exponent byte less the
// sum's and w's, plus 128. With w from 2^-38 on that shift stays below 40,
// where the general rule aligns and adds; shifting the product in place
// drops the same bits as shifting the normalised one.
constexpr int64_t kLnSeriesInPlaceFrom = 91;  // exponent byte of w

inline Positive LnSeriesInPlace(Positive w) noexcept {
  const uint64_t w_high = w.w << 16;
  Positive sum = Unpack(kLnSeries[0]);
  uint64_t product = ProductInPlace(sum.w, w_high);
  const auto add = [&](Positive c) {
    const uint64_t shift = static_cast<uint64_t>(c.e - sum.e - w.e + 128);
    sum = SumInBinade(c, product >> shift);
  };
  for (size_t i = 1; i < kLnSeries.size(); ++i) {
    add(Unpack(kLnSeries[i]));
    product = ProductInPlace(sum.w, w_high);
  }
  add(Unpack(kRealOne));
  return sum;
}

// t = 1 exactly: z, w and s are zero and the series is 1, so r = ln(2)/2.
inline Real6 LnOfExactlyOneT(unsigned exponent_byte) noexcept {
  return LnResult(AddSigned(KTimesLn2(exponent_byte), Signed::Of(kHalfLn2)));
}

// RealDivideCore(a, Ln2) for a non-zero positive a given by its significand
// and exponent byte; the caller tests the result's exponent. The divisor
// is fixed, so the 42 quotient bits come from a product with its
// reciprocal, one short, and one correction by the remainder.
__extension__ typedef unsigned __int128 u128;
constexpr uint64_t kLn2Significand = kLn2.Significand();
constexpr int kLn2ReciprocalShift = 103;
constexpr uint64_t kLn2Reciprocal =
    static_cast<uint64_t>((u128{1} << kLn2ReciprocalShift) / kLn2Significand);
static_assert((u128{1} << kLn2ReciprocalShift) / kLn2Significand < (u128{1} << 64));

inline Positive QuotientByLn2(uint64_t ma, int64_t ea) noexcept {
  // m(a) R / 2^62 falls short of m(a) 2^41 / m(Ln2) by less than 2^-22.
  uint64_t q = static_cast<uint64_t>((u128{ma} * kLn2Reciprocal) >> (kLn2ReciprocalShift - 41));
  // The remainder is below 2 m(Ln2), so its low word is all of it.
  const uint64_t remainder = (ma << 41) - q * kLn2Significand;
  q += remainder >= kLn2Significand;
  const uint64_t top = q >> 41;
  return Rounded((q << 7) >> top, ea - int64_t(kLn2.ExponentByte()) + F::kExponentBias - 1 +
                                      static_cast<int64_t>(top));
}

// Exponent byte below which f is left to the general steps: there c[0] f
// could leave the range (only a quotient below 2^-89 gets there).
constexpr int64_t kExpTinyF = 40;

// The exponential's series for |f| from 2^-35 on, with each product left in
// place (see ProductInPlace): a product reaches the next coefficient by a
// shift of the coefficient's exponent byte less the sum's and f's, plus
// 128, known before the product is made. The coefficients' exponent bytes
// lie at most four apart and a sum loses at most one place, so from |f| =
// 2^-35 on that shift stays below 40, where the general rule aligns and
// adds. Each sum is AddSmaller's, with the product already aligned; with
// |f| <= 1/4 the sums with (ln 2)^k / k! for k = 6, 5, 4, 3 and 1 stay
// inside their coefficients' binades (at 1.5e-4 +- 4e-6, 1.33e-3 +- 4e-5,
// 9.6e-3 +- 3.5e-4, 0.0555 +- 0.0025 and 0.693 +- 0.064), so they keep the
// coefficient's exponent byte and need no normalising.
constexpr int64_t kExpSeriesInPlaceFrom = 94;  // exponent byte of |f|
constexpr std::array<bool, 7> kExpSumInBinade = {false, true, true, true, true, false, true};

inline Positive ExpSeriesInPlace(Positive f, uint64_t flip) noexcept {
  const uint64_t f_high = f.w << 16;
  Positive sum = Unpack(kExp2Series[0]);
  uint64_t product = ProductInPlace(sum.w, f_high);
  const auto add = [&](Positive c, bool in_binade) {
    const uint64_t aligned = product >> static_cast<uint64_t>(c.e - sum.e - f.e + 128);
    if (in_binade) {
      sum = SumInBinade(c, (aligned ^ flip) - flip);
      return;
    }
    sum = AddAligned(c, aligned, flip);
  };
  for (size_t i = 1; i < kExp2Series.size(); ++i) {
    add(Unpack(kExp2Series[i]), kExpSumInBinade[i - 1]);
    product = ProductInPlace(sum.w, f_high);
  }
  add(Unpack(kRealOne), false);
  return sum;
}

// The last steps of the exponential from p = 2^f: the odd factor, the
// scaling by 2^(n div 2) and the reciprocal for a negative argument. The
// odd factor is taken by selection, as the parity of n is not predictable;
// a positive argument skips the division.
inline Real6 ExpResult(Positive p, uint64_t n, bool negative, CallSite where) {
  const Positive odd = MultiplyPositive(p, Unpack(kSqrtTwo));
  const bool is_odd = (n & 1) != 0;
  p.w = is_odd ? odd.w : p.w;
  p.e = is_odd ? odd.e : p.e;
  p.e += static_cast<int64_t>(n >> 1);
  if (p.e > F::kMaxExponentByte) ErrorStop(kFloatOverflow, where);
  if (negative) return PackPositive(DividePositive(F::kHiddenBit, F::kExponentBias, p));
  return PackPositive(p);
}

}  // namespace

Real6 RealSqrt(Real6 x, CallSite where) {
  if (x.IsZero()) return x;
  if (x.SignBit()) ErrorStop(kInvalidFloatOperation, where);

  // Halve the unbiased exponent, rounding towards minus infinity.
  const int e = int(x.ExponentByte());
  const int g = ((e - 128) >> 1) + 128;
  const int limit = g - kSqrtSteps;

  // The rounds on the root's fixed scale. The first guess has x's
  // significand, so the first quotient is exactly a power of two and needs
  // no division.
  const uint64_t mx = x.Significand();
  const int odd = (e - 128) & 1;  // E - 128 - 2 (g - 128)
  const RootDividend n{mx << (1 + odd), 65 + kKeptBits + odd, mx};
  OnRootScale before = WithTop(mx << (kRootScaleGuessShift + 1));  // twice the first guess
  OnRootScale next = FirstSum(mx, odd);

  // The first two rounds end the loop only for a first guess already close
  // to the root, which is rare: a branch for each is foreseen. After them
  // almost every root takes two or three more rounds, and which depends on
  // the argument in no foreseeable way; a missed branch would cost more
  // than the round it saves. So three more rounds always run, and the
  // result is the sum of the first that ends the loop (one bit per round in
  // ends, the first highest).
  if (Ends(next.v, before.v)) [[unlikely]]
    return FromRootScale(next.v, g);
  before = next;
  next = NextSum(before, Quotient(n, before));
  if (Ends(next.v, before.v)) [[unlikely]]
    return FromRootScale(next.v, g);
  const LaterRounds later(next.top - 1);
  std::array<uint64_t, kSqrtStraightRounds> sums;
  unsigned ends = 0;
  uint64_t sum = next.v;
#pragma GCC unroll 3
  for (int round = 0; round < kSqrtStraightRounds; ++round) {
    const uint64_t sum_before = sum;
    const uint64_t q = real6_detail::DivideWide(n.high, 0, sum_before);
    sum = later.NextSum(sum_before, q);
    if (sum == 0) [[unlikely]]
      sum = NextSum(WithTop(sum_before), Quotient(n, WithTop(sum_before))).v;
    sums[round] = sum;
    ends = 2 * ends + unsigned{Ends(sum, sum_before)};
  }
  if (ends != 0) [[likely]]
    return FromRootScale(sums[kSqrtStraightRounds - 1 - TopBit(ends)], g);
  // Not reached, as every root ends within five rounds; the rounds go on.
  next = WithTop(sum);
  for (;;) {
    before = next;
    next = NextSum(before, Quotient(n, before));
    if (next.v - kRootScaleLow >= kRootScaleHigh - kRootScaleLow) break;
    if (Ends(next.v, before.v)) return FromRootScale(next.v, g);
  }
  // The steps as written, from the first guess.
  Real6 packed = x.WithExponentByte(static_cast<unsigned>(g));
  for (;;) {
    const Real6 halved = Scaled(Add(Divide(x, packed), packed), -1);
    const Real6 d = Subtract(halved, packed);
    packed = halved;
    if (int(d.ExponentByte()) < limit) return packed;
  }
}

Real6 RealLn(Real6 x, CallSite where) {
  if (x.IsZero() || x.SignBit()) ErrorStop(kInvalidFloatOperation, where);

  // x = m * 2^k with 1 <= m < 2; t = m / sqrt 2 lies around 1.
  const Positive t =
      MultiplyPositive({real6_detail::WorkingOf(x.Bits()), F::kExponentBias}, Unpack(kSqrtHalf));

  // ln t = 2 artanh z with z = (t - 1) / (t + 1).
  const Positive u = OnePlusT(t);
  const Signed v = TMinusOne(t);
  if (v.e == 0) [[unlikely]]
    return LnOfExactlyOneT(x.ExponentByte());
  const Positive z = DividePositive(v.w >> F::kGuardBits, v.e, u);
  // w = z^2 <= 0.03 lies between 2^-82 and 1: every step of the series
  // stays in range, and each term added is below a tenth of the sum: the
  // largest partial sums, 0.114, 0.147, 0.205, 0.34 and 1.011, stay below
  // the tops of their coefficients' binades.
  const Positive w = MultiplyPositive(z, z);
  Positive acc;
  if (w.e >= kLnSeriesInPlaceFrom) [[likely]] {
    acc = LnSeriesInPlace(w);
  } else {
    acc = MultiplyPositive(Unpack(kLnSeries[0]), w);
    for (size_t i = 1; i < kLnSeries.size(); ++i)
      acc = MultiplyPositive(AddToCoefficient(Unpack(kLnSeries[i]), acc), w);
    acc = AddToCoefficient(Unpack(kRealOne), acc);
  }
  const Positive s = MultiplyPositive(acc, z);

  // ln m = ln t + ln(2)/2, then add k ln 2. Both sums may cancel.
  const Signed r =
      AddSigned({s.w, static_cast<int32_t>(s.e + 1), v.negative}, Signed::Of(kHalfLn2));
  const Signed h = KTimesLn2(x.ExponentByte());
  // For |k| >= 2, |k ln 2| >= 1.386 against |r| <= 0.694: k ln 2 leads and
  // the sum stays at least half its binade's low end, so it moves by one
  // place at most and needs no bit scan.
  const unsigned k_plus_1 = x.ExponentByte() - (F::kExponentBias - 1);  // k + 1, wrapping
  if (k_plus_1 > 2 && r.e != 0) [[likely]] {
    const Positive sum =
        AddSmaller({h.w, h.e}, {r.w, r.e}, uint64_t{0} - uint64_t{h.negative != r.negative});
    return LnResult({sum.w, static_cast<int32_t>(sum.e), h.negative});
  }
  return LnResult(AddSigned(h, r));
}

Real6 RealExp(Real6 x, CallSite where) {
  // e^|x| = 2^q; a negative argument takes the reciprocal at the end, so
  // both signs share one range test. A zero gives 2^0 = 1 for either sign.
  if (x.IsZero()) return kRealOne;
  const Positive q = QuotientByLn2(x.Significand(), x.ExponentByte());
  // A quotient beyond the range has an exponent above 255 here as well.
  if (q.e >= kExpQuotientLimit) ErrorStop(kFloatOverflow, where);

  // 2^q = 2^f * sqrt2^(n mod 2) * 2^(n div 2), with n/2 the nearest half.
  // On the scale of q's working value n/2 is n << shift; below 2q = 1/2 the
  // capped shift makes n zero.
  const int64_t shift_wide = F::kExponentBias + 46 - q.e;
  const unsigned shift = static_cast<unsigned>(shift_wide < 63 ? shift_wide : 63);
  const uint64_t n = (q.w + (uint64_t{1} << (shift - 1))) >> shift;
  // q - n/2 is exact: n/2 is a multiple of q's last place, and the
  // difference is smaller than q.
  const int64_t diff = static_cast<int64_t>(q.w) - static_cast<int64_t>(n << shift);
  if (diff == 0) [[unlikely]]
    return ExpResult(Unpack(kRealOne), n, x.SignBit(), where);
  const uint64_t flip = static_cast<uint64_t>(diff >> 63);
  const uint64_t magnitude = (static_cast<uint64_t>(diff) ^ flip) - flip;
  const int lead = __builtin_clzll(magnitude) - (63 - (F::kWorkingBits - 1));
  const Positive f{magnitude << lead, q.e - lead};
  if (f.e < kExpTinyF) [[unlikely]] {
    const Real6 packed = real6_detail::Pack(flip & real6_detail::kSignMask, f.e, f.w);
    return ExpResult(Unpack(SeriesStep(packed, kExp2Series)), n, x.SignBit(), where);
  }

  // The series with |f| <= 1/4: each partial sum is positive and at least
  // four times the term added to it, so the sign of every step is known.
  if (f.e >= kExpSeriesInPlaceFrom) [[likely]]
    return ExpResult(ExpSeriesInPlace(f, flip), n, x.SignBit(), where);
  Positive acc = MultiplyPositive(Unpack(kExp2Series[0]), f);
  for (size_t i = 1; i < kExp2Series.size(); ++i)
    acc = MultiplyPositive(AddSmaller(Unpack(kExp2Series[i]), acc, flip), f);
  return ExpResult(AddSmaller(Unpack(kRealOne), acc, flip), n, x.SignBit(), where);
}

}  // namespace numtext
