// powerfit: fits y = a x^b to the twelve points of "IN.txt" and reports the
// table, the coefficients and the fit error on the screen.
#include <unistd.h>

#include <memory>

#include "fit/console_plain.h"
#include "fit/console_terminal.h"
#include "fit/run.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"

int main() {
  platform::InstallRunSignals();
  std::unique_ptr<fit::ConsoleDevice> terminal = fit::OpenTerminalConsole();
  fit::PlainConsole plain;
  fit::RunResult result =
      fit::RunProgram(terminal ? *terminal : static_cast<fit::ConsoleDevice&>(plain));
  platform::CloseTerminal();
  // The failure message goes to the process's standard output, so it
  // follows redirection, not to the screen. A broken pipe or an oversized
  // file there stays a failed write: the exit status is the code.
  platform::WriteAllOrDrop(STDOUT_FILENO, result.message.data(), result.message.size());
  platform::RestoreRunSignals();
  return result.exit_code;
}
