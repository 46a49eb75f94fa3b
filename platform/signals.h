// Signals of the run: SIGINT is the break key and only sets break pending;
// a broken pipe or an oversized file shows up as a failed write instead of
// killing the process.
#pragma once

#include <cstdint>

namespace platform {

// Installs the run's handlers and opens descriptors 0 to 2 on /dev/null when
// they are closed, so that no data file can take their place. Returns 0, or
// the failure code of the open that could not fill a closed descriptor: the
// run must then end at once, before any data file is opened.
uint16_t InstallRunSignals();
// Puts the handlers taken by InstallRunSignals back as they were, for the
// exit: SIGINT is blocked first and stays so, so that a break after the run
// leaves its status.
void RestoreRunSignals();

bool BreakPending() noexcept;
void SetBreakPending() noexcept;
void ClearBreakPending() noexcept;
// How many breaks have come so far: a file notes it at its open, so that a
// break that comes while it is read or written is told from an older one.
uint32_t BreakCount() noexcept;

// A call that may wait as long as another process decides (the open of a
// FIFO that has no reader yet, a lock another run holds) is armed for the
// break while it is made. A break that comes after the arming and before the
// call has started makes the call fail at once: the handler empties the
// path the open is given, or closes the descriptor the lock is asked on. One
// that comes while the call waits interrupts it (the handler is installed
// without SA_RESTART). The caller arms, then looks at BreakPending, then
// makes the call, then disarms.
//
// Arms an open: returns the copy of the path to hand to the open call.
const char* ArmOpen(const char* path) noexcept;
// Arms a lock call on fd.
void ArmLock(int fd) noexcept;
// Ends the arming; true when a break came meanwhile (an armed lock's
// descriptor is closed then).
bool Disarm() noexcept;

}  // namespace platform
