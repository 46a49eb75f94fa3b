// Bodies of the Real6 operations. They are inline so that a caller's chain of
// operations is scheduled as one piece of straight code; only the stops are
// out of line. Included at the end of real6.h, not on its own.
#pragma once

#include <bit>
#include <cstdint>

namespace numtext {
namespace real6_detail {

using F = Real6Format;

inline constexpr uint64_t kSignMask = uint64_t{1} << F::kSignBit;
inline constexpr uint64_t kExponentMask = 0xFF;
// The fraction where the storage word keeps it (bits 8..46), which is also
// where a working value holds it above its guard byte.
inline constexpr uint64_t kFractionField = F::kFractionMask << F::kGuardBits;
// Exponent difference from which addition returns the larger operand as it is.
inline constexpr unsigned kAddCutoff = 41;

[[noreturn]] __attribute__((cold, noinline)) void StopOnOverflow(CallSite where);
[[noreturn]] __attribute__((cold, noinline)) void StopOnZeroDivisor(CallSite where);

constexpr unsigned ExponentOf(uint64_t bits) noexcept {
  return static_cast<unsigned>(bits & kExponentMask);
}

// Working value of a non-zero operand: the implicit 1 at bit 47, the
// fraction in place and a zero guard byte, taken straight from the word.
constexpr uint64_t WorkingOf(uint64_t bits) noexcept {
  return (bits & kFractionField) | F::kWorkingTop;
}

// The one rounding decision of the format: add half a unit of the last
// place, so only the guard byte's top bit counts and an exact half goes to
// the larger magnitude. A carry leaves w at 2^48 plus less than half a unit,
// whose packed fraction is zero: significand 1.0, one binade up.
constexpr void Round(uint64_t& w, int64_t& exponent) noexcept {
  w += F::kHalfUnit;
  exponent += static_cast<int64_t>(w >> F::kWorkingBits);
}

// A rounded working value (bit 47 or, after a rounding carry, bit 48 set)
// with its exponent in 1..255 and a sign already in place (bit 47).
constexpr Real6 Pack(uint64_t sign, int64_t exponent, uint64_t w) noexcept {
  return Real6::FromBits((w & kFractionField) | sign | static_cast<uint64_t>(exponent));
}

// What an operation does when its result overflows: the core forms report
// it in the flag, the stopping forms stop at the caller's place. The
// stopping path never rejoins, so the inline code keeps no flag.
struct ReportOverflow {
  static constexpr CoreResult Overflow() noexcept { return {kRealZero, true}; }
};
struct StopOverflow {
  CallSite where;
  [[noreturn]] CoreResult Overflow() const { StopOnOverflow(where); }
};

// Range rule of multiplication and division, applied after rounding.
template <class OnOverflow>
constexpr CoreResult RoundToRange(uint64_t sign, int64_t exponent, uint64_t w,
                                  const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  Round(w, exponent);
  if (static_cast<uint64_t>(exponent - 1) >= F::kMaxExponentByte) [[unlikely]] {
    if (exponent > F::kMaxExponentByte) return on.Overflow();
    return {kRealZero, false};
  }
  return {Pack(sign, exponent, w), false};
}

// Bit 47 set by one doubling when the top bit is one place lower.
constexpr void NormaliseByOne(uint64_t& w, int64_t& exponent) noexcept {
  const unsigned low = static_cast<unsigned>(w >> (F::kWorkingBits - 1)) ^ 1u;
  w <<= low;
  exponent -= static_cast<int64_t>(low);
}

// Quotient of (high * 2^64 + low) by divisor, for high < divisor.
inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor) noexcept {
#if defined(__x86_64__)
  // One divq; the compiler's 128-bit division would call a library routine.
  uint64_t quotient;
  uint64_t remainder;
  __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
  return quotient;
#else
  __extension__ typedef unsigned __int128 u128;
  return static_cast<uint64_t>(((u128{high} << 64) | low) / divisor);
#endif
}

// All ones when the sign bit (bit 47) of bits is set, else zero.
constexpr uint64_t SignSpread(uint64_t bits) noexcept {
  return static_cast<uint64_t>(static_cast<int64_t>(bits << 16) >> 63);
}

// How a sum finds its leading bit again. kCompare suits sums that rarely
// lose more than one place; kBitScan suits a sum whose operands often cancel
// (a branch between the two cases would then often miss).
enum class Normalise { kCompare, kBitScan };

template <class OnOverflow, Normalise kNormalise = Normalise::kCompare>
inline CoreResult Add(uint64_t bx, uint64_t by,
                      const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  // The operand of larger magnitude first, chosen by a mask: the order of
  // random operands is not predictable, and a branch on it would often
  // miss. Turned so that the exponent byte lies above the fraction, the
  // word without its sign orders the magnitudes. With the larger magnitude
  // first the signed sum below is never negative, and the sign is L's.
  const uint64_t key_x = std::rotr(bx & ~kSignMask, 8);
  const uint64_t key_y = std::rotr(by & ~kSignMask, 8);
  const uint64_t exchange = (bx ^ by) & (uint64_t{0} - uint64_t{key_x < key_y});
  const uint64_t large = bx ^ exchange;
  const uint64_t small = by ^ exchange;
  const unsigned d = ExponentOf(large) - ExponentOf(small);
  // A zero operand is the smaller one, and the other is the result as it is
  // (with two zeros, x). With d = 40 the smaller operand can still round the
  // larger one up.
  if (ExponentOf(small) == 0 || d >= kAddCutoff) [[unlikely]] {
    if (ExponentOf(by) == 0) return {Real6::FromBits(bx), false};
    return {Real6::FromBits(large), false};
  }

  // Both signs go through one sum. The bits of the smaller operand shifted
  // out below the guard byte are dropped, not remembered.
  const uint64_t flip = SignSpread(bx ^ by);
  const uint64_t ws = WorkingOf(small) >> d;
  uint64_t w = WorkingOf(large) + ((ws ^ flip) - flip);
  const uint64_t sign = large & kSignMask;
  int64_t exponent = ExponentOf(large);
  if (kNormalise == Normalise::kBitScan || w < F::kWorkingTop / 2) [[unlikely]] {
    // Cancellation by more than one place (only with d <= 1 and different
    // signs), or any sum when asked: one shift, either way.
    if (w == 0) [[unlikely]]
      return {kRealZero, false};
    const int top = 63 ^ __builtin_clzll(w);  // 48 after a carry
    w = (w << (F::kWorkingBits - top)) >> 1;
    exponent += top - (F::kWorkingBits - 1);
  } else {
    // Bit 47 is reached by at most one place either way: down after a
    // carry (the lowest bit is lost), up after a one-place cancellation.
    // Counted with compares, as a bit scan is slow on some processors.
    const uint64_t down = w >> F::kWorkingBits;
    const uint64_t up = w < F::kWorkingTop;
    const uint64_t shift = 1 + down - up;
    w = (w << 1) >> shift;
    exponent += static_cast<int64_t>(shift) - 1;
  }
  if (exponent <= 0) return {kRealZero, false};  // cancelled below the range
  Round(w, exponent);
  if (exponent > F::kMaxExponentByte) [[unlikely]]
    return on.Overflow();
  return {Pack(sign, exponent, w), false};
}

template <class OnOverflow>
constexpr CoreResult Multiply(uint64_t bx, uint64_t by,
                              const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  __extension__ typedef unsigned __int128 u128;
  if (ExponentOf(bx) == 0 || ExponentOf(by) == 0) return {kRealZero, false};
  // m(x) m(y) / 2^32 as the high word of (m(x) 2^24) (m(y) 2^8).
  uint64_t p = static_cast<uint64_t>((u128{WorkingOf(bx) << 16} * WorkingOf(by)) >> 64);
  int64_t exponent = static_cast<int64_t>(ExponentOf(bx) + ExponentOf(by)) - 128;
  NormaliseByOne(p, exponent);
  return RoundToRange((bx ^ by) & kSignMask, exponent, p, on);
}

// y non-zero.
template <class OnOverflow>
inline CoreResult Divide(uint64_t bx, uint64_t by,
                         const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  if (ExponentOf(bx) == 0) return {kRealZero, false};
  // The 42 bits m(x) 2^41 / m(y) that a restoring division would produce
  // one per step; the high word m(x) / 2^23 is below m(y).
  const uint64_t mx = WorkingOf(bx) >> F::kGuardBits;
  const uint64_t q = DivideWide(mx >> 23, mx << 41, WorkingOf(by) >> F::kGuardBits);
  uint64_t w = q << 6;
  int64_t exponent =
      static_cast<int64_t>(ExponentOf(bx)) - static_cast<int64_t>(ExponentOf(by)) + 129;
  NormaliseByOne(w, exponent);
  return RoundToRange((bx ^ by) & kSignMask, exponent, w, on);
}

}  // namespace real6_detail

