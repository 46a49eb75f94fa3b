#include "numtext/real6.h"

namespace numtext {
namespace {

using F = Real6Format;
__extension__ typedef unsigned __int128 u128;

// A non-zero magnitude inside an operation: significand in bits 47..8 and a
// guard byte in bits 7..0, with an exponent that may leave the byte's range.
struct Working {
  uint64_t w;
  int exponent;
};

constexpr uint64_t WorkingOf(Real6 x) noexcept {
  return x.Significand() << F::kGuardBits;
}

// The one rounding decision of the format: add half a unit of the last
// significand place, so only the guard byte's top bit counts and a value
// exactly halfway goes to the larger magnitude.
constexpr Working Round(Working v) noexcept {
  v.w += F::kHalfUnit;
  if (v.w >= F::kWorkingLimit) {
    v.w = F::kWorkingTop;
    ++v.exponent;
  }
  return v;
}

// Packs a rounded, normalised working value whose exponent is known to be
// in 1..255.
constexpr Real6 Pack(bool negative, Working v) noexcept {
  return Real6::Pack(negative, static_cast<unsigned>(v.exponent), v.w >> F::kGuardBits);
}

// Range rule of multiplication and division, applied after rounding.
constexpr CoreResult RoundToRange(bool negative, Working v) noexcept {
  v = Round(v);
  if (v.exponent <= 0) return {kRealZero, false};
  if (v.exponent > F::kMaxExponentByte) return {kRealZero, true};
  return {Pack(negative, v), false};
}

constexpr int LeadingZeros48(uint64_t w) noexcept {
  return __builtin_clzll(w) - 16;
}

}  // namespace

CoreResult RealAddCore(Real6 x, Real6 y) noexcept {
  if (y.IsZero()) return {x, false};
  if (x.IsZero()) return {y, false};
  const Real6 l = x.ExponentByte() >= y.ExponentByte() ? x : y;
  const Real6 s = x.ExponentByte() >= y.ExponentByte() ? y : x;
  const unsigned d = l.ExponentByte() - s.ExponentByte();
  // With d = 40 the smaller operand can still round the larger one up.
  if (d >= 41) return {l, false};

  const uint64_t wl = WorkingOf(l);
  const uint64_t ws = WorkingOf(s) >> d;  // bits below the guard byte are discarded
  Working r{0, static_cast<int>(l.ExponentByte())};

  if (l.SignBit() == s.SignBit()) {
    r.w = wl + ws;
    if (r.w >= F::kWorkingLimit) {
      r.w >>= 1;
      if (++r.exponent > F::kMaxExponentByte) return {kRealZero, true};
    }
    r = Round(r);
    if (r.exponent > F::kMaxExponentByte) return {kRealZero, true};
    return {Pack(l.SignBit(), r), false};
  }

  if (wl == ws) return {kRealZero, false};
  const bool negative = wl > ws ? l.SignBit() : s.SignBit();
  r.w = wl > ws ? wl - ws : ws - wl;
  const int shift = LeadingZeros48(r.w);
  r.exponent -= shift;
  if (r.exponent <= 0) return {kRealZero, false};
  r.w <<= shift;
  return {Pack(negative, Round(r)), false};
}

CoreResult RealSubtractCore(Real6 x, Real6 y) noexcept {
  return RealAddCore(x, y.WithSignBit(!y.SignBit()));
}

CoreResult RealMultiplyCore(Real6 x, Real6 y) noexcept {
  if (x.IsZero() || y.IsZero()) return {kRealZero, false};
  const bool negative = x.SignBit() != y.SignBit();
  Working p{static_cast<uint64_t>((u128{x.Significand()} * y.Significand()) >> 32),
            static_cast<int>(x.ExponentByte() + y.ExponentByte()) - 128};
  if ((p.w & F::kWorkingTop) == 0) {
    p.w <<= 1;
    --p.exponent;
  }
  return RoundToRange(negative, p);
}

CoreResult RealDivideCore(Real6 x, Real6 y) noexcept {
  if (x.IsZero()) return {kRealZero, false};
  const bool negative = x.SignBit() != y.SignBit();
  // The 42 bits a restoring division would produce one per step.
  const uint64_t q = static_cast<uint64_t>((u128{x.Significand()} << 41) / y.Significand());
  Working r{q << 6, static_cast<int>(x.ExponentByte()) - static_cast<int>(y.ExponentByte()) + 129};
  if ((r.w & F::kWorkingTop) == 0) {
    r.w <<= 1;
    --r.exponent;
  }
  return RoundToRange(negative, r);
}

namespace {

[[noreturn]] __attribute__((cold, noinline)) void StopOnOverflow(CallSite where) {
  ErrorStop(kFloatOverflow, where);
}

inline Real6 Checked(CoreResult r, CallSite where) {
  if (r.overflow) [[unlikely]]
    StopOnOverflow(where);
  return r.value;
}

}  // namespace

Real6 RealAdd(Real6 x, Real6 y, CallSite where) {
  return Checked(RealAddCore(x, y), where);
}

Real6 RealSubtract(Real6 x, Real6 y, CallSite where) {
  return Checked(RealSubtractCore(x, y), where);
}

Real6 RealMultiply(Real6 x, Real6 y, CallSite where) {
  return Checked(RealMultiplyCore(x, y), where);
}

Real6 RealSquare(Real6 x, CallSite where) {
  return Checked(RealMultiplyCore(x, x), where);
}

Real6 RealDivide(Real6 x, Real6 y, CallSite where) {
  if (y.IsZero()) [[unlikely]]
    ErrorStop(kDivisionByZero, where);
  return Checked(RealDivideCore(x, y), where);
}

Ordering RealCompare(Real6 x, Real6 y) noexcept {
  if (x.SignBit() != y.SignBit()) return x.SignBit() ? Ordering::kLess : Ordering::kGreater;
  Ordering magnitude = Ordering::kEqual;
  if (x.ExponentByte() != y.ExponentByte()) {
    magnitude = x.ExponentByte() > y.ExponentByte() ? Ordering::kGreater : Ordering::kLess;
  } else if (x.ExponentByte() != 0) {
    // Bytes 5 down to 1 as one unsigned number (the sign bits are equal).
    const uint64_t fx = x.Bits() >> 8;
    const uint64_t fy = y.Bits() >> 8;
    if (fx != fy) magnitude = fx > fy ? Ordering::kGreater : Ordering::kLess;
  }
  if (x.SignBit()) magnitude = static_cast<Ordering>(-static_cast<int>(magnitude));
  return magnitude;
}

Real6 RealNegate(Real6 x) noexcept {
  return x.IsZero() ? x : x.WithSignBit(!x.SignBit());
}

Real6 RealFromInteger(int32_t n) noexcept {
  if (n == 0) return kRealZero;
  const bool negative = n < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(int64_t{n}) : uint64_t(n);
  const int k = 63 - __builtin_clzll(magnitude);  // 2^k <= |n| < 2^(k+1)
  return Real6::Pack(negative, static_cast<unsigned>(F::kExponentBias + k),
                     magnitude << (F::kFractionBits - k));
}

}  // namespace numtext
