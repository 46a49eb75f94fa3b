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

// The sum by its cases, every operand and every result: the zeros, the
// operand left as it is, the normalising of any cancellation, the range.
template <class OnOverflow, Normalise kNormalise = Normalise::kCompare>
inline CoreResult AddByCases(uint64_t bx, uint64_t by,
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

// The sums that the one-pass form leaves to the cases, out of line so that
// they cost the one-pass form nothing; the overflow's handler comes in a
// register.
template <class OnOverflow>
[[gnu::noinline]] CoreResult AddOutOfLine(uint64_t bx, uint64_t by,
                                          OnOverflow on) noexcept(noexcept(on.Overflow())) {
  return AddByCases(bx, by, on);
}

#if defined(POWERFIT_CHECKED_STEPS)
inline constexpr bool kCheckedSum = true;
#else
inline constexpr bool kCheckedSum = false;
#endif

// Prints the operands and both sums, then aborts (the checking build).
[[noreturn, gnu::cold, gnu::noinline]] void SumDiffers(uint64_t bx, uint64_t by, uint64_t one_pass,
                                                       CoreResult by_cases) noexcept;

// The one-pass sum: no operand is ordered and no case is branched on, so
// that a chain of sums waits only for the steps themselves. Both operands
// are aligned by a plain shift (the larger by none), their sum and both
// differences are made side by side and the one that applies is picked;
// its leading bit is found by one scan, brought to bit 47 by one rotation
// and rounded in place. On x86-64 the selections are conditional
// moves written out (g++ makes branches of them, and the signs are not
// foreseeable); elsewhere, and in the portable build, the same steps in C++.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(POWERFIT_PORTABLE_WIDE)
#define POWERFIT_SUM_X86_64 1
#endif

namespace one_pass {

// The low bytes of dx and dy are how far x and y are shifted (at most one
// of them is not zero) and el is the larger exponent byte. On x86-64 the
// bytes are subtracted in place and the other bytes of dx and dy are left
// as they were.
inline void Alignment(uint64_t bx, uint64_t by, uint64_t& dx, uint64_t& dy, uint64_t& el) noexcept {
#if defined(POWERFIT_SUM_X86_64)
  dy = bx;
  dx = by;
  el = by & 0xFF;
  asm("sub %b[by], %b[dy]\n\t"
      "cmovb %[zero], %[dy]\n\t"
      "sub %b[bx], %b[dx]\n\t"
      "cmovbe %[zero], %[dx]\n\t"
      "add %b[dy], %b[el]"
      : [dy] "+&r"(dy), [dx] "+&r"(dx), [el] "+&r"(el)
      : [bx] "r"(bx), [by] "r"(by), [zero] "r"(uint64_t{0})
      : "cc");
#else
  const uint64_t ex = ExponentOf(bx), ey = ExponentOf(by);
  dy = ex > ey ? ex - ey : 0;
  dx = ey > ex ? ey - ex : 0;
  el = ex > ey ? ex : ey;
#endif
}

// The aligned values' sum when the signs agree, else their difference made
// positive, with the sign of the larger: x's unless y's aligned value is
// the larger. A zero difference gives magnitude zero.
inline void Magnitude(uint64_t a, uint64_t b, uint64_t signs, uint64_t sign_x, uint64_t sign_y,
                      uint64_t& magnitude, uint64_t& sign) noexcept {
#if defined(POWERFIT_SUM_X86_64)
  uint64_t sum = a, y_less_x = b;
  magnitude = a;
  sign = sign_x;
  asm("add %[b], %[sum]\n\t"
      "sub %[a], %[y_less_x]\n\t"
      "sub %[b], %[m]\n\t"
      "cmovs %[y_less_x], %[m]\n\t"
      "cmovs %[sy], %[sign]\n\t"
      "bt $47, %[signs]\n\t"
      "cmovnc %[sum], %[m]"
      : [sum] "+&r"(sum), [y_less_x] "+&r"(y_less_x), [m] "+&r"(magnitude), [sign] "+&r"(sign)
      : [a] "r"(a), [b] "r"(b), [sy] "r"(sign_y), [signs] "r"(signs)
      : "cc");
  if (sign > kSignMask) __builtin_unreachable();
#else
  const bool y_larger = a < b;
  magnitude = (signs & kSignMask) == 0 ? a + b : y_larger ? b - a : a - b;
  sign = y_larger ? sign_y : sign_x;
#endif
}

// The rounded value in place packed with the sign and the exponent byte:
// the fraction field of the rounded value, and the exponent one up when the
// rounding carried out of it (the field is then zero).
inline uint64_t Packed(uint64_t rounded, uint64_t sign_and_exponent) noexcept {
#if defined(POWERFIT_SUM_X86_64)
  uint64_t packed = rounded;
  asm("and %[field], %[packed]\n\t"
      "bt $48, %[rounded]\n\t"
      "adc %[se], %[packed]"
      : [packed] "+&r"(packed)
      : [rounded] "r"(rounded), [se] "r"(sign_and_exponent), [field] "r"(steps::kFractionField)
      : "cc");
  if (packed >> F::kWorkingBits) __builtin_unreachable();
  return packed;
#else
  return (rounded & steps::kFractionField) + sign_and_exponent + ((rounded >> F::kWorkingBits) & 1);
#endif
}

// The sum in one pass, when the exponent bytes lie within 40 of each other,
// the larger in 48..253, and the sum is not zero: no operand is then zero,
// the result keeps an exponent byte in 1..255, and none of the cases that
// leave an operand as it is applies. Otherwise false, and the cases decide.
inline bool Sum(uint64_t bx, uint64_t by, uint64_t& bits) noexcept {
  uint64_t dx, dy, el;
  Alignment(bx, by, dx, dy, el);
  if (((dx | dy) & 0xFF) >= kAddCutoff || el - 48 > 253 - 48) return false;
  // The bits shifted out below the guard byte are dropped, not counted.
  const uint64_t a = WorkingOf(bx) >> (dx & 63);
  const uint64_t b = WorkingOf(by) >> (dy & 63);
  uint64_t magnitude, sign;
  Magnitude(a, b, bx ^ by, bx & kSignMask, by & kSignMask, magnitude, sign);
  if (magnitude == 0) return false;
  // The index of the leading bit, written with an exclusive or, which g++
  // makes the one bit scan that gives it. Bit 47 is then reached by a
  // rotation: left by the places lost, or right by one after a carry, the
  // lowest bit then going round to bit 63, outside the field that is kept.
  const unsigned top = static_cast<unsigned>(LeadingZeros(magnitude) ^ 63);
  const uint64_t w = std::rotr(std::rotl(magnitude, 47), static_cast<int>(top));
  bits = Packed(w + F::kHalfUnit, sign | (el + top - 47));
  return true;
}

}  // namespace one_pass

#undef POWERFIT_SUM_X86_64

template <class OnOverflow>
inline CoreResult Add(uint64_t bx, uint64_t by,
                      const OnOverflow& on) noexcept(noexcept(on.Overflow())) {
  uint64_t bits;
  if (!one_pass::Sum(bx, by, bits)) [[unlikely]]
    return AddOutOfLine(bx, by, on);
  if constexpr (kCheckedSum) {
    const CoreResult by_cases = AddByCases(bx, by, ReportOverflow{});
    if (by_cases.overflow || by_cases.value.Bits() != bits) SumDiffers(bx, by, bits, by_cases);
  }
  return {Real6::FromBits(bits), false};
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
