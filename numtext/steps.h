// The unpacked steps of the arithmetic, written once: the one rounding, the
// aligned add with its normalising, the product and the quotient of two
// working values. The core operations are made of them, and so is every
// fast path of the standard functions and of the number text forms: a
// value stays unpacked between its steps, as a working value W (leading 1
// at bit 47, guard byte below the significand) and an exponent byte held
// as a plain integer.
//
// Included by real6.h before the core operations, not on its own.
#pragma once

#include <bit>
#include <cstdint>

#include "numtext/wide.h"

namespace numtext::steps {

using F = Real6Format;

inline constexpr uint64_t kSignMask = uint64_t{1} << F::kSignBit;
inline constexpr uint64_t kExponentMask = 0xFF;
// The fraction where the storage word keeps it (bits 8..46), which is also
// where a working value holds it above its guard byte.
inline constexpr uint64_t kFractionField = F::kFractionMask << F::kGuardBits;
// Exponent difference from which addition returns the larger operand as it
// is: with 40 the smaller one can still round the larger up.
inline constexpr unsigned kAddCutoff = 41;

constexpr unsigned ExponentOf(uint64_t bits) noexcept {
  return static_cast<unsigned>(bits & kExponentMask);
}

// Working value of a non-zero operand: the implicit 1 at bit 47, the
// fraction in place and a zero guard byte, taken straight from the word.
constexpr uint64_t WorkingOf(uint64_t bits) noexcept {
  return (bits & kFractionField) | F::kWorkingTop;
}

// All ones when the sign bit (bit 47) of bits is set, else zero.
constexpr uint64_t SignSpread(uint64_t bits) noexcept {
  return static_cast<uint64_t>(static_cast<int64_t>(bits << 16) >> 63);
}

// Index of the top set bit of a non-zero v.
constexpr int TopBit(uint64_t v) noexcept {
  return 63 - LeadingZeros(v);
}

// ---------------------------------------------------------------------------
// The rounding.

// The one rounding of the format: half a unit of the last place kept is
// added and the places below it are dropped, so only the top dropped bit
// counts and an exact half goes to the larger magnitude. half is that half
// unit, a power of two: 128 on a working value, whose guard byte is
// dropped. A carry out of the top place is left in the sum; on a working
// value it makes 2^48, significand 1.0 one binade up.
constexpr uint64_t RoundAt(uint64_t v, uint64_t half) noexcept {
  return (v + half) & ~(2 * half - 1);
}

// A non-zero positive value held unpacked: its working value, rounded or
// not, and its exponent byte as a plain integer.
struct Positive {
  uint64_t w;
  int64_t e;
};

constexpr Positive Unpack(Real6 x) noexcept {
  return {WorkingOf(x.Bits()), ExponentOf(x.Bits())};
}

// A rounded working value (bit 47 or, after a rounding carry, bit 48 set)
// with its exponent in 1..255 and a sign already in place (bit 47). A
// carry's 2^48 packs as fraction zero; the exponent must already count it.
constexpr Real6 Pack(uint64_t sign, int64_t exponent, uint64_t w) noexcept {
  return Real6::FromBits((w & kFractionField) | sign | static_cast<uint64_t>(exponent));
}

constexpr Real6 PackPositive(Positive v) noexcept {
  return Pack(0, v.e, v.w);
}

// The rounding of a working value with the carry counted in the exponent;
// the working value keeps the carry's 2^48, which packs as 1.0.
constexpr void RoundInPlace(uint64_t& w, int64_t& exponent) noexcept {
  w = RoundAt(w, F::kHalfUnit);
  exponent += static_cast<int64_t>(w >> F::kWorkingBits);
}

// The rounding of a working value, the carry's 2^48 made 2^47 one binade
// up, so that the result is a working value again. The carry is so rare
// that a branch for it is always foreseen, which keeps the shift it needs
// off a chain of steps.
constexpr Positive Rounded(uint64_t w, int64_t e) noexcept {
  const uint64_t r = RoundAt(w, F::kHalfUnit);
  if (r >> F::kWorkingBits) [[unlikely]]
    return {F::kWorkingTop, e + 1};
  return {r, e};
}

// ---------------------------------------------------------------------------
// The aligned add.

// The smaller operand's working value aligned to the larger one, d exponent
// bytes above it: the bits shifted out below the guard byte are dropped,
// not remembered, and from kAddCutoff places on nothing is left.
constexpr uint64_t Aligned(uint64_t w, uint64_t d) noexcept {
  return d < kAddCutoff ? w >> d : 0;
}

// large + aligned, or large - aligned when flip is all ones, for an
// aligned value not above large: never negative, below 2^49.
constexpr uint64_t AlignedSum(uint64_t large, uint64_t aligned, uint64_t flip) noexcept {
  return large + ((aligned ^ flip) - flip);
}

// Bit 47 of an aligned sum reached again when it moved by at most one place
// either way: down after a carry (its lowest bit is lost), up after one
// place of cancellation. Counted with compares, as a bit scan is slow on
// some processors.
constexpr void NormaliseNearTop(uint64_t& w, int64_t& exponent) noexcept {
  const uint64_t down = w >> F::kWorkingBits;
  const uint64_t up = w < F::kWorkingTop;
  const uint64_t shift = 1 + down - up;
  w = (w << 1) >> shift;
  exponent += static_cast<int64_t>(shift) - 1;
}

// Bit 47 of a non-zero aligned sum reached again by one shift, whatever it
// gained (one place, its lowest bit lost) or lost.
constexpr void NormaliseAny(uint64_t& w, int64_t& exponent) noexcept {
  const int top = TopBit(w);  // 48 after a carry
  w = (w << (F::kWorkingBits - top)) >> 1;
  exponent += top - (F::kWorkingBits - 1);
}

// The aligned add of two positive values that stays within one place of
// the larger: at most one carry or one place of cancellation (large at
// least twice the smaller, or the sum at least half the low end of
// large's binade). It is RealAddCore on that domain.
constexpr Positive AddNearTop(Positive large, uint64_t aligned, uint64_t flip) noexcept {
  uint64_t w = AlignedSum(large.w, aligned, flip);
  int64_t e = large.e;
  NormaliseNearTop(w, e);
  return Rounded(w, e);
}

// The aligned add when the sum stays in the binade of large, below its top
// by more than the rounding can carry: the sum keeps large's exponent byte
// and needs no normalising. It is RealAddCore on that domain.
constexpr Positive AddInBinade(Positive large, uint64_t signed_aligned) noexcept {
  return {RoundAt(large.w + signed_aligned, F::kHalfUnit), large.e};
}

// A value held unpacked with its sign; exponent 0 is zero. Two words, so
// that it travels in registers.
struct Signed {
  uint64_t w;
  int32_t e;
  uint32_t negative;  // 0 or 1

