#include "fit/directory_lock.h"

#include "numtext/stop.h"
#include "platform/files.h"

namespace fit {
namespace {

int directory_lock = -1;

}  // namespace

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

}  // namespace fit
