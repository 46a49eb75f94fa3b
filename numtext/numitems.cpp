// The item operations: numbers, characters and strings read from and
// written to a TextFile through the pure conversions.
#include "numtext/numforms.h"

#include <algorithm>

namespace numtext {
namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kEndOfText = 0x1A;

// Bytes 0x00 to 0x20 separate numbers, except the end-of-text mark.
constexpr bool IsSeparator(int byte) noexcept {
  return byte >= 0 && byte <= kBlank && byte != kEndOfText;
}

// Right-justifies an item's text: width - length blanks in front when the
// width is larger; a longer text is never cut.
void PutPadded(TextFile& file, std::span<const uint8_t> text, int width) {
  if (width > 0 && static_cast<size_t>(width) > text.size()) {
    PutBlanks(file, static_cast<size_t>(width) - text.size());
  }
  PutBytes(file, text);
}

void PutPadded(TextFile& file, const char* text, size_t length, int width) {
  PutPadded(file, {reinterpret_cast<const uint8_t*>(text), length}, width);
}

}  // namespace

size_t ScanToken(TextFile& file, std::span<uint8_t> token) {
  int byte = PeekByte(file);
  while (IsSeparator(byte)) {
    ConsumeByte(file);
    byte = PeekByte(file);
  }
  // The byte that ends the token stays unread; at the limit the next byte
  // is not even looked at.
  size_t length = 0;
  while (byte > kBlank) {
    token[length++] = static_cast<uint8_t>(byte);
    ConsumeByte(file);
    if (length == token.size()) break;
    byte = PeekByte(file);
  }
  return length;
}

Real6 ReadReal(TextFile& file) {
  if (!BeginGet(file)) return kRealZero;
  uint8_t token[kRealTokenLimit];
  const size_t length = ScanToken(file, token);
  if (length == 0) return kRealZero;
  const ParsedReal r = ParseReal({token, length});
  if (!r.ok) {
    // A failed buffer load during the scan is the first failure and stays.
    if (IoResult == 0) IoResult = kInvalidNumericFormat;
    return kRealZero;
  }
  return r.value;
}

int32_t ReadInteger(TextFile& file) {
  if (!BeginGet(file)) return 0;
  uint8_t token[kIntegerTokenLimit];
  const size_t length = ScanToken(file, token);
  if (length == 0) return 0;
  const ParsedInteger r = ParseInteger({token, length});
  if (!r.ok) {
    if (IoResult == 0) IoResult = kInvalidNumericFormat;
    return 0;
  }
  return r.value;
}

void WriteReal(TextFile& file, Real6 x, int16_t width, int16_t decimals) {
  if (!BeginPut(file)) return;
  // Negative decimals: scientific form with width - 6 significant digits,
  // at least 2.
  const int code = decimals >= 0 ? decimals : std::min(6 - int{width}, -2);
  char text[kRealTextLimit];
  const size_t length = FormatReal(x, code, text);
  PutPadded(file, text, length, width);
}

void WriteInteger(TextFile& file, int32_t value, int16_t width) {
  if (!BeginPut(file)) return;
  char text[11];
  const size_t length = FormatInteger(value, text);
  PutPadded(file, text, length, width);
}

void WriteChar(TextFile& file, uint8_t c, int16_t width) {
  if (!BeginPut(file)) return;
  PutPadded(file, {&c, 1}, width);
}

void WriteString(TextFile& file, std::string_view s, int16_t width) {
  if (!BeginPut(file)) return;
  const size_t length = std::min(s.size(), kMaxStringLength);
  PutPadded(file, s.data(), length, width);
}

}  // namespace numtext
