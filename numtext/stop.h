// The program's single way of failing. Every failed check, in every layer,
// ends here: the stop unwinds to the run sequence, which shows the screen,
// writes the failure message and exits. Nothing on the way flushes or closes
// a data file, so text still buffered for one is lost, as intended.
#pragma once

#include <cstdint>

#include "platform/exit_codes.h"

namespace numtext {

// Where a failing operation was called from: the address the failure
// message prints as MMMM:PPPP, a module part and a place in it. The caller
// names the place from a fixed table of its own, so an address stays the
// same however the code around it moves. A call that names none, as tests
// and tools make, reports 0000:0000.
struct CallSite {
  uint16_t module = 0;
  uint16_t place = 0;

  friend constexpr bool operator==(CallSite, CallSite) = default;
};

using FailureAddress = CallSite;

inline constexpr CallSite kUnnamedPlace{};

enum class StopKind : uint8_t {
  kFailure,          // a failed check: message and failure code
  kBreak,            // break found by the console: "^C" already shown, code 255
  kBreakInFileCall,  // break that interrupted a file operation: code 255, no "^C"
  kPendingBreak,     // break older than the file being read, found at a later load of
                     // it: the console shows "^C" as for kBreak, code 255
};

// Thrown by the stops below and caught only by the run sequence.
struct RunStop {
  uint16_t code = 0;
  StopKind kind = StopKind::kFailure;
  FailureAddress where{};
};

using platform::kBreakCode;

[[noreturn]] void ErrorStop(uint16_t code, CallSite where);
[[noreturn]] void BreakStop(StopKind kind);

// By default a stop throws RunStop. A program that ends with its run sets a
// handler that ends the process from the stop itself and never returns:
// throwing needs memory, and a stop may come when there is none left.
using StopHandler = void (*)(const RunStop& stop);
void SetStopHandler(StopHandler handler) noexcept;

}  // namespace numtext
