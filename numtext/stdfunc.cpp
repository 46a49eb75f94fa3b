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

constexpr bool InRange(Positive v) noexcept {
  return v.e >= 1 && v.e <= F::kMaxExponentByte;
}

// RealAddCore for two positive non-zero values whose sum stays in range
// (the caller tests the result with InRange). With no signs to weigh there
// is no cancellation: one aligned addition, at most one carry (its lowest
// bit lost) and the rounding step. From a difference of 41 exponent bytes
// on, the shifted operand stays below the half unit and the larger operand
// comes out unchanged, as the general rule says, so it needs no test.
inline Positive AddPositive(Positive x, Positive y) noexcept {
  const bool x_larger = x.e >= y.e;
  const Positive large = x_larger ? x : y;
  const uint64_t small_w = x_larger ? y.w : x.w;
  const uint64_t d = static_cast<uint64_t>(x_larger ? x.e - y.e : y.e - x.e);
  uint64_t w = large.w + (small_w >> (d < 63 ? d : 63));
  const uint64_t carry = w >> F::kWorkingBits;
  w >>= carry;
  return Rounded(w, large.e + static_cast<int64_t>(carry));
}

// RealDivideCore for positive non-zero operands, the dividend given by its
// significand and exponent byte; the caller tests the result with InRange.
inline Positive DividePositive(uint64_t mx, int64_t ex, Positive y) noexcept {
  // The 42 bits m(x) 2^41 / m(y); with 41 (m(x) < m(y)) the working value
  // is doubled, a zero entering at the bottom.
  const uint64_t q = real6_detail::DivideWide(mx >> 23, mx << 41, y.w >> F::kGuardBits);
  const uint64_t top = q >> 41;
  return Rounded((q << 7) >> top, ex - y.e + F::kExponentBias - 1 + static_cast<int64_t>(top));
}

// RealMultiplyCore for positive non-zero operands; the caller tests the
// result with InRange.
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
constexpr unsigned kLnZeroBelow = 103;
// First exponent byte of a quotient |x| / ln 2 of 128 or more.
constexpr unsigned kExpQuotientLimit = 136;
// The root's loop ends once a step moves the guess by less than 2^-20 of
// the guess's binade.
constexpr int kSqrtSteps = 20;

// A value held unpacked with its sign where the word keeps it (bit 47);
// exponent 0 is zero.
struct Signed {
  uint64_t w;
  int64_t e;
  uint64_t sign;

  static constexpr Signed Of(Real6 x) noexcept {
    return {real6_detail::WorkingOf(x.Bits()), real6_detail::ExponentOf(x.Bits()),
            x.Bits() & real6_detail::kSignMask};
  }
};

// RealAddCore on unpacked values, for sums that may cancel. It follows the
// general rule step by step: a zero operand gives the other, a difference
// of 41 exponent bytes gives the larger, equal magnitudes of opposite
// signs give zero. None of the sums it serves can overflow.
inline Signed AddSigned(Signed x, Signed y) noexcept {
  if (y.e == 0) return x;
  if (x.e == 0) return y;
  const bool x_larger = (x.e > y.e) || (x.e == y.e && x.w >= y.w);
  const Signed large = x_larger ? x : y;
  const Signed small = x_larger ? y : x;
  const uint64_t d = static_cast<uint64_t>(large.e - small.e);
  if (d >= real6_detail::kAddCutoff) [[unlikely]]
    return large;
  const uint64_t flip = uint64_t{0} - uint64_t{x.sign != y.sign};
  uint64_t w = large.w + (((small.w >> d) ^ flip) - flip);
  int64_t e = large.e;
  if (w < F::kWorkingTop / 2) [[unlikely]] {
    // Cancelled by more than one place: one scan finds the leading bit.
    if (w == 0) return {0, 0, 0};
    const int lead = __builtin_clzll(w) - (63 - (F::kWorkingBits - 1));
    w <<= lead;
    e -= lead;
    if (e <= 0) return {0, 0, 0};
  } else {
    // At most one place either way: down after a carry (the lowest bit is
    // lost), up after a one-place cancellation.
    const uint64_t down = w >> F::kWorkingBits;
    const uint64_t up = w < F::kWorkingTop;
    const uint64_t shift = 1 + down - up;
    w = (w << 1) >> shift;
    e += static_cast<int64_t>(shift) - 1;
    if (e <= 0) [[unlikely]]
      return {0, 0, 0};
  }
  const Positive r = Rounded(w, e);
  return {r.w, r.e, large.sign};
}

