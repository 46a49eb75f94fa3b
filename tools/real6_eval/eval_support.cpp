/*
 * Converts between the words of a command line and the values the handlers compute with. The Arg
 * functions throw EvalError on malformed text, which the main loop turns into an error line, so
 * handlers need no checks of their own. Reals are read and answered with byte 0 first, so an
 * answer can serve as the next argument.
 */
#include <string>

#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// -1 for a character that is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& out, uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0xF]);
}

}  // namespace

numtext::Real6 RealArg(std::string_view text) {
  if (text.size() != 2 * numtext::Real6Format::kBytes) {
    throw EvalError{"bad real, want 12 hex digits"};
  }
  uint64_t bits = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) throw EvalError{"bad hex in real"};
    // i counts digits, two to a byte, so 4 * i is the bit position of the byte: 010200000000 puts
    // 01 at bit 0 and 02 at bit 8, giving 0x0201.
    bits |= static_cast<uint64_t>(high << 4 | low) << (4 * i);
  }
  return numtext::Real6::FromBits(bits);
}

int64_t IntArg(std::string_view text, int64_t min, int64_t max) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // Catches both the empty text and a sign with no digits after it.
  if (i == text.size()) throw EvalError{"bad integer"};
  // Accumulated as a magnitude that saturates, so long digit strings are
  // reported as out of range rather than wrapping.
  constexpr uint64_t kCap = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw EvalError{"bad integer"};
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    // The largest unsaturated step is 922337203685477580 * 10 + 9, which is kCap + 1 and still
    // fits. Once above kCap the magnitude stays put, while later characters are still checked.
    if (magnitude <= kCap) magnitude = magnitude > kCap / 10 ? kCap + 1 : magnitude * 10 + digit;
  }
  // The negative side reaches one further, to 2^63 itself; negating in unsigned arithmetic avoids
  // signed overflow there.
  const bool fits = negative ? magnitude <= kCap : magnitude < kCap;
  const int64_t value = !fits      ? 0
                        : negative ? static_cast<int64_t>(0 - magnitude)
                                   : static_cast<int64_t>(magnitude);
  if (!fits || value < min || value > max) throw EvalError{"integer out of range"};
  return value;
}

std::string BytesArg(std::string_view text) {
  if (text == "-") return {};
  if (text.size() % 2 != 0) throw EvalError{"bad byte string, want hex pairs or -"};
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) throw EvalError{"bad hex in byte string"};
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

std::string RealAnswer(numtext::Real6 x) {
  std::string out;
  out.reserve(2 * numtext::Real6Format::kBytes);
  for (int i = 0; i < numtext::Real6Format::kBytes; ++i) AppendHexByte(out, x.Byte(i));
  return out;
}

std::string BytesAnswer(std::string_view bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) AppendHexByte(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace eval
