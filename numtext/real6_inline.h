// Bodies of the Real6 operations. They are inline so that a caller's chain of
// operations is scheduled as one piece of straight code; only the stops are
// out of line. Included at the end of real6.h, not on its own.
#pragma once

#include <bit>
#include <cstdint>

namespace numtext {
namespace real6_detail {

using F = Real6Format;
using steps::ExponentOf;
using steps::kAddCutoff;
using steps::kSignMask;
using steps::WorkingOf;

[[noreturn, gnu::cold, gnu::noinline]] void StopOnOverflow(CallSite where);
[[noreturn, gnu::cold, gnu::noinline]] void StopOnZeroDivisor(CallSite where);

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
  steps::RoundInPlace(w, exponent);
  if (static_cast<uint64_t>(exponent - 1) >= F::kMaxExponentByte) [[unlikely]] {
    if (exponent > F::kMaxExponentByte) return on.Overflow();
    return {kRealZero, false};
  }
  return {steps::Pack(sign, exponent, w), false};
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
  // (with two zeros, x).
  if (ExponentOf(small) == 0 || d >= kAddCutoff) [[unlikely]] {
    if (ExponentOf(by) == 0) return {Real6::FromBits(bx), false};
    return {Real6::FromBits(large), false};
  }

  // Both signs go through one sum.
  uint64_t w =
      steps::AlignedSum(WorkingOf(large), WorkingOf(small) >> d, steps::SignSpread(bx ^ by));
  const uint64_t sign = large & kSignMask;
  int64_t exponent = ExponentOf(large);
  if (kNormalise == Normalise::kBitScan || w < F::kWorkingTop / 2) [[unlikely]] {
    // Cancellation by more than one place (only with d <= 1 and different
    // signs), or any sum when asked.
    if (w == 0) [[unlikely]]
      return {kRealZero, false};
    steps::NormaliseAny(w, exponent);
  } else {
    steps::NormaliseNearTop(w, exponent);
  }
  if (exponent <= 0) return {kRealZero, false};  // cancelled below the range
  steps::RoundInPlace(w, exponent);
  if (exponent > F::kMaxExponentByte) [[unlikely]]
    return on.Overflow();
  return {steps::Pack(sign, exponent, w), false};
}

template <class OnOverflow>
constexpr CoreResult Multiply(uint64_t bx, uint64_t by,
                              const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  if (ExponentOf(bx) == 0 || ExponentOf(by) == 0) return {kRealZero, false};
  // y takes the product's shift: in a chain of products the carried value
  // is most often x, and its step to the multiplication is then one less.
  uint64_t p = steps::Product(WorkingOf(bx), WorkingOf(by) << 16);
  int64_t exponent = static_cast<int64_t>(ExponentOf(bx) + ExponentOf(by)) - 128;
  steps::NormaliseByOne(p, exponent);
  return RoundToRange((bx ^ by) & kSignMask, exponent, p, on);
}

// y non-zero.
template <class OnOverflow>
inline CoreResult Divide(uint64_t bx, uint64_t by,
                         const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  if (ExponentOf(bx) == 0) return {kRealZero, false};
  const uint64_t q =
      steps::QuotientBits(WorkingOf(bx) >> F::kGuardBits, WorkingOf(by) >> F::kGuardBits);
  uint64_t w = q << 6;
  int64_t exponent =
      static_cast<int64_t>(ExponentOf(bx)) - static_cast<int64_t>(ExponentOf(by)) + 129;
  steps::NormaliseByOne(w, exponent);
  return RoundToRange((bx ^ by) & kSignMask, exponent, w, on);
}

}  // namespace real6_detail

inline CoreResult RealAddCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Add(x.Bits(), y.Bits(), real6_detail::ReportOverflow{});
}

// Addition with y's sign bit inverted, also when y is zero.
inline CoreResult RealSubtractCore(Real6 x, Real6 y) noexcept {
  return real6_detail::Add(x.Bits(), y.Bits() ^ steps::kSignMask, real6_detail::ReportOverflow{});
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
  return real6_detail::Add(x.Bits(), y.Bits() ^ steps::kSignMask, real6_detail::StopOverflow{where})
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
  return x.IsZero() ? x : Real6::FromBits(x.Bits() ^ steps::kSignMask);
}

constexpr Real6 RealFromInteger(int32_t n) noexcept {
  if (n == 0) return kRealZero;
  const bool negative = n < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(int64_t{n}) : static_cast<uint64_t>(n);
  const int k = steps::TopBit(magnitude);  // 2^k <= |n| < 2^(k+1)
  return Real6::Pack(negative, static_cast<unsigned>(Real6Format::kExponentBias + k),
                     magnitude << (Real6Format::kFractionBits - k));
}

}  // namespace numtext
