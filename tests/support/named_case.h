// Cases of parameterised tests that carry their own name: it names the test
// and is what GoogleTest prints for the case, instead of its raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace testsupport {

// A case type derives from this and puts its name first in its initialiser;
// the constructor is implicit so that the name stands there on its own.
struct NamedCase {
  constexpr NamedCase(const char* case_name) : name(case_name) {}  // NOLINT
  const char* name;
};

inline std::ostream& operator<<(std::ostream& os, const NamedCase& c) {
  return os << c.name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace testsupport
