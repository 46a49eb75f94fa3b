// Real6: the six-byte software real and its arithmetic.
//
// Every operation uses integer steps only and rounds by the format's own
// fixed rules, so each result is determined to the last bit.
#pragma once

#include <cstdint>

#include "numtext/stop.h"

namespace numtext {

// The format as named data.
struct Real6Format {
  static constexpr int kBytes = 6;
  static constexpr int kExponentBias = 129;     // exponent byte of 1.0
  static constexpr int kMaxExponentByte = 255;  // 0 is reserved for zero
  static constexpr int kFractionBits = 39;      // stored below the implicit 1
  static constexpr int kSignificandBits = 40;   // with the implicit 1
  static constexpr int kGuardBits = 8;          // below the significand in a working value
  static constexpr int kWorkingBits = 48;       // significand and guard byte
  static constexpr int kSignBit = 47;           // of the 48-bit storage word

  static constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
  static constexpr uint64_t kHiddenBit = uint64_t{1} << kFractionBits;
  static constexpr uint64_t kWorkingTop = uint64_t{1} << (kWorkingBits - 1);  // bit 47
  static constexpr uint64_t kWorkingLimit = uint64_t{1} << kWorkingBits;      // 2^48
  static constexpr uint64_t kHalfUnit = uint64_t{1} << (kGuardBits - 1);      // 128
};

// The six bytes in storage order, held in the low 48 bits of one word:
// byte 0 (bits 0-7) is the biased exponent, bytes 1-5 (bits 8-46) the
// fraction, bit 47 the sign. The bytes of a zero other than the exponent
// byte are kept as they are, because operations that return an operand
// unchanged must return them.
class Real6 {
 public:
  constexpr Real6() = default;

  static constexpr Real6 FromBits(uint64_t bits) noexcept {
    Real6 r;
    r.bits_ = bits & ((uint64_t{1} << 48) - 1);
    return r;
  }
  static constexpr Real6 FromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                   uint8_t b5) noexcept {
    return FromBits(uint64_t{b0} | uint64_t{b1} << 8 | uint64_t{b2} << 16 | uint64_t{b3} << 24 |
                    uint64_t{b4} << 32 | uint64_t{b5} << 40);
  }
  // Built from its parts; significand has its top bit (bit 39) set.
  static constexpr Real6 Pack(bool negative, unsigned exponent_byte,
                              uint64_t significand) noexcept {
    return FromBits(uint64_t{exponent_byte & 0xFFu} |
                    (significand & Real6Format::kFractionMask) << 8 |
                    (negative ? uint64_t{1} << Real6Format::kSignBit : 0));
  }

  constexpr uint64_t Bits() const noexcept { return bits_; }
  constexpr uint8_t Byte(int i) const noexcept { return static_cast<uint8_t>(bits_ >> (8 * i)); }
  constexpr unsigned ExponentByte() const noexcept { return static_cast<unsigned>(bits_ & 0xFF); }
  constexpr bool IsZero() const noexcept { return ExponentByte() == 0; }
  constexpr bool SignBit() const noexcept { return (bits_ >> Real6Format::kSignBit) & 1; }
  constexpr uint64_t Fraction() const noexcept { return (bits_ >> 8) & Real6Format::kFractionMask; }
  // The 40-bit significand with its implicit leading 1.
  constexpr uint64_t Significand() const noexcept { return Fraction() | Real6Format::kHiddenBit; }
  // The same bytes with another exponent byte (exact scaling by a power of two).
  constexpr Real6 WithExponentByte(unsigned e) const noexcept {
    return FromBits((bits_ & ~uint64_t{0xFF}) | (e & 0xFF));
  }
  constexpr Real6 WithSignBit(bool negative) const noexcept {
    constexpr uint64_t kSign = uint64_t{1} << Real6Format::kSignBit;
    return FromBits(negative ? bits_ | kSign : bits_ & ~kSign);
  }

  // Identity of the six bytes, not numeric equality (see RealCompare).
  friend constexpr bool operator==(Real6, Real6) = default;

 private:
  uint64_t bits_ = 0;
};

inline constexpr Real6 kRealZero{};
inline constexpr Real6 kRealOne = Real6::FromBytes(0x81, 0, 0, 0, 0, 0);
inline constexpr Real6 kRealMinusOne = Real6::FromBytes(0x81, 0, 0, 0, 0, 0x80);

// Result of a core operation: with overflow set the value has no meaning.
struct CoreResult {
  Real6 value;
  bool overflow = false;
};

// The operations are defined inline in real6_inline.h.
inline CoreResult RealAddCore(Real6 x, Real6 y) noexcept;
inline CoreResult RealSubtractCore(Real6 x, Real6 y) noexcept;
constexpr CoreResult RealMultiplyCore(Real6 x, Real6 y) noexcept;
inline CoreResult RealDivideCore(Real6 x, Real6 y) noexcept;  // y must be non-zero

// Stopping forms: 205 on overflow, 200 for a zero divisor, reported at the
// caller's place.
inline Real6 RealAdd(Real6 x, Real6 y, CallSite where = kUnnamedPlace);
inline Real6 RealSubtract(Real6 x, Real6 y, CallSite where = kUnnamedPlace);
inline Real6 RealMultiply(Real6 x, Real6 y, CallSite where = kUnnamedPlace);
inline Real6 RealSquare(Real6 x, CallSite where = kUnnamedPlace);
inline Real6 RealDivide(Real6 x, Real6 y, CallSite where = kUnnamedPlace);

enum class Ordering : int8_t { kLess = -1, kEqual = 0, kGreater = 1 };
inline Ordering RealCompare(Real6 x, Real6 y) noexcept;

inline Real6 RealNegate(Real6 x) noexcept;
constexpr Real6 RealFromInteger(int32_t n) noexcept;

using platform::kDivisionByZero;
using platform::kFloatOverflow;
using platform::kInvalidFloatOperation;

}  // namespace numtext

// The unpacked steps first: the operations are made of them.
#include "numtext/steps.h"

#include "numtext/real6_inline.h"
