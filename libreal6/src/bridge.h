// Inside the library, outside its interface (the shared library exports
// only the real6 namespace). Between the public value type and the core's: the same six bytes, put
// together and taken apart by shifts, so no host byte order is assumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numtext/real6.h"
#include "real6/real6.hpp"

namespace real6_impl {

using real6::Real6;

inline numtext::Real6 ToCore(const Real6& x) noexcept {
  const auto& b = x.bytes;
  return numtext::Real6::FromBytes(b[0], b[1], b[2], b[3], b[4], b[5]);
}

inline Real6 ToPublic(numtext::Real6 x) noexcept {
  return Real6{{x.Byte(0), x.Byte(1), x.Byte(2), x.Byte(3), x.Byte(4), x.Byte(5)}};
}

// The double that the six bytes at p are exactly (+0.0 for any zero): the
// same leading 1, 13 more fraction bits, the exponent rebiased from 129 to
// 1023. Without a branch, for the bulk loops.
inline double DoubleOf(const std::uint8_t* p) noexcept {
  const std::uint64_t low = std::uint64_t{p[1]} | std::uint64_t{p[2]} << 8 |
                            std::uint64_t{p[3]} << 16 | std::uint64_t{p[4]} << 24 |
                            std::uint64_t{p[5]} << 32;
  const std::uint64_t bits = (low >> 39) << 63 | (std::uint64_t{p[0]} + 1023 - 129) << 52 |
                             (low & ((std::uint64_t{1} << 39) - 1)) << 13;
  const std::uint64_t kept = p[0] == 0 ? 0 : bits;
  double d;
  std::memcpy(&d, &kept, sizeof d);
  return d;
}

// The text of Format without its padding (at most 64 bytes) and the number
// of blanks that go in front of it.
size_t FormatBody(Real6 x, int width, int decimals, char* text, size_t& pad) noexcept;

}  // namespace real6_impl
