// The console on a real terminal: /dev/tty in raw mode, drawn from the
// console's own model of the screen.
#pragma once

#include <memory>

#include "fit/console.h"

namespace fit {

// The terminal device when the process has a controlling terminal (opening
// /dev/tty works), otherwise null. A terminal that cannot be driven gets the
// plain console on it; platform::CloseTerminal closes it after the run.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole();

}  // namespace fit
