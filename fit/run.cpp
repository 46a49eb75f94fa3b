#include "fit/run.h"

#include <cstdio>

#include "fit/driver.h"
#include "fit/places.h"
#include "numtext/stop.h"
#include "numtext/textfile.h"
#include "platform/files.h"
#include "solver/solver.h"

namespace fit {
namespace {

enum class DirectoryLock : uint8_t { kKeep, kTakeBefore, kGiveUpAfter };

struct Stage {
  std::string_view name;
  void (*run)();
  DirectoryLock lock;
};

// The stages, each run once, in this order. The fit driver and the solver
// meet only through the files "OUT.txt" and "WORK.txt"; another run in the
// same directory must not write or empty them in between, so the directory
// is locked from before the first is written until the second is read.
constexpr Stage kStages[] = {
    {"ReadMeasurements", ReadMeasurements, DirectoryLock::kKeep},
    {"BuildNormalSystem", BuildNormalSystem, DirectoryLock::kTakeBefore},
    {"ReadSystem", solver::ReadSystem, DirectoryLock::kKeep},
    {"Eliminate", solver::Eliminate, DirectoryLock::kKeep},
    {"BackSubstitute", solver::BackSubstitute, DirectoryLock::kKeep},
    {"WriteSolution", solver::WriteSolution, DirectoryLock::kKeep},
    {"ReadCoefficients", ReadCoefficients, DirectoryLock::kGiveUpAfter},
    {"ReportFitError", ReportFitError, DirectoryLock::kKeep},
};

int directory_lock = -1;

void TakeDirectoryLock() {
  // Waiting for another run is a file call: a break ends it without "^C".
  if (platform::LockWorkingDirectory(directory_lock) == platform::kInterruptedByBreak) {
    numtext::BreakStop(numtext::StopKind::kBreakInFileCall);
  }
}

void GiveUpDirectoryLock() {
  platform::UnlockWorkingDirectory(directory_lock);
  directory_lock = -1;
}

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
      if (stage.lock == DirectoryLock::kTakeBefore) TakeDirectoryLock();
      stage.run();
      if (stage.lock == DirectoryLock::kGiveUpAfter) GiveUpDirectoryLock();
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
