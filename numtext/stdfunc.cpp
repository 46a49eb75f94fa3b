// The square root, the logarithm and the exponential as their definitions:
// fixed sequences of core operations with fixed constants, one operation at
// a time, in the order that fixes every rounding. The fast forms in
// sqrt.cpp, ln.cpp and exp.cpp give the same bits by shorter paths; the
// tests and the fuzzers hold them to these.
#include "numtext/stdfunc.h"

#include "numtext/stdfunc_parts.h"

namespace numtext {
namespace {

using namespace stdfunc_parts;

#if defined(POWERFIT_PLAIN_FUNCTIONS)
constexpr bool kPlainFunctions = true;
#else
constexpr bool kPlainFunctions = false;
#endif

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

// Exact scaling by 2^delta through the exponent byte; a zero stays zero.
constexpr Real6 Scaled(Real6 x, int delta) noexcept {
  return x.IsZero() ? x : x.WithExponentByte(static_cast<unsigned>(int(x.ExponentByte()) + delta));
}

// The integer nearest to v >= 0, a half rounded upwards, for v < 2^31: on
// the significand, v = m 2^(E - 168).
constexpr int32_t NearestInteger(Real6 v) noexcept {
  const int shift = 168 - int(v.ExponentByte());
  if (v.IsZero() || shift >= 64) return 0;
  return static_cast<int32_t>((v.Significand() + (uint64_t{1} << (shift - 1))) >> shift);
}

}  // namespace

FunctionResult PlainSqrt(Real6 x) noexcept {
  if (x.IsZero()) return x;
  if (x.SignBit()) return FunctionResult::Failure(kInvalidFloatOperation);
  // The first guess: x's bytes with the unbiased exponent halved, rounding
  // towards minus infinity.
  const int g = ((int(x.ExponentByte()) - 128) >> 1) + 128;
  const int limit = g - kSqrtSteps;
  Real6 r = x.WithExponentByte(static_cast<unsigned>(g));
  // Newton's rounds, until one moves the guess by less than 2^-20 of the
  // guess's binade; one to five rounds.
  for (;;) {
    const Real6 q = Divide(x, r);
    const Real6 s = Add(q, r);
    const Real6 next = Scaled(s, -1);
    const Real6 d = Subtract(next, r);
    r = next;
    if (int(d.ExponentByte()) < limit) return r;
  }
}

FunctionResult PlainLn(Real6 x) noexcept {
  if (x.IsZero() || x.SignBit()) return FunctionResult::Failure(kInvalidFloatOperation);
  // x = m 2^k with 1 <= m < 2.
  const int32_t k = int32_t(x.ExponentByte()) - Real6Format::kExponentBias;
  const Real6 m = x.WithExponentByte(Real6Format::kExponentBias);
  // ln m = 2 artanh z + ln(2)/2 with t = m / sqrt 2, z = (t - 1) / (t + 1).
  const Real6 t = Multiply(m, kSqrtHalf);
  const Real6 u = Add(kRealOne, t);
  const Real6 v = Add(kRealMinusOne, t);
  const Real6 z = Divide(v, u);
  // s = z + z^3/3 + ... + z^13/13.
  const Real6 w = Multiply(z, z);
  const Real6 p = SeriesStep(w, kLnSeries);
  const Real6 s = Multiply(p, z);
  const Real6 r = Add(Scaled(s, 1), kHalfLn2);
  const Real6 h = Multiply(RealFromInteger(k), kLn2);
  const Real6 result = Add(h, r);
  // Below 2^-26 the result is cancellation error; ln 1 is exactly zero.
  return result.ExponentByte() < kLnZeroBelow ? kRealZero : result;
}

FunctionResult PlainExp(Real6 x) noexcept {
  // e^|x| = 2^q with q = |x| / ln 2; a negative argument takes the
  // reciprocal at the end, so both signs share one range test.
  const CoreResult q = RealDivideCore(x.WithSignBit(false), kLn2);
  if (q.overflow || q.value.ExponentByte() >= kExpQuotientLimit)
    return FunctionResult::Failure(kFloatOverflow);
  // 2^q = 2^f sqrt2^(n mod 2) 2^(n div 2) with n the nearest integer to 2q
  // and f = q - n/2, |f| <= 1/4.
  const int32_t n = NearestInteger(Scaled(q.value, 1));
  const Real6 h = Scaled(RealFromInteger(n), -1);
  const Real6 f = Subtract(q.value, h);
  Real6 p = SeriesStep(f, kExp2Series);
  if (n % 2 != 0) p = Multiply(p, kSqrtTwo);
  const int e = int(p.ExponentByte()) + n / 2;
  if (e > Real6Format::kMaxExponentByte) return FunctionResult::Failure(kFloatOverflow);
  p = p.WithExponentByte(static_cast<unsigned>(e));
  return x.SignBit() ? Divide(kRealOne, p) : p;
}

FunctionResult RealSqrtCore(Real6 x) noexcept {
  return kPlainFunctions ? PlainSqrt(x) : FastSqrt(x);
}

FunctionResult RealLnCore(Real6 x) noexcept {
  return kPlainFunctions ? PlainLn(x) : FastLn(x);
}

FunctionResult RealExpCore(Real6 x) noexcept {
  return kPlainFunctions ? PlainExp(x) : FastExp(x);
}

}  // namespace numtext
