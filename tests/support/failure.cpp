/*
 * Checks that a failing run ended with the right message and exit status, and that the failure is
 * a documented one. A call site becomes a hex address; that address goes into the expected message
 * and is also the key into a table read from packaging/diagnostics.tsv. Lookups share one copy of
 * that table.
 */
#include "tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace testsupport {
namespace {

// Upper case and zero padded, so 0x1A and 0x2F give "001A:002F". Lookups compare text, so the
// table must spell addresses the same way.
std::string AddressText(numtext::CallSite place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", place.module, place.place);
  return text;
}

// The codes column of each address in the table.
const std::map<std::string, std::string>& DocumentedCodes() {
  // Built on the first call and kept for the whole process; later changes to the file go
  // unnoticed.
  static const std::map<std::string, std::string> codes = [] {
    std::map<std::string, std::string> table;
    std::istringstream in(
        ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/packaging/diagnostics.tsv"));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string module, address, name, calls, code_list;
      std::getline(fields, module, '\t');
      std::getline(fields, address, '\t');
      std::getline(fields, name, '\t');
      std::getline(fields, calls, '\t');
      std::getline(fields, code_list, '\t');
      // Blank on both sides, so that each code can be found as " 5 ".
      std::string padded(1, ' ');
      // A list "5 15" becomes " 5 15 ", where " 5 " finds the first code and cannot match inside
      // 15.
      padded.append(code_list).push_back(' ');
      table[address] = padded;
    }
    return table;
  }();
  return codes;
}

}  // namespace

std::string FailureMessageFor(int code, numtext::CallSite place) {
  char text[40];
  // An exit status keeps eight bits, and so does the message: code 261 prints as 005.
  std::snprintf(text, sizeof text, "Runtime error %03d at %s.\r\n", code & 0xFF,
                AddressText(place).c_str());
  return text;
}

void ExpectFailureMessage(const std::string& message, int code, numtext::CallSite place) {
  EXPECT_EQ(message, FailureMessageFor(code, place));
  const auto row = DocumentedCodes().find(AddressText(place));
  if (row == DocumentedCodes().end()) {
    ADD_FAILURE() << AddressText(place) << " is not in the table of failure places";
  } else {
    const std::string wanted = ' ' + std::to_string(code) + ' ';
    EXPECT_NE(row->second.find(wanted), std::string::npos)
        << AddressText(place) << " is documented with the codes" << row->second << "only";
  }
}

bool DocumentedPlace(const std::string& address) {
  return DocumentedCodes().count(address) != 0;
}

bool DocumentedFailure(const std::string& address, int code) {
  const auto row = DocumentedCodes().find(address);
  return row != DocumentedCodes().end() &&
         row->second.find(' ' + std::to_string(code) + ' ') != std::string::npos;
}

void ExpectFailure(const ProcessResult& r, int code, numtext::CallSite place) {
  EXPECT_EQ(r.exit_code, code) << "signal " << r.term_signal << ", stdout: " << r.out;
  ExpectFailureMessage(r.out, code, place);
}

}  // namespace testsupport
