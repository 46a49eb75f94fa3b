#include "fit/run.h"

#include <cstdio>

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
};

// The stages, each run once, in this order. The fit driver and the solver
// meet only through the files "OUT.txt" and "WORK.txt".
constexpr Stage kStages[] = {
    {"ReadMeasurements", ReadMeasurements},     {"BuildNormalSystem", BuildNormalSystem},
    {"ReadSystem", solver::ReadSystem},         {"Eliminate", solver::Eliminate},
    {"BackSubstitute", solver::BackSubstitute}, {"WriteSolution", solver::WriteSolution},
    {"ReadCoefficients", ReadCoefficients},     {"ReportFitError", ReportFitError},
};

}  // namespace

void ResetModuleState() {
  ResetDriverState();
  solver::ResetState();
  numtext::IoResult = 0;
}

std::string FailureMessage(uint16_t code, uint16_t module, uint16_t place) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", code & 0xFFu, module,
                place);
  return text;
}

RunResult RunProgram(ConsoleDevice& device, const StageHook& before_stage) {
  ResetModuleState();
  BindConsole(device);
  RunResult result;
  try {
    ClearScreen();
    for (const Stage& stage : kStages) {
      if (before_stage) before_stage(stage.name);
      stage.run();
    }
    if (before_stage) before_stage("WaitForEnter");
    WaitForEnter();
    numtext::CheckIoResult(places::kFinalInput);
  } catch (const numtext::RunStop& stop) {
    // Data files are left as they are: text still buffered for them is lost.
    result.exit_code = stop.code & 0xFF;
    if (stop.kind == numtext::StopKind::kFailure) {
      result.message = FailureMessage(stop.code, stop.where.module, stop.where.place);
    }
  }
  CloseConsole();
  return result;
}

}  // namespace fit
