// The library's interface on arbitrary input: the first six bytes as a real
// go through every function, which must return a value (the core's stop, an
// exception here, would end the fuzzer) and round-trip exactly through
// double and through its shortest text; the whole input as text goes
// through both readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "real6/real6.hpp"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 6) {
    real6::Real6 x;
    std::memcpy(x.bytes.data(), data, 6);
    const real6::Real6 canonical = x.IsZero() ? real6::kZero : x;
    Require(real6::FromDouble(real6::ToDouble(x)).value == canonical);
    Require(real6::ParseExact(real6::Shortest(x)).value == canonical);
    real6::Sqrt(x);
    real6::Ln(x);
    real6::Exp(x);
    real6::Truncate(x);
    real6::Round(x);
    char text[real6::kFormatLimit];
    for (int width : {0, 8, 17, 30}) {
      for (int decimals : {-1, 0, 3, 11, 20}) real6::Format(x, width, decimals, text);
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto exact = real6::ParseExact(text);
  if (exact.ok()) Require(real6::ParseExact(real6::Shortest(exact.value)).value == exact.value);
  real6::Parse(text);
  return 0;
}
