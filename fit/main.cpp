// powerfit: fits y = a x^b to the twelve points of "IN.txt" and reports the
// table, the coefficients and the fit error on the screen.
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fit/console_plain.h"
#include "fit/console_terminal.h"
#include "fit/run.h"
#include "platform/signals.h"

namespace {

// The failure message goes to the process's standard output, so it follows
// redirection, not to the screen.
void WriteStandardOutput(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  platform::InstallRunSignals();
  std::unique_ptr<fit::ConsoleDevice> terminal = fit::OpenTerminalConsole();
  fit::PlainConsole plain;
  fit::RunResult result =
      fit::RunProgram(terminal ? *terminal : static_cast<fit::ConsoleDevice&>(plain));
  platform::RestoreRunSignals();
  WriteStandardOutput(result.message);
  return result.exit_code;
}
