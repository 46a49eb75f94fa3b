// The run sequence: the program's one straight pass, and its ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fit/console.h"
#include "numtext/stop.h"

namespace fit {

struct RunResult {
  int exit_code = 0;
  std::string message;  // the failure message for standard output, or empty
};

// Called before each stage with the stage's name (tests use it to set break
// pending at a chosen point).
using StageHook = std::function<void(std::string_view stage)>;

// Sets every module's state back to zero, as at program start.
void ResetModuleState();

// Runs the program once on the given console: clears the screen, runs the
// stages in their fixed order, waits for Enter. Any stop ends the run: the
// screen's text is shown, the device is ended, and the exit code (and the
// failure message, for a failed check) is returned.
RunResult RunProgram(ConsoleDevice& device, const StageHook& before_stage = {});

// "Runtime error NNN at MMMM:PPPP." and CR LF.
std::string FailureMessage(uint16_t code, uint16_t module, uint16_t place);

// How a run that a stop ended finishes, in fixed storage: the process may
// have no memory left.
struct StoppedRun {
  int exit_code = 0;
  char message[40] = {};  // the failure message, or empty
  size_t message_length = 0;
};

// What RunProgram does after a stop: the screen's text is shown, the device
// ended and the directory lock given up; returns the exit code and message.
// For a handler set with numtext::SetStopHandler.
StoppedRun EndStoppedRun(const numtext::RunStop& stop);

}  // namespace fit
