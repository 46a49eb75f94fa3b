// The wide steps of the arithmetic: a 128-bit unsigned type, the full and
// the high word of a 64 x 64 product, the quotient of 128 by 64 bits and
// the count of leading zeros. Where the compiler has a 128-bit integer its
// forms are used, on x86-64 with one divq for the quotient; elsewhere, or
// with POWERFIT_PORTABLE_WIDE defined, forms built from 32-bit halves. The
// results are the same bits either way.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <type_traits>

namespace numtext {

// The forms built from 32-bit halves, compiled on every host so that they
// can be compared with the native ones where both exist.
namespace wide_portable {

inline constexpr uint64_t kLow32 = 0xFFFFFFFF;

// An unsigned 128-bit integer with the operators of the built-in types:
// arithmetic modulo 2^128, shifts by 0..127 places.
class U128 {
 public:
  constexpr U128() noexcept = default;
  constexpr U128(uint64_t low) noexcept : low_(low) {}  // NOLINT: converts like an integer
  static constexpr U128 FromHalves(uint64_t high, uint64_t low) noexcept {
    U128 v;
    v.high_ = high;
    v.low_ = low;
    return v;
  }

  constexpr uint64_t High() const noexcept { return high_; }
  constexpr uint64_t Low() const noexcept { return low_; }
  explicit constexpr operator uint64_t() const noexcept { return low_; }
  explicit constexpr operator bool() const noexcept { return (high_ | low_) != 0; }

  friend constexpr bool operator==(const U128&, const U128&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const U128& a, const U128& b) noexcept {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }

  friend constexpr U128 operator+(const U128& a, const U128& b) noexcept {
    const uint64_t low = a.low_ + b.low_;
    return FromHalves(a.high_ + b.high_ + (low < a.low_), low);
  }
  friend constexpr U128 operator-(const U128& a, const U128& b) noexcept {
    return FromHalves(a.high_ - b.high_ - (a.low_ < b.low_), a.low_ - b.low_);
  }
  friend constexpr U128 operator*(const U128& a, const U128& b) noexcept;
  friend constexpr U128 operator/(const U128& a, const U128& b) noexcept;
  friend constexpr U128 operator%(const U128& a, const U128& b) noexcept;
  friend constexpr U128 operator|(const U128& a, const U128& b) noexcept {
    return FromHalves(a.high_ | b.high_, a.low_ | b.low_);
  }
  friend constexpr U128 operator&(const U128& a, const U128& b) noexcept {
    return FromHalves(a.high_ & b.high_, a.low_ & b.low_);
  }
  friend constexpr U128 operator^(const U128& a, const U128& b) noexcept {
    return FromHalves(a.high_ ^ b.high_, a.low_ ^ b.low_);
  }
  friend constexpr U128 operator<<(const U128& a, int n) noexcept {
    if (n == 0) return a;
    if (n >= 64) return FromHalves(a.low_ << (n - 64), 0);
    return FromHalves((a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n);
  }
  friend constexpr U128 operator>>(const U128& a, int n) noexcept {
    if (n == 0) return a;
    if (n >= 64) return FromHalves(0, a.high_ >> (n - 64));
    return FromHalves(a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n)));
  }

