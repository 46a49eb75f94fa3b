// The lock on the working directory: the fit driver and the solver meet only
// through "OUT.txt" and "WORK.txt", so another run in the same directory must
// not write or empty them in between. It is held from before the first is
// written until the second has been read back and closed.
#pragma once

namespace fit {

// Waits for another run's lock; a break ends the wait as a file call.
void TakeDirectoryLock();
// Safe to call when the lock is not held.
void GiveUpDirectoryLock();

}  // namespace fit
