#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;
constexpr cc_t kCtrlC = 0x03;

// Default colours and a visible cursor; sent on every way out.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";

// The terminal's end and stop signals.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kTakenSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr size_t kTakenCount = sizeof kTakenSignals / sizeof kTakenSignals[0];

// Everything the handlers use is here, set up before they are installed.
struct TerminalState {
  int fd = -1;
  struct termios found {};
  struct termios raw {};
  struct sigaction previous[kTakenCount] = {};
  bool taken[kTakenCount] = {};
};
TerminalState terminal{};
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t redraw_due = 0;

void TakenSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int signal_number : kTakenSignals) sigaddset(&set, signal_number);
}

// The one path by which the modes change, in or out of the raw mode.
void ApplyModes(const struct termios& modes) {
  while (tcsetattr(terminal.fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

void WriteRaw(const void* bytes, size_t count) {
  const uint8_t* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = write(terminal.fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    next += n;
    count -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: write and tcsetattr only.
void GiveBack() {
  WriteRaw(kRestoreBytes, sizeof kRestoreBytes - 1);
  ApplyModes(terminal.found);
}

struct termios RawModesFrom(const struct termios& found) {
  struct termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP |
                                        INPCK | PARMRK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VINTR] = kCtrlC;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void SetAction(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // No handler of these runs inside another.
  TakenSignalSet(action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void OnEndSignal(int signal_number) {
  if (raw_active) GiveBack();
  raw_active = 0;
  // Ends the process by the same signal, as if it had never been taken.
  SetAction(signal_number, SIG_DFL, 0);
  raise(signal_number);
  Unblock(signal_number);
}

extern "C" void OnContinue(int) {
  int saved_errno = errno;
  if (raw_active) {
    ApplyModes(terminal.raw);
    redraw_due = 1;
  }
  errno = saved_errno;
}

extern "C" void OnStop(int signal_number) {
  int saved_errno = errno;
  bool was_raw = raw_active != 0;
  if (was_raw) GiveBack();
  SetAction(signal_number, SIG_DFL, 0);
  raise(signal_number);
  Unblock(signal_number);  // stops here until SIGCONT
  SetAction(signal_number, OnStop, SA_RESTART);
  if (was_raw) {
    ApplyModes(terminal.raw);
    redraw_due = 1;
  }
  errno = saved_errno;
}

void TakeSignals() {
  for (size_t i = 0; i < kTakenCount; ++i) {
    int signal_number = kTakenSignals[i];
    sigaction(signal_number, nullptr, &terminal.previous[i]);
    // A signal the parent had ignored (nohup) stays ignored.
    if (terminal.previous[i].sa_handler == SIG_IGN) continue;
    bool ends = false;
    for (int end_signal : kEndSignals) ends = ends || end_signal == signal_number;
    if (ends) {
      SetAction(signal_number, OnEndSignal, 0);
    } else {
      // Restarted, so that file operations do not see them.
      SetAction(signal_number, signal_number == SIGTSTP ? OnStop : OnContinue, SA_RESTART);
    }
    terminal.taken[i] = true;
  }
}

void GiveSignalsBack() {
  for (size_t i = 0; i < kTakenCount; ++i) {
    if (terminal.taken[i]) sigaction(kTakenSignals[i], &terminal.previous[i], nullptr);
    terminal.taken[i] = false;
  }
}

}  // namespace

TerminalSignalHold::TerminalSignalHold() {
  sigset_t set;
  TakenSignalSet(set);
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminalSignalHold::~TerminalSignalHold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool OpenTerminal() {
  if (terminal.fd >= 0) return true;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios found {};
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    return false;
  }
  TerminalSignalHold hold;
  terminal.fd = fd;
  terminal.found = found;
  terminal.raw = RawModesFrom(found);
  redraw_due = 0;
  TakeSignals();
  ApplyModes(terminal.raw);
  raw_active = 1;
  return true;
}

void TerminalSize(int& rows, int& columns) {
  struct winsize size {};
  bool known = terminal.fd >= 0 && ioctl(terminal.fd, TIOCGWINSZ, &size) == 0;
  rows = known && size.ws_row > 0 ? size.ws_row : kDefaultRows;
  columns = known && size.ws_col > 0 ? size.ws_col : kDefaultColumns;
}

void WriteTerminal(const uint8_t* bytes, size_t count) {
  if (terminal.fd >= 0) WriteRaw(bytes, count);
}

ReadResult ReadTerminalByte(uint8_t& byte, int timeout_ms) {
  if (terminal.fd < 0) return ReadResult::kClosed;
  // Break and continue are held until the wait, which lets them in at once.
  sigset_t held, waiting;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &waiting);
  if (BreakPending() || redraw_due) {
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
    return ReadResult::kInterrupted;
  }
  struct pollfd input {
    terminal.fd, POLLIN, 0
  };
  struct timespec limit {
    timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L
  };
  int ready = ppoll(&input, 1, timeout_ms < 0 ? nullptr : &limit, &waiting);
  int poll_error = errno;
  sigprocmask(SIG_SETMASK, &waiting, nullptr);
  if (ready < 0) return poll_error == EINTR ? ReadResult::kInterrupted : ReadResult::kClosed;
  if (ready == 0) return ReadResult::kTimedOut;
  ssize_t n = read(terminal.fd, &byte, 1);
  if (n == 1) return ReadResult::kByte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::kInterrupted;
  return ReadResult::kClosed;
}

void DiscardTerminalInput() {
  if (terminal.fd >= 0) tcflush(terminal.fd, TCIFLUSH);
}

bool TakeRedrawDue() {
  if (!redraw_due) return false;
  redraw_due = 0;
  return true;
}

void CloseTerminal() {
  if (terminal.fd < 0) return;
  {
    TerminalSignalHold hold;
    if (raw_active) GiveBack();
    raw_active = 0;
    GiveSignalsBack();
    close(terminal.fd);
    terminal.fd = -1;
  }
  // A signal held until here now takes its own course.
}

}  // namespace platform