// large + small or large - small (flip all ones) for positive values with
// large at least twice small, so that the result loses at most one place.
// Beyond 40 exponent bytes small leaves large unchanged, as the general
// rule says.
inline Positive AddSmaller(Positive large, Positive small, uint64_t flip) noexcept {
  const uint64_t d = static_cast<uint64_t>(large.e - small.e);
  const uint64_t ws = d < real6_detail::kAddCutoff ? small.w >> d : 0;
  uint64_t w = large.w + ((ws ^ flip) - flip);
  const uint64_t down = w >> F::kWorkingBits;
  const uint64_t up = w < F::kWorkingTop;
  const uint64_t shift = 1 + down - up;
  w = (w << 1) >> shift;
  return Rounded(w, large.e + static_cast<int64_t>(shift) - 1);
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
  return {magnitude << lead, F::kExponentBias - 1 - lead, flip & real6_detail::kSignMask};
}

// k ln 2 for the exponent k of the logarithm's argument; k = 0 gives zero.
inline Signed KTimesLn2(int32_t k) noexcept {
  return Signed::Of(Multiply(RealFromInteger(k), kLn2));
}

inline Real6 LnResult(Signed r) noexcept {
  return r.e < kLnZeroBelow ? kRealZero : real6_detail::Pack(r.sign, r.e, r.w);
}

// t = 1 exactly: z, w and s are zero and the series is 1, so r = ln(2)/2.
inline Real6 LnOfExactlyOneT(int32_t k) noexcept {
  return LnResult(AddSigned(KTimesLn2(k), Signed::Of(kHalfLn2)));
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

  // The guess stays unpacked from round to round, and so does the step d,
  // of which only the exponent decides the end.
  const uint64_t mx = x.Significand();
  Positive r{real6_detail::WorkingOf(x.Bits()), g};
  // The first guess has x's significand, so the first quotient is exactly
  // a power of two and needs no division.
  Positive q{F::kWorkingTop, e - g + F::kExponentBias};
  for (;;) {
    Positive next = AddPositive(q, r);
    --next.e;  // exact halving
    if (!InRange(q) || !InRange(next)) [[unlikely]]
      break;  // never with a root's guesses; the general steps would cope
    const Signed d = AddSigned({next.w, next.e, 0}, {r.w, r.e, real6_detail::kSignMask});
    r = next;
    if (d.e < limit) return PackPositive(r);
    q = DividePositive(mx, e, r);
  }
  Real6 packed = PackPositive(r);
  for (;;) {
    const Real6 next = Scaled(Add(Divide(x, packed), packed), -1);
    const Real6 d = Subtract(next, packed);
    packed = next;
    if (int(d.ExponentByte()) < limit) return packed;
  }
}

Real6 RealLn(Real6 x, CallSite where) {
  if (x.IsZero() || x.SignBit()) ErrorStop(kInvalidFloatOperation, where);

  // x = m * 2^k with 1 <= m < 2; t = m / sqrt 2 lies around 1.
  const int32_t k = int32_t(x.ExponentByte()) - F::kExponentBias;
  const Positive t =
      MultiplyPositive({real6_detail::WorkingOf(x.Bits()), F::kExponentBias}, Unpack(kSqrtHalf));

  // ln t = 2 artanh z with z = (t - 1) / (t + 1).
  const Positive u = OnePlusT(t);
  const Signed v = TMinusOne(t);
  if (v.e == 0) [[unlikely]]
    return LnOfExactlyOneT(k);
  const Positive z = DividePositive(v.w >> F::kGuardBits, v.e, u);
  // w = z^2 <= 0.03 lies between 2^-82 and 1: every step of the series
  // stays in range, and each term added is below a tenth of the sum.
  const Positive w = MultiplyPositive(z, z);
  Positive acc = MultiplyPositive(Unpack(kLnSeries[0]), w);
  for (size_t i = 1; i < kLnSeries.size(); ++i)
    acc = MultiplyPositive(AddSmaller(Unpack(kLnSeries[i]), acc, 0), w);
  acc = AddSmaller(Unpack(kRealOne), acc, 0);
  const Positive s = MultiplyPositive(acc, z);

  // ln m = ln t + ln(2)/2, then add k ln 2. Both sums may cancel.
  const Signed r = AddSigned({s.w, s.e + 1, v.sign}, Signed::Of(kHalfLn2));
  return LnResult(AddSigned(KTimesLn2(k), r));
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
  Positive acc = MultiplyPositive(Unpack(kExp2Series[0]), f);
  for (size_t i = 1; i < kExp2Series.size(); ++i)
    acc = MultiplyPositive(AddSmaller(Unpack(kExp2Series[i]), acc, flip), f);
  return ExpResult(AddSmaller(Unpack(kRealOne), acc, flip), n, x.SignBit(), where);
}

}  // namespace numtext
