// How a failing run of the program must end: the failure code as its exit
// status and the one-line failure message on standard output.
#pragma once

#include <string>

#include "tests/support/run_binary.h"

namespace testsupport {

// The message is "Runtime error NNN at MMMM:PPPP." and CR LF, NNN the code.
void ExpectFailureMessage(const std::string& message, int code);

void ExpectFailure(const ProcessResult& r, int code);

}  // namespace testsupport
