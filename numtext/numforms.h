// Number text forms: reals and integers read from blank-separated tokens and
// written right-justified in a field width, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "numtext/real6.h"
#include "numtext/textfile.h"

namespace numtext {

inline constexpr size_t kRealTokenLimit = 64;
inline constexpr size_t kIntegerTokenLimit = 32;
inline constexpr size_t kRealTextLimit = 64;
// A string item holds at most this many bytes; the rest is not written.
inline constexpr size_t kMaxStringLength = 255;

// Item operations on a TextFile. They do nothing while IoResult is non-zero
// and leave their failure codes there.
Real6 ReadReal(TextFile& file);
int32_t ReadInteger(TextFile& file);
void WriteReal(TextFile& file, Real6 x, int16_t width, int16_t decimals);
void WriteInteger(TextFile& file, int32_t value, int16_t width);
void WriteChar(TextFile& file, uint8_t c, int16_t width);
void WriteString(TextFile& file, std::string_view s, int16_t width);

// Skips blanks and collects one token of at most token.size() bytes into
// token; returns its
// length (0 at the end of the file or in front of 0x1A). The caller has
// checked the file with BeginGet.
size_t ScanToken(TextFile& file, std::span<uint8_t> token);

// Pure conversions.
struct ParsedReal {
  Real6 value;
  bool ok = false;
};
ParsedReal ParseReal(std::span<const uint8_t> token) noexcept;

struct ParsedInteger {
  int32_t value = 0;
  bool ok = false;
};
ParsedInteger ParseInteger(std::span<const uint8_t> token) noexcept;

// Writes the text of x for the given code (fixed form with code decimals when
// code >= 0, scientific form with -code significant digits otherwise) into
// out and returns its length, at most kRealTextLimit.
size_t FormatReal(Real6 x, int code, char* out) noexcept;
// At most 11 bytes.
size_t FormatInteger(int32_t value, char* out) noexcept;

// x = d0.d1...d11 x 10^k, the digits truncated.
struct DecimalExpansion {
  uint8_t digit[12];
  int k;
};
DecimalExpansion DecimalDigits(Real6 v) noexcept;

// Both report failure (out of range, overflow) by returning false.
bool ScaleByPowerOfTen(Real6& v, int n) noexcept;
bool MultiplyByTen(Real6& v) noexcept;

// Entry j is 10^(4j) rounded to the nearest Real6.
extern const Real6 PowerOfTenTable[10];

}  // namespace numtext
