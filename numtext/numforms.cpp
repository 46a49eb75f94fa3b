#include "numtext/numforms.h"

#include <algorithm>

#include "numtext/checked_steps.h"

namespace numtext {
namespace {

using F = Real6Format;

// Fixed form: at most this many decimals; scientific form: at most this
// many significant digits.
constexpr int kMaxShownDigits = 11;
constexpr int kDigitCount = 12;      // produced for every written real
constexpr int kPowerTableStep = 4;   // entry j of the table is 10^(4j)
constexpr int kMaxScale = 38;        // largest |n| for ScaleByPowerOfTen
constexpr int kFirstScaleStep = 36;  // a scale below -36 is done in two steps
constexpr int kMaxExponentValue = 63;

// The digit extraction works on y in [1, 10) as a 48-bit number with 44
// fraction bits.
constexpr int kDigitFractionBits = 44;
constexpr uint64_t kDigitFractionMask = (uint64_t{1} << kDigitFractionBits) - 1;
constexpr unsigned kDigitShiftBase = 132;  // exponent byte of [8, 16), which needs no shift

constexpr bool IsDigit(uint8_t c) noexcept {
  return c >= '0' && c <= '9';
}

constexpr int HexValue(uint8_t c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// acc = 10 acc + digit, false on overflow. A mantissa comes here only past
// its first twelve digits; the sum is taken by its cases, the same bits as
// RealAddCore's, whose one-pass form inlined into the digit loop would
// crowd that loop's registers (the parse measured a fifth slower).
bool AppendDigit(Real6& acc, int digit) noexcept {
  if (!MultiplyByTen(acc)) return false;
  const CoreResult sum = real6_detail::AddByCases(acc.Bits(), RealFromInteger(digit).Bits(),
                                                  real6_detail::ReportOverflow{});
  if (sum.overflow) return false;
  acc = sum.value;
  return true;
}

// The digits of a mantissa, each appended as 10 acc + digit in Real6
// arithmetic. While the digits read so far form an integer below 2^40,
// every one of those steps is exact, so they are kept as a plain integer
// and turned into a Real6 only when the next digit would leave that range
// (or at the end): the same value, step for step.
class DigitAccumulator {
 public:
  bool Append(int digit) noexcept {
    if (exact_) {
      const uint64_t next = integer_ * 10 + static_cast<uint64_t>(digit);
      if (next < kExactLimit) {
        if constexpr (steps::kCheckedSteps) {
          Real6 general = ExactReal(integer_);
          const Real6 before = general;
          if (!AppendDigit(general, digit)) general = kRealMinusOne;
          steps::CheckStep("reading a real: 10 acc + digit", ExactReal(next), general,
                           {before, RealFromInteger(digit)});
        }
        integer_ = next;
        return true;
      }
      acc_ = ExactReal(integer_);
      exact_ = false;
    }
    return AppendDigit(acc_, digit);
  }

  Real6 Value() const noexcept { return exact_ ? ExactReal(integer_) : acc_; }

 private:
  static constexpr uint64_t kExactLimit = uint64_t{1} << F::kSignificandBits;

  // n < 2^40 as a Real6, exactly.
  static Real6 ExactReal(uint64_t n) noexcept {
    if (n == 0) return kRealZero;
    const int k = steps::TopBit(n);
    return Real6::Pack(false, static_cast<unsigned>(F::kExponentBias + k),
                       n << (F::kFractionBits - k));
  }

  uint64_t integer_ = 0;
  bool exact_ = true;
  Real6 acc_;
};

// Cuts the digits at index n and rounds half up on the cut digit. A carry
// out of d0 leaves 1 followed by zeros one decade higher.
void RoundDigits(DecimalExpansion& d, int n) noexcept {
  if (n < 0) {
    std::fill(std::begin(d.digit), std::end(d.digit), uint8_t{0});
    return;
  }
  const bool up = d.digit[n] >= 5;
  std::fill(d.digit + n, std::end(d.digit), uint8_t{0});
  if (!up) return;
  int i = n - 1;
  while (i >= 0 && d.digit[i] == 9) d.digit[i--] = 0;
  if (i >= 0) {
    ++d.digit[i];
  } else {
    d.digit[0] = 1;
    ++d.k;
  }
}

// Digits beyond the twelve produced print as 0.
constexpr char DigitAt(const DecimalExpansion& d, int i) noexcept {
  return static_cast<char>('0' + (i >= 0 && i < kDigitCount ? d.digit[i] : 0));
}

size_t ComposeFixed(const DecimalExpansion& d, bool negative, int decimals, char* out) noexcept {
  size_t length = 0;
  if (negative) out[length++] = '-';
  if (d.k < 0) {
    out[length++] = '0';
  } else {
    for (int i = 0; i <= d.k; ++i) out[length++] = DigitAt(d, i);
  }
  if (decimals > 0) {
    out[length++] = '.';
    for (int i = d.k + 1; i <= d.k + decimals; ++i) out[length++] = DigitAt(d, i);
  }
  return length;
}

size_t ComposeScientific(const DecimalExpansion& d, bool negative, int significant,
                         char* out) noexcept {
  size_t length = 0;
  out[length++] = negative ? '-' : ' ';
  out[length++] = DigitAt(d, 0);
  out[length++] = '.';
  for (int i = 1; i < significant; ++i) out[length++] = DigitAt(d, i);
  out[length++] = 'E';
  out[length++] = d.k >= 0 ? '+' : '-';
  const int magnitude = d.k >= 0 ? d.k : -d.k;
  out[length++] = static_cast<char>('0' + magnitude / 10);
  out[length++] = static_cast<char>('0' + magnitude % 10);
  return length;
}

}  // namespace

// 10^(4j) rounded to the nearest Real6; the first five are exact.
const Real6 PowerOfTenTable[10] = {
    Real6::FromBytes(0x81, 0x00, 0x00, 0x00, 0x00, 0x00),  // 1
    Real6::FromBytes(0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C),  // 1e4
    Real6::FromBytes(0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E),  // 1e8
    Real6::FromBytes(0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68),  // 1e12
    Real6::FromBytes(0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E),  // 1e16
    Real6::FromBytes(0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D),  // 1e20
    Real6::FromBytes(0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53),  // 1e24
    Real6::FromBytes(0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01),  // 1e28
    Real6::FromBytes(0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D),  // 1e32
    Real6::FromBytes(0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40),  // 1e36
};

bool MultiplyByTen(Real6& v) noexcept {
  if (v.IsZero()) {
    v = kRealZero;
    return true;
  }
  // 10 v = 8 v * 1.25: s + s/4 on the working value is exact (its guard
  // byte starts as zero), and so is the renormalising halving, whose lowest
  // bit is zero.
  uint64_t w = v.Significand() << F::kGuardBits;
  w = steps::AlignedSum(w, w >> 2, 0);
  int64_t exponent = v.ExponentByte() + 3;
  steps::NormaliseNearTop(w, exponent);
  const steps::Positive r = steps::Rounded(w, exponent);
  if (r.e > F::kMaxExponentByte) return false;
  v = steps::Pack(v.Bits() & steps::kSignMask, r.e, r.w);
  return true;
}

bool ScaleByPowerOfTen(Real6& v, int n) noexcept {
  if (n < -kMaxScale || n > kMaxScale) return false;
  const int magnitude = n < 0 ? -n : n;
  Real6 power = PowerOfTenTable[magnitude / kPowerTableStep];
  // Stays far below the largest Real6, so this cannot overflow.
  for (int i = 0; i < magnitude % kPowerTableStep; ++i) MultiplyByTen(power);
  const CoreResult r = n >= 0 ? RealMultiplyCore(v, power) : RealDivideCore(v, power);
  if (r.overflow) return false;
  v = r.value;
  return true;
}

DecimalExpansion DecimalDigits(Real6 v) noexcept {
  DecimalExpansion d{};
  if (v.IsZero()) return d;
  v = v.WithSignBit(false);

  // First estimate of the decade from the binary exponent (77/256 is just
  // below log10 2); the shift rounds towards minus infinity.
  const int e = static_cast<int>(v.ExponentByte());
  int k = ((e - 128) * 77 + 5) >> 8;
  if (k == -39) k = -38;  // 10^39 is out of the scaling range
  Real6 y = v;
  ScaleByPowerOfTen(y, -k);  // |k| <= 38 and the result is near 1
  if (y.ExponentByte() < static_cast<unsigned>(F::kExponentBias)) {
    MultiplyByTen(y);
    --k;
  }

  // Now 1 <= y < 10: exponent byte 129 to 132. Every step below is exact.
  uint64_t f = (y.Significand() << F::kGuardBits) >> (kDigitShiftBase - y.ExponentByte());
  for (uint8_t& digit : d.digit) {
    digit = static_cast<uint8_t>(f >> kDigitFractionBits);
    f = (f & kDigitFractionMask) * 10;
  }
  d.k = k;
  return d;
}

size_t FormatReal(Real6 x, int code, char* out) noexcept {
  code = std::clamp(code, -kMaxShownDigits, kMaxShownDigits);
  const bool negative = x.SignBit() && !x.IsZero();
  DecimalExpansion d = DecimalDigits(x);
  if (code >= 0) {
    RoundDigits(d, std::min(code + d.k + 1, kMaxShownDigits));
    return ComposeFixed(d, negative, code, out);
  }
  RoundDigits(d, -code);
  return ComposeScientific(d, negative, -code, out);
}

size_t FormatInteger(int32_t value, char* out) noexcept {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char reversed[10];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0) out[length++] = reversed[--count];
  return length;
}

ParsedInteger ParseInteger(std::span<const uint8_t> token) noexcept {
  const size_t length = token.size();
  size_t i = 0;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';

  if (i < length && token[i] == '$') {
    if (++i == length) return {};
    // 32 bits read as two's complement; a minus negates modulo 2^32.
    uint32_t bits = 0;
    for (; i < length; ++i) {
      const int h = HexValue(token[i]);
      if (h < 0 || (bits >> 28) != 0) return {};
      bits = bits << 4 | static_cast<uint32_t>(h);
    }
    if (negative) bits = 0u - bits;
    return {static_cast<int32_t>(bits), true};
  }

  if (i == length) return {};
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (; i < length; ++i) {
    if (!IsDigit(token[i])) return {};
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > limit) return {};
  }
  return {static_cast<int32_t>(negative ? -magnitude : magnitude), true};
}