  constexpr U128& operator+=(const U128& b) noexcept { return *this = *this + b; }
  constexpr U128& operator-=(const U128& b) noexcept { return *this = *this - b; }
  constexpr U128& operator*=(const U128& b) noexcept { return *this = *this * b; }
  constexpr U128& operator/=(const U128& b) noexcept { return *this = *this / b; }
  constexpr U128& operator%=(const U128& b) noexcept { return *this = *this % b; }
  constexpr U128& operator|=(const U128& b) noexcept { return *this = *this | b; }
  constexpr U128& operator&=(const U128& b) noexcept { return *this = *this & b; }
  constexpr U128& operator<<=(int n) noexcept { return *this = *this << n; }
  constexpr U128& operator>>=(int n) noexcept { return *this = *this >> n; }

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

// a b in full, from four 32 x 32 -> 64 products.
constexpr U128 MulWide(uint64_t a, uint64_t b) noexcept {
  const uint64_t a0 = a & kLow32, a1 = a >> 32;
  const uint64_t b0 = b & kLow32, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Below 3 * 2^32: no carry is lost.
  const uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
  return U128::FromHalves(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                          (middle << 32) | (p00 & kLow32));
}

constexpr U128 operator*(const U128& a, const U128& b) noexcept {
  const U128 low = MulWide(a.low_, b.low_);
  return U128::FromHalves(low.high_ + a.high_ * b.low_ + a.low_ * b.high_, low.low_);
}

constexpr uint64_t MulHigh(uint64_t a, uint64_t b) noexcept {
  return MulWide(a, b).High();
}

struct QuotientAndRemainder {
  U128 quotient;
  U128 remainder;
};

// One bit per step; only references and constants divide 128 by 128
// bits, the arithmetic itself uses DivideWide. A zero divisor gives all
// ones, as no caller divides by zero.
constexpr QuotientAndRemainder DivMod(const U128& n, const U128& d) noexcept {
  U128 q;
  U128 r;
  for (int i = 127; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
  }
  return {q, r};
}

constexpr U128 operator/(const U128& a, const U128& b) noexcept {
  return DivMod(a, b).quotient;
}

constexpr U128 operator%(const U128& a, const U128& b) noexcept {
  return DivMod(a, b).remainder;
}

// Quotient of (high 2^64 + low) by divisor, for high < divisor, by two
// steps of long division in base 2^32 on the normalised divisor. Each
// step's estimate from the divisor's top half is at most two too large.
constexpr uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor) noexcept {
  constexpr uint64_t kBase = uint64_t{1} << 32;
  const int s = std::countl_zero(divisor);
  const uint64_t v = divisor << s;
  const uint64_t vn1 = v >> 32, vn0 = v & kLow32;
  const uint64_t un32 = s == 0 ? high : (high << s) | (low >> (64 - s));
  const uint64_t un10 = low << s;
  const uint64_t un1 = un10 >> 32, un0 = un10 & kLow32;

  uint64_t q1 = un32 / vn1;
  uint64_t rhat = un32 - q1 * vn1;
  while (q1 >= kBase || q1 * vn0 > ((rhat << 32) | un1)) {
    --q1;
    rhat += vn1;
    if (rhat >= kBase) break;
  }
  // The partial remainder is below v, so arithmetic modulo 2^64 gives it.
  const uint64_t un21 = (un32 << 32) + un1 - q1 * v;

  uint64_t q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= kBase || q0 * vn0 > ((rhat << 32) | un0)) {
    --q0;
    rhat += vn1;
    if (rhat >= kBase) break;
  }
  return (q1 << 32) | q0;
}

}  // namespace wide_portable

#if defined(__SIZEOF_INT128__) && !defined(POWERFIT_PORTABLE_WIDE)

inline constexpr bool kNativeWide = true;
__extension__ typedef unsigned __int128 u128;

constexpr u128 MulWide(uint64_t a, uint64_t b) noexcept {
  return u128{a} * b;
}

constexpr uint64_t MulHigh(uint64_t a, uint64_t b) noexcept {
  return static_cast<uint64_t>(MulWide(a, b) >> 64);
}

// Quotient of (high 2^64 + low) by divisor, for high < divisor.
constexpr uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor) noexcept {
#if defined(__x86_64__)
  if (!std::is_constant_evaluated()) {
    // One divq; the compiler's 128-bit division would call a library routine.
    uint64_t quotient;
    uint64_t remainder;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
    return quotient;
  }
#endif
  return static_cast<uint64_t>(((u128{high} << 64) | low) / divisor);
}

#else

inline constexpr bool kNativeWide = false;
using u128 = wide_portable::U128;
using wide_portable::DivideWide;
using wide_portable::MulHigh;
using wide_portable::MulWide;

#endif

// Leading zero bits of v, for v non-zero. The builtin leaves out the
// zero case that std::countl_zero must handle; with it the logarithm was
// measured a tenth slower.
constexpr int LeadingZeros(uint64_t v) noexcept {
#if defined(__GNUC__)
  return __builtin_clzll(v);
#else
  return std::countl_zero(v);
#endif
}

}  // namespace numtext
