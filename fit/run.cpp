#include "fit/run.h"

#include <cstdio>

#include "fit/directory_lock.h"
#include "fit/driver.h"
#include "fit/places.h"
#include "numtext/stop.h"
#include "numtext/textfile.h"
#include "solver/solver.h"

namespace fit {
namespace {

struct Stage {
  std::string_view name;
  void (*run)();
  bool lock_before;  // the directory is locked before the stage
};

// The stages, each run once, in this order. The directory is locked before
// "OUT.txt" is written; ReadCoefficients gives the lock up as soon as it has
// closed "WORK.txt", before its screen lines.
constexpr Stage kStages[] = {
    {"ReadMeasurements", ReadMeasurements, false},
    {"BuildNormalSystem", BuildNormalSystem, true},
    {"ReadSystem", solver::ReadSystem, false},
    {"Eliminate", solver::Eliminate, false},
    {"BackSubstitute", solver::BackSubstitute, false},
    {"WriteSolution", solver::WriteSolution, false},
    {"ReadCoefficients", ReadCoefficients, false},
    {"ReportFitError", ReportFitError, false},
};

// The message for a code at a failure address, in fixed storage.
StoppedRun StoppedAt(uint16_t code, numtext::FailureAddress where) {
  StoppedRun stopped;
  stopped.exit_code = code & 0xFF;
  const int length =
      std::snprintf(stopped.message, sizeof stopped.message, "Runtime error %03u at %04X:%04X.\r\n",
                    code & 0xFFu, where.module, where.place);
  stopped.message_length = length > 0 ? static_cast<size_t>(length) : 0;
  return stopped;
}

}  // namespace

void ResetModuleState() {
  GiveUpDirectoryLock();
  ResetDriverState();
  solver::ResetState();
  numtext::IoResult = 0;
}

std::string FailureMessage(uint16_t code, uint16_t module, uint16_t place) {
  const StoppedRun stopped = StoppedAt(code, {module, place});
  return std::string(stopped.message, stopped.message_length);
}

StoppedRun EndStoppedRun(const numtext::RunStop& stop) {
  // Data files are left as they are: text still buffered for them is lost.
  StoppedRun stopped;
  if (stop.kind == numtext::StopKind::kFailure) {
    stopped = StoppedAt(stop.code, stop.where);
  } else {
    stopped.exit_code = stop.code & 0xFF;
  }
  // A break that the file layer found for the console ends as the console
  // ends one.
  if (stop.kind == numtext::StopKind::kPendingBreak) ShowBreak();
  GiveUpDirectoryLock();
  CloseConsole();
  return stopped;
}

RunResult RunProgram(ConsoleDevice& device, const StageHook& before_stage) {
  ResetModuleState();
  BindConsole(device);
  RunResult result;
  try {
    ClearScreen();
    for (const Stage& stage : kStages) {
      if (before_stage) before_stage(stage.name);
      if (stage.lock_before) TakeDirectoryLock();
      stage.run();
    }
    if (before_stage) before_stage("WaitForEnter");
    WaitForEnter();
    numtext::CheckIoResult(places::kFinalInput);
  } catch (const numtext::RunStop& stop) {
    const StoppedRun stopped = EndStoppedRun(stop);
    result.exit_code = stopped.exit_code;
    result.message.assign(stopped.message, stopped.message_length);
    return result;
  }
  CloseConsole();
  return result;
}

}  // namespace fit
