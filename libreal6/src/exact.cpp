// The exact reader and the shortest text. The reader compares decimal
// values with binary ones exactly, on unsigned integers of a few thousand
// bits; the shortest text needs only 128-bit products of its binade's
// factor.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "libreal6/src/big.h"
#include "numtext/wide.h"
#include "real6/real6.hpp"

namespace real6 {
namespace {

using real6_big::AsFraction;
using real6_big::Big;
using real6_big::DivideSmallQuotient;

constexpr uint64_t kTop = uint64_t{1} << 39;

// The shortest text's scaling. Every finite Real6 times 10^-s, for the
// decimal scale s of its binade, is computed as the product of its
// quarter-unit integers (below 2^44) with a 128-bit factor: 5^-s exactly
// where s <= 0, rounded up where s > 0, so that the integer part is exact
// either way (below).

using numtext::u128;

constexpr uint64_t HighOf(u128 v) noexcept {
  return static_cast<uint64_t>(v >> 64);
}

// floor(e log10 2): the decimal exponent of 2^e's leading digit.
constexpr int DecadeOfPowerOfTwo(int e) noexcept {
  return (e * 78913) >> 18;  // 78913 / 2^18 is log10 2 to 2^-21
}

constexpr int kLeastExponent = 1 - Real6::kExponentBias;
constexpr int kGreatestExponent = 255 - Real6::kExponentBias;
constexpr int kLeastScale = DecadeOfPowerOfTwo(kLeastExponent) - 16;
constexpr int kGreatestScale = DecadeOfPowerOfTwo(kGreatestExponent) - 16;

// 5^-s = (high 2^64 + low) 2^binary, the factor normalised to 128 bits.
struct PowerOfFive {
  uint64_t high;
  uint64_t low;
  int binary;
};

constexpr std::array<PowerOfFive, kGreatestScale - kLeastScale + 1> PowersOfFive() noexcept {
  std::array<PowerOfFive, kGreatestScale - kLeastScale + 1> table{};
  for (int s = kLeastScale; s <= kGreatestScale; ++s) {
    PowerOfFive& entry = table[static_cast<size_t>(s - kLeastScale)];
    if (s <= 0) {
      // 5^55 is below 2^128: the factor is exact.
      u128 v = 1;
      for (int i = 0; i < -s; ++i) v = v * 5;
      int bits = 0;
      while (bits < 128 && (v >> bits) != 0) ++bits;
      v = v << (128 - bits);
      entry = {HighOf(v), static_cast<uint64_t>(v), bits - 128};
    } else {
      // ceil(2^(127 + bits) / 5^s) by long division in base 2^64; the
      // numerator's top word 2^(bits - 1) is below the divisor.
      uint64_t d = 1;
      for (int i = 0; i < s; ++i) d *= 5;
      const int bits = 64 - numtext::LeadingZeros(d);
      const uint64_t top = uint64_t{1} << (bits - 1);
      const uint64_t q1 = numtext::DivideWide(top, 0, d);
      const uint64_t r1 = 0 - q1 * d;  // the remainder, below d
      const uint64_t q0 = numtext::DivideWide(r1, 0, d);
      // An odd divisor above 1 leaves a remainder.
      const u128 v = ((u128{q1} << 64) | q0) + 1;
      entry = {HighOf(v), static_cast<uint64_t>(v), -(127 + bits)};
    }
  }
  return table;
}

constexpr auto kPowersOfFive = PowersOfFive();

// The checks that make the scaling exact, over every binade.
constexpr bool ScalingIsExact() noexcept {
  for (int e = kLeastExponent; e <= kGreatestExponent; ++e) {
    const int k = DecadeOfPowerOfTwo(e);
    // 10^k <= 2^e < 10^(k+1), as 5^k <= 2^(e-k) < 10 5^k for k >= 0 and
    // 2^(k-e) <= 5^-k < 10 2^(k-e) for k < 0: every term below 2^128.
    u128 five = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i) five = five * 5;
    const u128 two = u128{1} << (k < 0 ? k - e : e - k);
    const bool decade = k >= 0 ? five <= two && two < five * 10 : two <= five && five < two * 10;
    if (!decade) return false;

    const int s = k - 16;
    const int b = e - Real6::kFractionBits - 2;
    const PowerOfFive& f = kPowersOfFive[static_cast<size_t>(s - kLeastScale)];
    const int shift = s - b - f.binary;
    if (shift < 64 || shift >= 192) return false;  // ScaledDown's shifts
    if (s > 0) {
      // The factor rounded up errs by less than 2^-shift per unit of a
      // (a < 2^44), so by less than 5^-s in all when 2^44 5^s <= 2^shift;
      // the true quotient a 2^(b-s) / 5^s, an integer over 5^s, then has
      // the same integer part.
      int bits = 0;
      uint64_t d = 1;
      for (int i = 0; i < s; ++i) d *= 5;
      while ((d >> bits) != 0) ++bits;
      if (44 + bits > shift || b < s) return false;
    }
  }
  return true;
}
static_assert(ScalingIsExact());

// floor(a 10^-s 2^b) for the factor of s and its shift.
inline uint64_t ScaledDown(uint64_t a, const PowerOfFive& f, int shift) noexcept {
  const u128 low = numtext::MulWide(a, f.low);
  const u128 high = numtext::MulWide(a, f.high);
  return static_cast<uint64_t>((high + HighOf(low)) >> (shift - 64));
}

// Whether a 2^b is a multiple of 10^s: for s <= 0, a 5^-s 2^(b-s) is an
// integer when a has at least s - b trailing zero bits; for s > 0 (where
// b >= s), when 5^s divides a.
inline bool OnTheGrid(uint64_t a, int b, int s) noexcept {
  if (s <= 0) {
    const int zeros = s - b;
    return zeros <= 0 || (zeros < 64 && (a & ((uint64_t{1} << zeros) - 1)) == 0);
  }
  for (int i = 0; i < s; ++i, a /= 5) {
    if (a % 5 != 0) return false;
  }
  return true;
}

constexpr uint64_t kPowersOfTen[20] = {1,
                                       10,
                                       100,
                                       1000,
                                       10000,
                                       100000,
                                       1000000,
                                       10000000,
                                       100000000,
                                       1000000000,
                                       10000000000,
                                       100000000000,
                                       1000000000000,
                                       10000000000000,
                                       100000000000000,
                                       1000000000000000,
                                       10000000000000000,
                                       100000000000000000,
                                       1000000000000000000,
                                       10000000000000000000u};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Significant digits kept by the exact reader. A point halfway between two
// neighbouring Real6 values has fewer than 140 significant digits, so the
// digits after the first 400 matter only by being zero or not: they are
// replaced by one digit 1 when any of them is not zero.
constexpr int kKeptDigits = 400;

}  // namespace

