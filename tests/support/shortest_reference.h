// The shortest text as the library first computed it: every comparison of
// a decimal with the binary value made exactly on integers of a few
// thousand bits. Slow (microseconds a value) and plainly right; the tests
// hold the library's fast form to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "libreal6/src/big.h"
#include "real6/real6.hpp"

namespace shortest_reference {

using real6::Real6;

using real6_big::AsFraction;
using real6_big::Big;
using real6_big::DivideSmallQuotient;

inline constexpr uint64_t kTop = uint64_t{1} << 39;

inline size_t Shortest(Real6 x, char* out) noexcept {
  size_t length = 0;
  if (x.IsZero()) {
    out[length++] = '0';
    return length;
  }
  if (x.SignBit()) out[length++] = '-';

  // x = m 2^b. In quarters of 2^b, the values that the exact reader rounds
  // to x are [low, high): halfway to each neighbour, the lower neighbour
  // lying a quarter unit away at the bottom of a binade; a value exactly
  // halfway below goes up to x, one halfway above goes to the next.
  const uint64_t m = x.Significand();
  const int b = x.Exponent() - Real6::kFractionBits - 2;
  const Big low(4 * m - (m == kTop ? 1 : 2));
  const Big mid(4 * m);
  const Big high(4 * m + 2);

  // k: the decimal exponent of x's leading digit (10^k <= x < 10^(k+1)),
  // first estimated from the binary exponent (78913 / 2^18 is log10 2).
  int k = (x.Exponent() * 78913) >> 18;
  for (;;) {
    Big num;
    Big den;
    AsFraction(mid, b, -k, num, den);  // x / 10^k
    if (CompareBig(num, den) < 0) {
      --k;
      continue;
    }
    Big ten = den;
    ten.MultiplyAdd(10, 0);
    if (CompareBig(num, ten) >= 0) {
      ++k;
      continue;
    }
    break;
  }

  // Every candidate lies on the grid of 17-digit places, 10^s with
  // s = k - 16, where the interval is thousands of units wide: on it the
  // interval is [first, last], and 2x is `twice`, truncated (enough to
  // round exactly to any coarser grid, whose halfway points are grid
  // points). The fewest digits are those of the largest power of ten p
  // with a multiple in [first, last]; of those multiples, the nearest to
  // x, halves up.
  const int s = k - 16;
  Big num;
  Big den;
  AsFraction(low, b, -s, num, den);
  uint64_t first = DivideSmallQuotient(num, den);
  if (!num.IsZero()) ++first;  // ceiling
  AsFraction(high, b, -s, num, den);
  uint64_t last = DivideSmallQuotient(num, den);
  if (num.IsZero()) --last;  // high itself is excluded
  AsFraction(mid, b + 1, -s, num, den);
  const uint64_t twice = DivideSmallQuotient(num, den);
  uint64_t p = 100000000000000000;  // 10^17: the first digit one place up
  int zeros = 17;                   // of p
  while (last / p * p < first) {
    p /= 10;
    --zeros;
  }
  const uint64_t c = std::clamp((twice + p) / (2 * p), (first + p - 1) / p, last / p);

  // The digits of c without its trailing zeros.
  char text[24];
  int count = 0;
  for (uint64_t v = c; v != 0; v /= 10) text[count++] = static_cast<char>('0' + v % 10);
  std::reverse(text, text + count);
  const int point = s + zeros + count - 1;  // decimal exponent of the leading digit
  while (count > 1 && text[count - 1] == '0') --count;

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

}  // namespace shortest_reference
