#include "tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace testsupport {

void ExpectFailureMessage(const std::string& message, int code) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n",
                code);
  EXPECT_TRUE(std::regex_match(message, std::regex(expected))) << "message: " << message;
}

void ExpectFailure(const ProcessResult& r, int code) {
  EXPECT_EQ(r.exit_code, code) << "signal " << r.term_signal << ", stdout: " << r.out;
  ExpectFailureMessage(r.out, code);
}

}  // namespace testsupport
