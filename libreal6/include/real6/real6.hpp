// real6: the six-byte real of old DOS-era programs, exact to the last bit.
//
// This is the library's C++ interface (the C interface is <real6/real6.h>).
// Every function is a pure function of its arguments: there is no global
// state, nothing to initialise, no allocation except where a std::string is
// returned (which may throw std::bad_alloc), and no function stops, exits
// or throws anything else. A failure is a value: a Status beside the result.
//
// The format. A Real6 is six bytes in storage order (the order in which
// they lie in memory and in a binary file):
//
//   byte 0     exponent byte E, bias 129; E = 0 means the value is zero
//   bytes 1-4  fraction bits 0 to 31 (byte 1 the least significant)
//   byte 5     bits 0-6: fraction bits 32 to 38; bit 7: the sign (1 = negative)
//
// For E != 0 the value is (-1)^sign * (1 + f / 2^39) * 2^(E - 129). There
// are no infinities, NaNs or denormal values. Magnitudes run from 2^-128
// (01 00 00 00 00 00) to (2 - 2^-39) * 2^126 (FF FF FF FF FF 7F), about
// 2.9e-39 to 1.7e38, with eleven to twelve significant decimal digits.
//
// Zero. Any value whose exponent byte is 0 is zero, whatever its other five
// bytes hold: every operation reads it as 0, and every result that is zero
// is six zero bytes (no negative zero is ever produced). The one exception
// is the arithmetic's own rule that an operation returning an operand
// unchanged returns its bytes unchanged (x + 0 is x's six bytes, the square
// root of a zero is that zero). So a zero read from a file with stray bytes
// converts to 0.0, to the text "0", and back to six zero bytes.
//
// Arithmetic rounds by the format's one rule: to nearest, a value exactly
// halfway between two neighbours going to the larger magnitude. A result
// below the smallest magnitude is zero and is not a failure.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "real6/version.h"

namespace real6 {

// Why an operation failed. The numbers in the comments are the failure
// codes that the old program stops with in the same case.
enum class Status : int {
  kOk = 0,
  kDivisionByZero = 1,    // a zero divisor (200)
  kOverflow = 2,          // a result beyond the largest magnitude (205)
  kInvalidOperation = 3,  // square root of a negative value, logarithm of
                          // a value <= 0, a NaN (207)
  kBadNumber = 4,         // text that is not a number of the reader's syntax,
                          // or out of its range (106)
};

// A short English description of the status ("overflow", ...), never null.
const char* StatusText(Status status) noexcept;
// The old program's failure code for the status (0 for kOk).
int ProgramCode(Status status) noexcept;

// A six-byte real: the bytes in storage order and their named parts.
// A plain value type of exactly six bytes; any six bytes are a valid value.
struct Real6 {
  std::array<std::uint8_t, 6> bytes{};  // storage order; all zero is 0

  static constexpr int kExponentBias = 129;
  static constexpr int kFractionBits = 39;

  // From six bytes in storage order.
  static constexpr Real6 FromBytes(const std::uint8_t (&b)[6]) noexcept {
    return Real6{{b[0], b[1], b[2], b[3], b[4], b[5]}};
  }
  // From the parts; only the low 8 bits of exponent_byte and the low 39
  // bits of fraction are used.
  static constexpr Real6 FromParts(bool negative, unsigned exponent_byte,
                                   std::uint64_t fraction) noexcept {
    return Real6{{static_cast<std::uint8_t>(exponent_byte), static_cast<std::uint8_t>(fraction),
                  static_cast<std::uint8_t>(fraction >> 8),
                  static_cast<std::uint8_t>(fraction >> 16),
                  static_cast<std::uint8_t>(fraction >> 24),
                  static_cast<std::uint8_t>(((fraction >> 32) & 0x7F) | (negative ? 0x80 : 0))}};
  }

