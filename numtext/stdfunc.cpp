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

// RealAddCore for a sum whose operands often cancel by several places.
Real6 AddCancelling(Real6 x, Real6 y) noexcept {
  using namespace real6_detail;
  return real6_detail::Add<ReportOverflow, Normalise::kBitScan>(x.Bits(), y.Bits(), {}).value;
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
// carry to 2^48 becomes 2^47 one binade up.
constexpr Positive Rounded(uint64_t w, int64_t e) noexcept {
  w += F::kHalfUnit;
  const uint64_t carry = w >> F::kWorkingBits;
  return {(w >> carry) & ~uint64_t{0xFF}, e + static_cast<int64_t>(carry)};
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
  // m(x) m(y) / 2^32, 47 or 48 bits; one doubling brings bit 47 up.
  const uint64_t p = static_cast<uint64_t>((u128{x.w << 16} * y.w) >> 64);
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

// The series for w > 0, every partial sum positive: the steps stay
// unpacked. Gives 0 when some step would leave the range (the caller then
// takes the general steps; no argument of the logarithm gets there).
template <size_t N>
Real6 SeriesStepPositive(Real6 w, const std::array<Real6, N>& c) noexcept {
  const Positive x = Unpack(w);
  Positive acc = MultiplyPositive(Unpack(c[0]), x);
  bool in_range = InRange(acc);
  for (size_t i = 1; i < N; ++i) {
    const Positive sum = AddPositive(acc, Unpack(c[i]));
    acc = MultiplyPositive(sum, x);
    in_range = in_range && InRange(sum) && InRange(acc);
  }
  acc = AddPositive(acc, Unpack(kRealOne));
  return in_range && InRange(acc) ? PackPositive(acc) : kRealZero;
}

// The integer nearest to 2*q, halves upwards, for 0 <= q < 128.
constexpr int32_t NearestToTwice(Real6 q) noexcept {
  if (q.IsZero()) return 0;
  // 2q = significand * 2^(e - 39) with e the unbiased exponent of 2q.
  const int e = int(q.ExponentByte()) + 1 - F::kExponentBias;
  if (e < -1) return 0;  // 2q < 1/2
  const int shift = F::kFractionBits - e;
  return static_cast<int32_t>((q.Significand() + (uint64_t{1} << (shift - 1))) >> shift);
}

// A logarithm below 2^-26 in magnitude counts as zero: this hides the
// cancellation error near 1 and makes ln 1 exact.
constexpr unsigned kLnZeroBelow = 103;
// First exponent byte of a quotient |x| / ln 2 of 128 or more.
constexpr unsigned kExpQuotientLimit = 136;
// The root's loop ends once a step moves the guess by less than 2^-20 of
// the guess's binade.
constexpr int kSqrtSteps = 20;

}  // namespace

Real6 RealSqrt(Real6 x, CallSite where) {
  if (x.IsZero()) return x;
  if (x.SignBit()) ErrorStop(kInvalidFloatOperation, where);

  // Halve the unbiased exponent, rounding towards minus infinity.
  const int e = int(x.ExponentByte());
  const int g = ((e - 128) >> 1) + 128;
  const int limit = g - kSqrtSteps;

  // The guess stays unpacked from round to round; only the step d, which
  // decides the end, is formed from packed values, off the guess's path.
  const uint64_t mx = x.Significand();
  Positive r{real6_detail::WorkingOf(x.Bits()), g};
  for (;;) {
    const Positive q = DividePositive(mx, e, r);
    Positive next = AddPositive(q, r);
    --next.e;  // exact halving
    if (!InRange(q) || !InRange(next)) [[unlikely]]
      break;  // never with a root's guesses; the general steps would cope
    const Real6 d = Subtract(PackPositive(next), PackPositive(r));
    r = next;
    if (int(d.ExponentByte()) < limit) return PackPositive(r);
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
  const Real6 m = x.WithExponentByte(F::kExponentBias);
  const Positive tu = MultiplyPositive(Unpack(m), Unpack(kSqrtHalf));  // 0.7 <= t < 1.5
  const Real6 t = PackPositive(tu);

  // ln t = 2 artanh z with z = (t - 1) / (t + 1).
  const Real6 u = PackPositive(AddPositive(Unpack(kRealOne), tu));
  const Real6 v = AddCancelling(kRealMinusOne, t);
  const Real6 z = Divide(v, u);
  const Real6 w = Multiply(z, z);
  Real6 series = w.IsZero() ? kRealZero : SeriesStepPositive(w, kLnSeries);
  if (series.IsZero()) [[unlikely]]
    series = SeriesStep(w, kLnSeries);  // w = 0 (t = 1 exactly)
  const Real6 s = Multiply(series, z);

  // ln m = ln t + ln(2)/2, then add k ln 2.
  const Real6 r = Add(Scaled(s, 1), kHalfLn2);
  const Real6 h = Multiply(RealFromInteger(k), kLn2);
  const Real6 result = Add(h, r);
  return result.ExponentByte() < kLnZeroBelow ? kRealZero : result;
}

Real6 RealExp(Real6 x, CallSite where) {
  // e^|x| = 2^q; a negative argument takes the reciprocal at the end, so
  // both signs share one range test.
  const bool negative = x.SignBit();
  const Real6 a = x.WithSignBit(false);
  const CoreResult q = RealDivideCore(a, kLn2);
  if (q.overflow || q.value.ExponentByte() >= kExpQuotientLimit) ErrorStop(kFloatOverflow, where);

  // 2^q = 2^f * sqrt2^(n mod 2) * 2^(n div 2), with n/2 the nearest half.
  const int32_t n = NearestToTwice(q.value);
  const Real6 h = Scaled(RealFromInteger(n), -1);
  const Real6 f = Subtract(q.value, h);
  Real6 p = SeriesStep(f, kExp2Series);
  if (n & 1) p = Multiply(p, kSqrtTwo);

  const int e = int(p.ExponentByte()) + n / 2;
  if (e > F::kMaxExponentByte) ErrorStop(kFloatOverflow, where);
  p = p.WithExponentByte(static_cast<unsigned>(e));

  return negative ? Divide(kRealOne, p) : p;
}

}  // namespace numtext
