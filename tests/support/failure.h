// How a failing run of the program must end: the failure code as its exit
// status and the one-line failure message on standard output, naming the
// place that failed by the address the manual page documents for it.
#pragma once

#include <string>

#include "numtext/stop.h"
#include "tests/support/run_binary.h"

namespace testsupport {

// "Runtime error NNN at MMMM:PPPP." and CR LF for the code and the place.
std::string FailureMessageFor(int code, numtext::CallSite place);

// The message is the one for code and place, and the table of failure
// places (packaging/diagnostics.tsv) lists the place with that code.
void ExpectFailureMessage(const std::string& message, int code, numtext::CallSite place);

void ExpectFailure(const ProcessResult& r, int code, numtext::CallSite place);

// Whether the table of failure places lists the address ("MMMM:PPPP").
bool DocumentedPlace(const std::string& address);

// Whether the table lists the address with this code.
bool DocumentedFailure(const std::string& address, int code);

}  // namespace testsupport
