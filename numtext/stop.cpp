/*
 * Failures and breaks alike become a RunStop, given to the handler if one is set, else thrown.
 */
#include "numtext/stop.h"

namespace numtext {

namespace {

StopHandler stop_handler = nullptr;

[[noreturn]] void Stop(const RunStop& stop) {
  if (stop_handler != nullptr) stop_handler(stop);
  // Reached too if a handler returns, so Stop never does.
  throw stop;
}

}  // namespace

void SetStopHandler(StopHandler handler) noexcept {
  stop_handler = handler;
}

void ErrorStop(uint16_t code, CallSite where) {
  Stop(RunStop{code, StopKind::kFailure, where});
}

void BreakStop(StopKind kind) {
  Stop(RunStop{kBreakCode, kind, {}});
}

}  // namespace numtext
