// Unsigned integers of a few thousand bits, enough to hold any six-byte
// real or decimal text of it as an exact fraction. Slow and plain: the exact
// reader and the tests' reference of the shortest text compare with them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace real6_big {
namespace {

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

}  // namespace
}  // namespace real6_big