  constexpr unsigned ExponentByte() const noexcept { return bytes[0]; }
  constexpr bool IsZero() const noexcept { return bytes[0] == 0; }
  // The sign bit as stored (a zero may carry it; it still reads as 0).
  constexpr bool SignBit() const noexcept { return (bytes[5] & 0x80) != 0; }
  // True for a non-zero value with the sign bit set.
  constexpr bool IsNegative() const noexcept { return !IsZero() && SignBit(); }
  // The 39 stored fraction bits.
  constexpr std::uint64_t Fraction() const noexcept {
    return std::uint64_t{bytes[1]} | std::uint64_t{bytes[2]} << 8 | std::uint64_t{bytes[3]} << 16 |
           std::uint64_t{bytes[4]} << 24 | std::uint64_t{bytes[5] & 0x7Fu} << 32;
  }
  // The 40-bit significand 2^39 + fraction of a non-zero value (0 for zero).
  constexpr std::uint64_t Significand() const noexcept {
    return IsZero() ? 0 : Fraction() | std::uint64_t{1} << kFractionBits;
  }
  // The power of two of the leading bit, E - 129, of a non-zero value.
  constexpr int Exponent() const noexcept { return static_cast<int>(bytes[0]) - kExponentBias; }

  // Identity of the six bytes; for numeric order and equality use Compare.
  friend constexpr bool operator==(const Real6&, const Real6&) = default;
};

inline constexpr Real6 kZero{};
inline constexpr Real6 kOne = Real6::FromParts(false, 129, 0);
inline constexpr Real6 kLargest = Real6::FromParts(false, 255, (std::uint64_t{1} << 39) - 1);
inline constexpr Real6 kSmallest = Real6::FromParts(false, 1, 0);

// A result and the status beside it. When status is not kOk, value is the
// type's zero (six zero bytes for a Real6).
template <class T>
struct Result {
  T value{};
  Status status = Status::kOk;
  constexpr bool ok() const noexcept { return status == Status::kOk; }
};

// Arithmetic, exactly as the old program computes it, to the last bit.
Result<Real6> Add(Real6 x, Real6 y) noexcept;       // kOverflow
Result<Real6> Subtract(Real6 x, Real6 y) noexcept;  // kOverflow
Result<Real6> Multiply(Real6 x, Real6 y) noexcept;  // kOverflow
Result<Real6> Square(Real6 x) noexcept;             // kOverflow
Result<Real6> Divide(Real6 x, Real6 y) noexcept;    // kDivisionByZero (also 0/0), kOverflow
Real6 Negate(Real6 x) noexcept;                     // a zero is returned unchanged
// Numeric order; all zeros are equivalent whatever their other bytes (the
// old program's comparison puts a zero with its sign bit set below 0).
std::weak_ordering Compare(Real6 x, Real6 y) noexcept;

// The standard functions, the old program's fixed sequences of rounded
// steps (not correctly rounded: they give the old program's digits).
Result<Real6> Sqrt(Real6 x) noexcept;  // kInvalidOperation for x < 0
Result<Real6> Ln(Real6 x) noexcept;    // kInvalidOperation for x <= 0
Result<Real6> Exp(Real6 x) noexcept;   // kOverflow for |x| > 88.029691931 (87 E2 C7 33 0F 30)

// Integers. Every 32-bit integer converts exactly.
Real6 FromInteger(std::int32_t n) noexcept;
// Towards zero, and to nearest with halves away from zero; kOverflow when
// the result does not fit in 32 bits.
Result<std::int32_t> Truncate(Real6 x) noexcept;
Result<std::int32_t> Round(Real6 x) noexcept;

// IEEE double. Every Real6 is exactly a double, so ToDouble is exact (a
// zero gives +0.0). FromDouble rounds to the nearest Real6 by the format's
// rule (halfway to the larger magnitude); kOverflow when that exceeds the
// largest magnitude or for an infinity, kInvalidOperation for a NaN; a
// value below the smallest magnitude (after rounding) gives zero, ok. Both
// work on the bits: no floating-point arithmetic is involved.
double ToDouble(Real6 x) noexcept;
Result<Real6> FromDouble(double d) noexcept;

// The old program's reader: one token by its rules (optional sign; digits
// with an optional point, "5." and ".5" and "." alone included; optional
// exponent E or e with an integer from -63 to 63, decimal or $ and hex
// digits), at most 64 bytes, valued by its own rounded steps, which are
// not exact. kBadNumber for anything else, for an empty text, and for the
// ranges the old program refuses. A value below the smallest gives zero.
Result<Real6> Parse(std::string_view text) noexcept;

// The exact reader: decimal text to the nearest Real6 by the format's
// rule (halfway to the larger magnitude). Syntax: optional sign, digits
// with an optional point as above, optional exponent E or e with an
// optional sign and decimal digits; any length. kBadNumber for other
// text, kOverflow when the rounded value exceeds the largest magnitude; a
// value below the smallest magnitude (after rounding) gives zero, ok.
Result<Real6> ParseExact(std::string_view text) noexcept;

// The old program's writer: the fixed form with that many decimals when
// decimals >= 0, else the scientific form with width - 6 significant
// digits (2 to 11), right-justified in width. Width 17 with decimals -1 is
// the form of the old program's data files (" 1.0000000000E+00").
std::string Format(Real6 x, int width, int decimals);
// The same into out, which must hold kFormatLimit bytes when width is at
// most 64 (or width bytes when it is more); returns the length. No
// terminating NUL is written.
inline constexpr std::size_t kFormatLimit = 64;
std::size_t Format(Real6 x, int width, int decimals, char* out) noexcept;

// The shortest decimal text that ParseExact reads back to the same six
// bytes (of several of that length, the nearest to x): "0", "-1.5",
// "0.1", "123456789012", "1.7014118346E+38". Positional for decimal
// exponents from -5 to 14, else d.dddE+nn. A zero of any bytes gives "0".
// At most kShortestLimit bytes.
inline constexpr std::size_t kShortestLimit = 32;
std::string Shortest(Real6 x);
std::size_t Shortest(Real6 x, char* out) noexcept;

// Bulk forms, for many values at once: compiled loops over the values,
// with no allocation and no call per value. The reals are fields of
// fixed-length records in memory: count fields of six bytes in storage
// order, field i at data + offset + i * stride. A stride of 6 takes reals
// that follow one another; a record's length takes the field at offset in
// every record. The buffers must hold what the arguments say and must not
// overlap each other.

// Every field to the double it is exactly, into out[0 .. count).
void ToDoubles(const void* data, std::size_t offset, std::size_t stride, std::size_t count,
               double* out) noexcept;
// values[0 .. count) to the nearest reals as FromDouble rounds them, into
// the fields (a stride of at least 6). A value that fails gives a zero
// field; statuses, unless null, gets the status of every value. Returns
// the index of the first value that failed, or count when none did.
std::size_t FromDoubles(const double* values, std::size_t count, void* data, std::size_t offset,
                        std::size_t stride, Status* statuses = nullptr) noexcept;

// The texts of the fields, one after another into buffer, each followed by
// the byte separator ('\n' gives lines, '\0' strings in a row). The C
// functions' contract of snprintf holds: the full length of all texts and
// separators is returned, and at most size - 1 bytes and a NUL are
// written (nothing when size is 0, and buffer may then be null), so a
// first call with size 0 tells how much to allocate. ends, unless null,
// gets for every text its end (the offset of its separator) in the full
// output. ShortestTexts gives the texts of Shortest (at most
// kShortestLimit - 1 bytes each), FormatTexts those of Format with its
// width and decimals.
std::size_t ShortestTexts(const void* data, std::size_t offset, std::size_t stride,
                          std::size_t count, char separator, char* buffer, std::size_t size,
                          std::size_t* ends = nullptr) noexcept;
std::size_t FormatTexts(const void* data, std::size_t offset, std::size_t stride, std::size_t count,
                        int width, int decimals, char separator, char* buffer, std::size_t size,
                        std::size_t* ends = nullptr) noexcept;

// count texts read into the fields (a stride of at least 6): text i is
// texts[ends[i - 1] .. ends[i]) (from 0 for the first), so ends must not
// decrease. ParseTexts reads as Parse, ParseExactTexts as ParseExact. A
// text that fails gives a zero field; statuses, unless null, gets every
// text's status. Returns the index of the first text that failed, or
// count when none did.
std::size_t ParseTexts(const char* texts, const std::size_t* ends, std::size_t count, void* data,
                       std::size_t offset, std::size_t stride, Status* statuses = nullptr) noexcept;
std::size_t ParseExactTexts(const char* texts, const std::size_t* ends, std::size_t count,
                            void* data, std::size_t offset, std::size_t stride,
                            Status* statuses = nullptr) noexcept;

// The library's version, "major.minor.patch".
const char* Version() noexcept;

}  // namespace real6
