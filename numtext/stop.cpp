#include "numtext/stop.h"

namespace numtext {

void ErrorStop(uint16_t code, CallSite where) {
  throw RunStop{code, StopKind::kFailure, where};
}

void BreakStop(StopKind kind) {
  throw RunStop{kBreakCode, kind, {}};
}

}  // namespace numtext
