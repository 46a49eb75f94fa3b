// powerfit: fits y = a x^b to the twelve points of "IN.txt" and reports the
// table, the coefficients and the fit error on the screen.
#include <unistd.h>

#include <memory>

#include "fit/console_plain.h"
#include "fit/console_terminal.h"
#include "fit/places.h"
#include "fit/run.h"
#include "numtext/stop.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// The failure message goes to the process's standard output, so it follows
// redirection, not to the screen; it waits for a stream that takes no more
// for now. A broken pipe or an oversized file there stays a failed write:
// the exit status is the code.
[[noreturn]] void EndProcess(const fit::StoppedRun& stopped) {
  platform::CloseTerminal();
  if (stopped.message_length > 0) {
    platform::WriteMessage(STDOUT_FILENO, stopped.message, stopped.message_length);
  }
  platform::RestoreRunSignals();
  _exit(stopped.exit_code);
}

// A stop ends the process from where it happened, without unwinding.
void EndAtStop(const numtext::RunStop& stop) {
  EndProcess(fit::EndStoppedRun(stop));
}

}  // namespace

int main() {
  numtext::SetStopHandler(EndAtStop);
  if (const uint16_t code = platform::InstallRunSignals()) {
    // A closed standard descriptor could not be filled: the run ends before
    // any data file could take its place.
    numtext::ErrorStop(code, fit::places::kStandardDescriptors);
  }
  std::unique_ptr<fit::ConsoleDevice> terminal = fit::OpenTerminalConsole();
  fit::PlainConsole plain;
  const fit::RunResult result =
      fit::RunProgram(terminal ? *terminal : static_cast<fit::ConsoleDevice&>(plain));
  platform::CloseTerminal();
  platform::RestoreRunSignals();
  return result.exit_code;
}
