// Real6 values in test output: their six bytes in storage order, as hex.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "numtext/real6.h"

namespace testsupport {

inline std::string Hex(numtext::Real6 x, bool lower = false) {
  char text[13];
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, lower ? "%02x" : "%02X", x.Byte(i));
  return text;
}

}  // namespace testsupport

namespace numtext {

// Lets GoogleTest print a failing value as its bytes.
inline void PrintTo(Real6 x, std::ostream* os) {
  *os << testsupport::Hex(x);
}

}  // namespace numtext
