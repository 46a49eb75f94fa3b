// Signals of the run: SIGINT is the break key and only sets break pending;
// a broken pipe or an oversized file shows up as a failed write instead of
// killing the process.
#pragma once

namespace platform {

// Installs the run's handlers and opens descriptors 0 to 2 on /dev/null when
// they are closed, so that no data file can take their place.
void InstallRunSignals();
// Puts the handlers taken by InstallRunSignals back as they were.
void RestoreRunSignals();

bool BreakPending() noexcept;
void SetBreakPending() noexcept;
void ClearBreakPending() noexcept;

}  // namespace platform