  static constexpr Signed Of(Real6 x) noexcept {
    return {WorkingOf(x.Bits()), static_cast<int32_t>(ExponentOf(x.Bits())), uint32_t{x.SignBit()}};
  }
  constexpr Real6 Packed() const noexcept {
    return e == 0 ? kRealZero : Pack(uint64_t{negative} << F::kSignBit, e, w);
  }
};

// RealAddCore on unpacked values, for sums that may cancel and that cannot
// overflow. It follows the general rule: a zero operand gives the other,
// the operand of larger magnitude leads, a difference of 41 exponent bytes
// or more leaves it as it is, equal magnitudes of opposite signs give zero.
// The leading bit is found by one scan whatever the sum lost or gained:
// whether a sum cancels is not foreseeable, and a branch on it would often
// miss.
constexpr Signed AddSigned(Signed x, Signed y) noexcept {
  if (y.e == 0) return x;
  if (x.e == 0) return y;
  // With the exponent byte above the working value, one comparison orders
  // the magnitudes.
  const uint64_t key_x = static_cast<uint64_t>(x.e) << F::kWorkingBits | x.w;
  const uint64_t key_y = static_cast<uint64_t>(y.e) << F::kWorkingBits | y.w;
  const bool x_larger = key_x >= key_y;
  const Signed large = x_larger ? x : y;
  const Signed small = x_larger ? y : x;
  const uint64_t flip = uint64_t{0} - uint64_t{x.negative != y.negative};
  uint64_t w =
      AlignedSum(large.w, Aligned(small.w, static_cast<uint64_t>(large.e - small.e)), flip);
  if (w == 0) [[unlikely]]
    return {0, 0, 0};
  int64_t e = large.e;
  NormaliseAny(w, e);
  if (e <= 0) [[unlikely]]
    return {0, 0, 0};
  const Positive r = Rounded(w, e);
  return {r.w, static_cast<int32_t>(r.e), large.negative};
}

// ---------------------------------------------------------------------------
// The product.

// m(x) m(y) / 2^32 truncated, a 47- or 48-bit number, as the high word of
// the product of two working values, the second given shifted left by 16
// (the factor that a chain of steps keeps fixed takes the shift).
constexpr uint64_t Product(uint64_t wx, uint64_t wy_high) noexcept {
  return MulHigh(wx, wy_high);
}

// Bit 47 set by one doubling (a zero entering at the bottom) when the top
// bit is one place lower, as products and quotients need. Written as a
// doubling that is undone when the top bit was in place: the doubling
// waits for nothing, so the shift is the only step after the bit's test.
constexpr void NormaliseByOne(uint64_t& w, int64_t& exponent) noexcept {
  const unsigned in_place = static_cast<unsigned>(w >> (F::kWorkingBits - 1));
  w = (w << 1) >> in_place;
  exponent += static_cast<int64_t>(in_place) - 1;
}

// RealMultiplyCore for positive non-zero operands whose product stays in
// range.
constexpr Positive MultiplyPositive(Positive x, Positive y) noexcept {
  uint64_t p = Product(x.w, y.w << 16);
  int64_t e = x.e + y.e - 128;
  NormaliseByOne(p, e);
  return Rounded(p, e);
}

// A product of working values rounded where it falls, not normalised: the
// high word has its top bit at 47 or 46 and is rounded at the place that
// normalising would bring to bit 8, one lower when bit 47 is clear. Its
// value is that of RealMultiplyCore's rounded product on the working scale
// of the exponent byte x.e + y.e - 128.
constexpr uint64_t ProductInPlace(uint64_t wx, uint64_t wy_high) noexcept {
  const uint64_t p = Product(wx, wy_high);
  return RoundAt(p, ((p >> (F::kWorkingBits - 1)) + 1) << (F::kGuardBits - 2));
}

// ---------------------------------------------------------------------------
// The quotient.

// The 42 bits m(x) 2^41 / m(y) that a restoring division produces one per
// step, from the two significands; the first is 1 exactly when m(x) >=
// m(y).
inline uint64_t QuotientBits(uint64_t mx, uint64_t my) noexcept {
  return DivideWide(mx >> 23, mx << 41, my);
}

// RealDivideCore for positive non-zero operands whose quotient stays in
// range, the dividend given by its significand and exponent byte. With 41
// bits (m(x) < m(y)) the working value is doubled, a zero entering at the
// bottom.
inline Positive DividePositive(uint64_t mx, int64_t ex, Positive y) noexcept {
  const uint64_t q = QuotientBits(mx, y.w >> F::kGuardBits);
  const uint64_t top = q >> 41;
  return Rounded((q << 7) >> top, ex - y.e + F::kExponentBias - 1 + static_cast<int64_t>(top));
}

}  // namespace numtext::steps
