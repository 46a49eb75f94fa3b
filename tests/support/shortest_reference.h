// The shortest text as the library first computed it: every comparison of
// a decimal with the binary value made exactly on integers of a few
// thousand bits. Slow (microseconds a value) and plainly right; the tests
// hold the library's fast form to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "real6/real6.hpp"

namespace shortest_reference {

using real6::Real6;

// An unsigned integer of at most kLimbs 32-bit limbs, least significant
// first. The callers' bounds keep every value far below the capacity.
class Big {
 public:
  static constexpr int kLimbs = 128;

  explicit Big(uint64_t v = 0) noexcept {
    limb_[0] = static_cast<uint32_t>(v);
    limb_[1] = static_cast<uint32_t>(v >> 32);
    size_ = 2;
    Trim();
  }

  bool IsZero() const noexcept { return size_ == 0; }

  int BitLength() const noexcept {
    if (size_ == 0) return 0;
    return (size_ - 1) * 32 + (32 - __builtin_clz(limb_[size_ - 1]));
  }

  void MultiplyAdd(uint32_t factor, uint32_t addend) noexcept {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      const uint64_t t = uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0 && size_ < kLimbs) limb_[size_++] = static_cast<uint32_t>(carry);
  }

  void MultiplyByPowerOfTen(int n) noexcept {
    for (; n >= 9; n -= 9) MultiplyAdd(1000000000u, 0);
    static constexpr uint32_t kSmall[9] = {1,      10,      100,      1000,     10000,
                                           100000, 1000000, 10000000, 100000000};
    if (n > 0) MultiplyAdd(kSmall[n], 0);
  }

  void ShiftLeft(int bits) noexcept {
    if (size_ == 0 || bits <= 0) return;
    const int words = bits / 32;
    const int rest = bits % 32;
    int top = std::min(size_ + words + 1, kLimbs);
    for (int i = top - 1; i >= 0; --i) {
      const int from = i - words;
      uint64_t v = 0;
      if (from >= 0 && from < size_) v = uint64_t{limb_[from]} << rest;
      if (rest != 0 && from - 1 >= 0 && from - 1 < size_) v |= limb_[from - 1] >> (32 - rest);
      limb_[i] = static_cast<uint32_t>(v);
    }
    size_ = top;
    Trim();
  }

  void ShiftRightOne() noexcept {
    for (int i = 0; i < size_; ++i) {
      limb_[i] = limb_[i] >> 1 | (i + 1 < size_ ? limb_[i + 1] << 31 : 0);
    }
    Trim();
  }

  friend int CompareBig(const Big& a, const Big& b) noexcept {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    }
    return 0;
  }

  // *this -= b, for b <= *this.
  void Subtract(const Big& b) noexcept {
    int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      int64_t t = int64_t{limb_[i]} - (i < b.size_ ? int64_t{b.limb_[i]} : 0) - borrow;
      borrow = t < 0;
      limb_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    Trim();
  }

 private:
  void Trim() noexcept {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  uint32_t limb_[kLimbs] = {};
  int size_ = 0;
};

// floor(a / b) for a quotient below 2^64; a becomes the remainder.
inline uint64_t DivideSmallQuotient(Big& a, const Big& b) noexcept {
  int shift = a.BitLength() - b.BitLength();
  if (shift < 0) return 0;
  Big d = b;
  d.ShiftLeft(shift);
  uint64_t q = 0;
  for (; shift >= 0; --shift) {
    q <<= 1;
    if (CompareBig(a, d) >= 0) {
      a.Subtract(d);
      q |= 1;
    }
    d.ShiftRightOne();
  }
  return q;
}

// v * 2^binary * 10^decimal as a fraction num / den of integers.
inline void AsFraction(const Big& v, int binary, int decimal, Big& num, Big& den) noexcept {
  num = v;
  den = Big(1);
  if (decimal >= 0) {
    num.MultiplyByPowerOfTen(decimal);
  } else {
    den.MultiplyByPowerOfTen(-decimal);
  }
  if (binary >= 0) {
    num.ShiftLeft(binary);
  } else {
    den.ShiftLeft(-binary);
  }
}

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