inline CoreResult RealAddCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Add(x.Bits(), y.Bits(), real6_detail::ReportOverflow{});
}

// Addition with y's sign bit inverted, also when y is zero.
inline CoreResult RealSubtractCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Add(x.Bits(), y.Bits() ^ real6_detail::kSignMask,
                           real6_detail::ReportOverflow{});
}

constexpr CoreResult RealMultiplyCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Multiply(x.Bits(), y.Bits(), real6_detail::ReportOverflow{});
}

inline CoreResult RealDivideCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Divide(x.Bits(), y.Bits(), real6_detail::ReportOverflow{});
}

inline Real6 RealAdd(Real6 x, Real6 y, CallSite where) {
  return real6_detail::Add(x.Bits(), y.Bits(), real6_detail::StopOverflow{where}).value;
}

inline Real6 RealSubtract(Real6 x, Real6 y, CallSite where) {
  return real6_detail::Add(x.Bits(), y.Bits() ^ real6_detail::kSignMask,
                           real6_detail::StopOverflow{where})
      .value;
}

inline Real6 RealMultiply(Real6 x, Real6 y, CallSite where) {
  return real6_detail::Multiply(x.Bits(), y.Bits(), real6_detail::StopOverflow{where}).value;
}

inline Real6 RealSquare(Real6 x, CallSite where) {
  return RealMultiply(x, x, where);
}

inline Real6 RealDivide(Real6 x, Real6 y, CallSite where) {
  // Tested first, so 0 / 0 is a zero divisor too.
  if (y.IsZero()) [[unlikely]]
    real6_detail::StopOnZeroDivisor(where);
  return real6_detail::Divide(x.Bits(), y.Bits(), real6_detail::StopOverflow{where}).value;
}

inline Ordering RealCompare(Real6 x, Real6 y) noexcept {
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

inline Real6 RealNegate(Real6 x) noexcept {
  return x.IsZero() ? x : Real6::FromBits(x.Bits() ^ real6_detail::kSignMask);
}

constexpr Real6 RealFromInteger(int32_t n) noexcept {
  if (n == 0) return kRealZero;
  const bool negative = n < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(int64_t{n}) : static_cast<uint64_t>(n);
  const int k = 63 - __builtin_clzll(magnitude);  // 2^k <= |n| < 2^(k+1)
  return Real6::Pack(negative, static_cast<unsigned>(Real6Format::kExponentBias + k),
                     magnitude << (Real6Format::kFractionBits - k));
}

}  // namespace numtext
