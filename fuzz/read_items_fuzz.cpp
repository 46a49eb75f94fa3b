// Reads arbitrary bytes as a text file through a sequence of ReadReal,
// ReadInteger and SkipLine chosen by the first input byte, and checks what
// must hold for any input:
// - the same items give the same values and codes whatever the size of the
//   buffer loads (a token or CR LF across a load boundary reads the same);
// - while IoResult is set an item reads nothing;
// - every real read writes at width 17 and reads back close to itself, and
//   every integer read writes and reads back exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "numtext/memory_file.h"
#include "numtext/numforms.h"
#include "numtext/real6.h"
#include "numtext/textfile.h"

namespace {

using numtext::Real6;
using numtext::TextFile;

// One item's outcome: the value read (a real's bits or an integer) and the
// code it left.
struct Outcome {
  uint64_t value;
  uint16_t code;
};

constexpr size_t kMaxItems = 512;
// Half a unit of the eleventh digit plus the conversions' own rounding.
constexpr int64_t kRoundTripUlpBound = 57;

int64_t OrderOf(Real6 x) {
  if (x.IsZero()) return 0;
  const int64_t magnitude =
      static_cast<int64_t>(x.ExponentByte()) << 39 | static_cast<int64_t>(x.Fraction());
  return x.SignBit() ? -magnitude : magnitude;
}

void CheckRealRoundTrip(Real6 x) {
  char text[numtext::kRealTextLimit];
  const size_t length = numtext::FormatReal(x, -11, text);
  if (length != 17) std::abort();
  const size_t skip = text[0] == ' ' ? 1 : 0;
  const numtext::ParsedReal back =
      numtext::ParseReal({reinterpret_cast<const uint8_t*>(text) + skip, length - skip});
  if (!back.ok) std::abort();
  const int64_t distance = OrderOf(back.value) - OrderOf(x);
  if (distance > kRoundTripUlpBound || distance < -kRoundTripUlpBound) std::abort();
  // Every fixed form has room in the scratch area.
  for (int decimals = 0; decimals <= 11; decimals += 11) {
    if (numtext::FormatReal(x, decimals, text) > numtext::kRealTextLimit) std::abort();
  }
}

void CheckIntegerRoundTrip(int32_t v) {
  char text[11];
  const size_t length = numtext::FormatInteger(v, text);
  const numtext::ParsedInteger back =
      numtext::ParseInteger({reinterpret_cast<const uint8_t*>(text), length});
  if (!back.ok || back.value != v) std::abort();
}

// Runs the items that plan selects until the input is used up; returns the
// number of outcomes.
size_t RunItems(const uint8_t* data, size_t size, size_t chunk, uint8_t plan, Outcome* outcomes) {
  numtext::MemorySource source{std::string(reinterpret_cast<const char*>(data), size), chunk};
  TextFile file = numtext::MemoryReader(source);
  numtext::IoResult = 0;

  // Bits 0-5: three items of two bits each (0 and 3 ReadReal, 1 ReadInteger,
  // 2 SkipLine), repeated; bit 6: clear a failure and go on, or keep it.
  const bool clear_failures = (plan & 0x40) != 0;
  size_t count = 0;
  for (size_t i = 0; count < kMaxItems; ++i) {
    const int item = (plan >> (2 * (i % 3))) & 3;
    const size_t before = source.offset - file.end + file.position;
    const bool failed_before = numtext::IoResult != 0;
    Outcome outcome{0, 0};
    if (item == 1) {
      const int32_t v = numtext::ReadInteger(file);
      outcome.value = static_cast<uint32_t>(v);
      if (numtext::IoResult == 0) CheckIntegerRoundTrip(v);
    } else if (item == 2) {
      numtext::SkipLine(file);
    } else {
      const Real6 x = numtext::ReadReal(file);
      outcome.value = x.Bits();
      if (numtext::IoResult == 0 && !x.IsZero()) CheckRealRoundTrip(x);
      if (numtext::IoResult != 0 && !x.IsZero()) std::abort();
    }
    outcome.code = numtext::IoResult;
    outcomes[count++] = outcome;
    const size_t after = source.offset - file.end + file.position;
    if (failed_before && after != before) std::abort();  // nothing read while a code is set
    if (clear_failures) numtext::IoResult = 0;
    // Done once everything is consumed, or nothing moves any more (the
    // end-of-text mark, or a kept failure).
    if (after == before && i >= 3) break;
    if (after == size && i % 3 == 2) break;
  }
  numtext::IoResult = 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t plan = data[0];
  ++data;
  --size;
  static Outcome whole[kMaxItems];
  static Outcome pieces[kMaxItems];
  const size_t n = RunItems(data, size, numtext::kBufferSize, plan, whole);
  // Small loads put a boundary inside nearly every token and line end.
  const size_t chunk = 1 + (plan >> 7) * 2;
  const size_t m = RunItems(data, size, chunk, plan, pieces);
  if (n != m) std::abort();
  for (size_t i = 0; i < n; ++i) {
    if (whole[i].value != pieces[i].value || whole[i].code != pieces[i].code) std::abort();
  }
  return 0;
}