Result<Real6> ParseExact(std::string_view text) noexcept {
  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  char digits[kKeptDigits + 1];
  int count = 0;        // significant digits kept
  bool sticky = false;  // a non-zero digit beyond those kept
  int64_t point = 0;    // decimal exponent of the digit after the last kept one
  bool mantissa = false;
  bool after_point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.' && !after_point) {
      after_point = mantissa = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    mantissa = true;
    if (count == 0 && c == '0') {
      if (after_point) --point;  // a leading zero after the point
      continue;
    }
    if (count < kKeptDigits) {
      digits[count++] = c;
      if (after_point) --point;
    } else {
      sticky |= c != '0';
      if (!after_point) ++point;
    }
  }
  if (!mantissa) return {kZero, Status::kBadNumber};

  int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i == n) return {kZero, Status::kBadNumber};
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Far beyond any exponent that can matter; saturating keeps it exact.
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1000000000);
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return {kZero, Status::kBadNumber};
  if (count == 0) return {kZero, Status::kOk};

  if (sticky) digits[count++] = '1';  // the room was kept for it
  if (sticky) --point;
  // value = D * 10^p with D the kept digits as an integer; the leading
  // digit stands at 10^lead.
  const int64_t p = point + exponent;
  const int64_t lead = p + count - 1;
  if (lead > 38) return {kZero, Status::kOverflow};  // at least 10^39
  if (lead < -40) return {kZero, Status::kOk};       // below 10^-40, far below the smallest

  Big d;
  for (int k = 0; k < count; ++k) d.MultiplyAdd(10, static_cast<uint32_t>(digits[k] - '0'));
  Big num;
  Big den;
  AsFraction(d, 0, static_cast<int>(p), num, den);

  // Scale by 2^-e so that the quotient has 42 or 43 bits: 41 are kept, the
  // last of them deciding the rounding (at or above half rounds up).
  const int e = num.BitLength() - den.BitLength() - 42;
  if (e < 0) {
    num.ShiftLeft(-e);
  } else {
    den.ShiftLeft(e);
  }
  uint64_t q = DivideSmallQuotient(num, den);
  const int length = 64 - __builtin_clzll(q);
  q >>= length - 41;
  uint64_t m = (q + 1) >> 1;
  int exponent_byte = e + length - 1 + Real6::kExponentBias;
  if (m == kTop << 1) {
    m = kTop;
    ++exponent_byte;
  }
  if (exponent_byte <= 0) return {kZero, Status::kOk};
  if (exponent_byte > 255) return {kZero, Status::kOverflow};
  return {Real6::FromParts(negative, static_cast<unsigned>(exponent_byte), m), Status::kOk};
}

