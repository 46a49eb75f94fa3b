// Runs a built program as a child in a new session, so it never has a
// controlling terminal, and collects what it writes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;   // -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  std::string out;      // standard output
  std::string err;      // standard error (the screen without a terminal)
};

struct RunOptions {
  std::string dir = ".";     // working directory
  std::string input;         // bytes fed to standard input
  bool close_stdin = false;  // start with descriptor 0 closed
  int timeout_seconds = 60;  // killed after this
};

ProcessResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

}  // namespace testsupport
