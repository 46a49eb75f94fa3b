#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

volatile sig_atomic_t break_pending = 0;
volatile sig_atomic_t break_count = 0;

// The armed call, if any (see ArmOpen).
constexpr size_t kArmedPathRoom = PATH_MAX + NAME_MAX + 2;
char armed_path[kArmedPathRoom];
volatile sig_atomic_t armed_open = 0;
volatile sig_atomic_t armed_fd = -1;
volatile sig_atomic_t broken_while_armed = 0;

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
  break_count = break_count + 1;
  if (armed_open) {
    *static_cast<volatile char*>(armed_path) = '\0';
    broken_while_armed = 1;
  }
  if (armed_fd >= 0) {
    const int saved_errno = errno;
    close(armed_fd);
    errno = saved_errno;
    armed_fd = -1;
    broken_while_armed = 1;
  }
}

// Descriptors 0 to 2 left closed by the parent would be reused by the first
// data file opened; put /dev/null in their place.
uint16_t FillStandardDescriptors() {
  // One poll looks at all three; only a descriptor it reports invalid is
  // looked at again, since poll also says so of one opened with O_PATH.
  struct pollfd standard[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool polled = poll(standard, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (polled && (standard[fd].revents & POLLNVAL) == 0) continue;
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened;
    do {
      opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return ErrorCodeOf(errno, fd != 0);
    if (opened == fd) continue;
    int placed;
    do {
      placed = dup2(opened, fd);
    } while (placed < 0 && errno == EINTR);
    const int error_number = errno;
    close(opened);
    if (placed < 0) return ErrorCodeOf(error_number, fd != 0);
  }
  return 0;
}

}  // namespace

uint16_t InstallRunSignals() {
  if (const uint16_t code = FillStandardDescriptors()) return code;
  if (installed) return 0;
  for (auto& s : saved) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked open or read must see EINTR for the break.
    action.sa_flags = 0;
    action.sa_handler = s.signal_number == SIGINT ? OnInterrupt : SIG_IGN;
    sigaction(s.signal_number, &action, &s.action);
  }
  installed = true;
  return 0;
}

void RestoreRunSignals() {
  if (!installed) return;
  // The run is over: a break from now on must not end the process by the
  // signal in place of the run's status. It stays blocked until the exit.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, nullptr);
  for (auto& s : saved) sigaction(s.signal_number, &s.action, nullptr);
  installed = false;
}

bool BreakPending() noexcept {
  return break_pending != 0;
}
void SetBreakPending() noexcept {
  break_pending = 1;
  break_count = break_count + 1;
}
void ClearBreakPending() noexcept {
  break_pending = 0;
}
uint32_t BreakCount() noexcept {
  return static_cast<uint32_t>(break_count);
}

const char* ArmOpen(const char* path) noexcept {
  const size_t length = strnlen(path, kArmedPathRoom - 1);
  std::memcpy(armed_path, path, length);
  armed_path[length] = '\0';
  broken_while_armed = 0;
  // The copy is complete before the handler may empty it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed_open = 1;
  return armed_path;
}

void ArmLock(int fd) noexcept {
  broken_while_armed = 0;
  armed_fd = fd;
}

bool Disarm() noexcept {
  armed_open = 0;
  armed_fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return broken_while_armed != 0;
}

}  // namespace platform
