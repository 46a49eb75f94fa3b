// The program's single way of failing. Every failed check, in every layer,
// ends here: the stop unwinds to the run sequence, which shows the screen,
// writes the failure message and exits. Nothing on the way flushes or closes
// a data file, so text still buffered for one is lost, as intended.
#pragma once

#include <cstdint>

namespace numtext {

// Where a failing operation was called from. Taken through defaulted
// arguments so that a stop reports the caller's use of the operation.
struct CallSite {
  const char* file = "";
  unsigned line = 0;

  static constexpr CallSite Here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) noexcept {
    return CallSite{file, line};
  }
};

// The two 16-bit halves printed by the failure message as MMMM:PPPP.
struct FailureAddress {
  uint16_t module = 0;
  uint16_t place = 0;
};

// Module part: one range per subsystem (fit, solver, numbers and text),
// the low byte telling the source file apart; place part: the line.
FailureAddress AddressOf(CallSite site) noexcept;

enum class StopKind : uint8_t {
  kFailure,          // a failed check: message and failure code
  kBreak,            // break found by the console: "^C" already shown, code 255
  kBreakInFileCall,  // break that interrupted a file operation: code 255, no "^C"
};

// Thrown by the stops below and caught only by the run sequence.
struct RunStop {
  uint16_t code = 0;
  StopKind kind = StopKind::kFailure;
  FailureAddress where{};
};

inline constexpr uint16_t kBreakCode = 255;

[[noreturn]] void ErrorStop(uint16_t code, CallSite where);
[[noreturn]] void BreakStop(StopKind kind);

}  // namespace numtext
