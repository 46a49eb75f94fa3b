#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

volatile sig_atomic_t break_pending = 0;

struct SavedAction {
  int signal_number;
  struct sigaction action;
};
// SIGINT is the break key; a broken pipe must not kill the report, and an
// oversized file must fail its write (EFBIG) instead of killing the process.
SavedAction saved[] = {{SIGINT, {}}, {SIGPIPE, {}}, {SIGXFSZ, {}}};
bool installed = false;

extern "C" void OnInterrupt(int) {
  break_pending = 1;
}

// Descriptors 0 to 2 left closed by the parent would be reused by the first
// data file opened; put /dev/null in their place.
void FillStandardDescriptors() {
  // One poll looks at all three; only a descriptor it reports invalid is
  // looked at again, since poll also says so of one opened with O_PATH.
  struct pollfd standard[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool polled = poll(standard, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (polled && (standard[fd].revents & POLLNVAL) == 0) continue;
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void InstallRunSignals() {
  FillStandardDescriptors();
  if (installed) return;
  for (auto& s : saved) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked open or read must see EINTR for the break.
    action.sa_flags = 0;
    action.sa_handler = s.signal_number == SIGINT ? OnInterrupt : SIG_IGN;
    sigaction(s.signal_number, &action, &s.action);
  }
  installed = true;
}

void RestoreRunSignals() {
  if (!installed) return;
  for (auto& s : saved) sigaction(s.signal_number, &s.action, nullptr);
  installed = false;
}

bool BreakPending() noexcept {
  return break_pending != 0;
}
void SetBreakPending() noexcept {
  break_pending = 1;
}
void ClearBreakPending() noexcept {
  break_pending = 0;
}

}  // namespace platform