ParsedReal ParseReal(std::span<const uint8_t> token) noexcept {
  const size_t length = token.size();
  size_t i = 0;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';

  // Every digit, before and after the point, goes into one accumulator.
  DigitAccumulator acc;
  bool has_mantissa = false;
  int fraction_digits = 0;
  for (; i < length && IsDigit(token[i]); ++i) {
    if (!acc.Append(token[i] - '0')) return {};
    has_mantissa = true;
  }
  if (i < length && token[i] == '.') {
    has_mantissa = true;
    for (++i; i < length && IsDigit(token[i]); ++i) {
      if (!acc.Append(token[i] - '0')) return {};
      ++fraction_digits;
    }
  }
  if (!has_mantissa) return {};

  int exponent = 0;
  if (i < length && (token[i] == 'E' || token[i] == 'e')) {
    const ParsedInteger e = ParseInteger(token.subspan(i + 1));
    if (!e.ok || e.value < -kMaxExponentValue || e.value > kMaxExponentValue) return {};
    exponent = e.value;
    i = length;
  }
  if (i != length) return {};

  Real6 value = acc.Value();
  int p = exponent - fraction_digits;
  if (p < -kFirstScaleStep) {
    if (!ScaleByPowerOfTen(value, -kFirstScaleStep)) return {};
    p += kFirstScaleStep;
  }
  if (!ScaleByPowerOfTen(value, p)) return {};
  // Zero is always positive zero.
  if (negative && !value.IsZero()) value = value.WithSignBit(true);
  return {value, true};
}

}  // namespace numtext