size_t Shortest(Real6 x, char* out) noexcept {
  size_t length = 0;
  if (x.IsZero()) {
    out[length++] = '0';
    return length;
  }
  if (x.SignBit()) out[length++] = '-';

  // x = m 2^b in quarters of 2^b. The values that the exact reader rounds
  // to x are [low, high): halfway to each neighbour, the lower neighbour
  // lying a quarter unit away at the bottom of a binade; a value exactly
  // halfway below goes up to x, one halfway above goes to the next.
  const uint64_t m = x.Significand();
  const int b = x.Exponent() - Real6::kFractionBits - 2;
  const uint64_t low = 4 * m - (m == kTop ? 1 : 2);
  const uint64_t high = 4 * m + 2;

  // On the grid of 10^s, x lies in [10^16, 10^18), and the interval is
  // thousands of units wide: on it the interval is [first, last], and 2x
  // is `twice`, truncated (enough to round exactly to any coarser grid,
  // whose halfway points are grid points).
  const int s = DecadeOfPowerOfTwo(x.Exponent()) - 16;
  const PowerOfFive& f = kPowersOfFive[s - kLeastScale];
  const int shift = s - b - f.binary;
  uint64_t first = ScaledDown(low, f, shift);
  if (!OnTheGrid(low, b, s)) ++first;  // ceiling
  uint64_t last = ScaledDown(high, f, shift);
  if (OnTheGrid(high, b, s)) --last;  // high itself is excluded
  uint64_t twice = ScaledDown(8 * m, f, shift);

  // The fewest digits are those of the largest power of ten 10^j with a
  // multiple in [first, last] (one of 10^(j+1) is one of 10^j too, so j
  // goes up until there is none; 10^3 always has one); of those
  // multiples, the nearest to x, halves up. Each division by 10 of the
  // three bounds gives the bounds on the coarser grid.
  int zeros = 3;
  first = (first + 999) / 1000;
  last /= 1000;
  twice /= 1000;
  for (;;) {
    const uint64_t coarse_first = (first + 9) / 10;
    const uint64_t coarse_last = last / 10;
    if (coarse_first > coarse_last) break;
    first = coarse_first;
    last = coarse_last;
    twice /= 10;
    ++zeros;
  }
  const uint64_t c = std::clamp((twice + 1) / 2, first, last);

  // c has no trailing zero: c 10^zeros would then be a multiple of
  // 10^(zeros+1) in the interval. c 10^zeros lies within the interval's
  // width (below 2^-39 x) of x, in [10^16, 10^18): it has 16 to 19 digits.
  char text[20];
  int count = std::max(1, 16 - zeros);
  while (c >= kPowersOfTen[count]) ++count;
  uint64_t v = c;
  for (int j = count; j >= 2; j -= 2) {
    std::memcpy(text + j - 2, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (count % 2 != 0) text[0] = static_cast<char>('0' + v);
  const int point = s + zeros + count - 1;  // decimal exponent of the leading digit

  if (point >= -5 && point <= 14) {
    if (point < 0) {
      out[length++] = '0';
      out[length++] = '.';
      for (int z = 0; z < -point - 1; ++z) out[length++] = '0';
      for (int j = 0; j < count; ++j) out[length++] = text[j];
    } else {
      for (int j = 0; j <= point; ++j) out[length++] = j < count ? text[j] : '0';
      if (count > point + 1) {
        out[length++] = '.';
        for (int j = point + 1; j < count; ++j) out[length++] = text[j];
      }
    }
    return length;
  }
  out[length++] = text[0];
  if (count > 1) {
    out[length++] = '.';
    for (int j = 1; j < count; ++j) out[length++] = text[j];
  }
  out[length++] = 'E';
  out[length++] = point < 0 ? '-' : '+';
  const int magnitude = point < 0 ? -point : point;
  out[length++] = static_cast<char>('0' + magnitude / 10);
  out[length++] = static_cast<char>('0' + magnitude % 10);
  return length;
}

}  // namespace real6
