#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;
constexpr cc_t kCtrlC = 0x03;

// Default colours and a visible cursor; sent on every way out.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";

// ---------------------------------------------------------------------------
// The signals taken while the terminal is open

// Signals whose default ends the process: the terminal is given back, then
// the process ends by the same signal. SIGINT is the break key and is not
// here; SIGPIPE and SIGXFSZ are ignored for the whole run.
constexpr int kEndSignals[] = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF,   SIGXCPU, SIGIO,   SIGSYS,  SIGTRAP, SIGABRT,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults of an instruction: the previous action is put back, so the fault
// happens again on return and meets it (a sanitizer's report, or the core).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Everything the handlers use is here, set up before they are installed.
struct TerminalState {
  int fd = -1;
  struct termios found {};
  struct termios raw {};
  struct sigaction previous[NSIG] = {};
  bool taken[NSIG] = {};
  std::terminate_handler previous_terminate = nullptr;
  sigset_t held{};
};
TerminalState terminal{};
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t redraw_due = 0;

// The signals held while the screen is updated, and inside every handler of
// the terminal: all taken ones but the faults, which cannot wait. Worked out
// once, before any handler is installed.
void MakeHeldSet(sigset_t& set) {
  sigemptyset(&set);
  for (int signal_number : kEndSignals) sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&set, signal_number);
  }
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
}

// ---------------------------------------------------------------------------
// Modes: the one path in and out of the raw mode

// Sets the modes, going on after interruptions; other refusals are asked
// again up to attempts times in all.
bool ApplyModes(const struct termios& modes, int attempts) {
  for (int attempt = 0; attempt < attempts;) {
    if (tcsetattr(terminal.fd, TCSADRAIN, &modes) == 0) return true;
    if (errno != EINTR) ++attempt;
  }
  return false;
}

// Giving back is asked a few times; a terminal that still refuses has gone,
// and is left.
constexpr int kGiveBackAttempts = 4;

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

// Every way out passes here: the normal end, a stop, each signal handler,
// the C++ terminate handler and exit. Async-signal-safe: write and
// tcsetattr only, and it acts once.
void GiveBack() {
  if (!raw_active) return;
  raw_active = 0;
  int saved_errno = errno;
  WriteRaw(kRestoreBytes, sizeof kRestoreBytes - 1);
  ApplyModes(terminal.found, kGiveBackAttempts);
  errno = saved_errno;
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

// Enters the raw mode once; a terminal that refuses it, or takes it only in
// part, is put back as found.
bool EnterRaw() {
  struct termios now {};
  if (ApplyModes(terminal.raw, 1) && tcgetattr(terminal.fd, &now) == 0 &&
      (now.c_lflag & (ICANON | ECHO)) == 0) {
    return true;
  }
  ApplyModes(terminal.found, kGiveBackAttempts);
  return false;
}

// Only TERM=dumb changes the console: such a terminal has no cursor
// addressing. TERM unset or empty says nothing.
bool TerminalIsDumb() {
  const char* type = std::getenv("TERM");
  return type != nullptr && std::strcmp(type, "dumb") == 0;
}

// ---------------------------------------------------------------------------
// Signal handlers

void SetAction(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  // No handler of these runs inside another.
  action.sa_mask = terminal.held;
  sigaction(signal_number, &action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by the signal being handled, as if it had never been
// taken.
void EndBy(int signal_number) {
  SetAction(signal_number, SIG_DFL, 0);
  raise(signal_number);
  Unblock(signal_number);
}

extern "C" void OnEndSignal(int signal_number) {
  GiveBack();
  EndBy(signal_number);
}

extern "C" void OnFault(int signal_number, siginfo_t* info, void*) {
  GiveBack();
  // Sent by a process, it would not come again by itself: it ends the
  // process as the other end signals do.
  if (info == nullptr || info->si_code <= 0) {
    EndBy(signal_number);
    return;
  }
  sigaction(signal_number, &terminal.previous[signal_number], nullptr);
}

extern "C" void OnContinue(int) {
  int saved_errno = errno;
  if (raw_active) {
    ApplyModes(terminal.raw, 1);
    redraw_due = 1;
  }
  errno = saved_errno;
}

extern "C" void OnStop(int signal_number) {
  int saved_errno = errno;
  bool was_raw = raw_active != 0;
  GiveBack();
  SetAction(signal_number, SIG_DFL, 0);
  raise(signal_number);
  Unblock(signal_number);  // stops here until SIGCONT
  SetAction(signal_number, OnStop, SA_RESTART);
  if (was_raw && ApplyModes(terminal.raw, 1)) {
    raw_active = 1;
    redraw_due = 1;
  }
  errno = saved_errno;
}

void OnTerminate() {
  GiveBack();
  if (terminal.previous_terminate != nullptr) terminal.previous_terminate();
  std::abort();
}

void OnExit() {
  GiveBack();
}

void Take(int signal_number) {
  struct sigaction& previous = terminal.previous[signal_number];
  sigaction(signal_number, nullptr, &previous);
  // A signal the parent had ignored (nohup) stays ignored.
  if (previous.sa_handler == SIG_IGN) return;
  terminal.taken[signal_number] = true;
  if (signal_number == SIGTSTP) {
    // Restarted, so that file operations do not see them.
    SetAction(signal_number, OnStop, SA_RESTART);
  } else if (signal_number == SIGCONT) {
    SetAction(signal_number, OnContinue, SA_RESTART);
  } else {
    SetAction(signal_number, OnEndSignal, 0);
  }
}

void TakeFault(int signal_number) {
  struct sigaction& previous = terminal.previous[signal_number];
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  terminal.taken[signal_number] = true;
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO;
  action.sa_mask = terminal.held;
  sigaction(signal_number, &action, nullptr);
}

void TakeSignals() {
  for (int signal_number : kEndSignals) Take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    Take(signal_number);
  }
  Take(SIGTSTP);
  Take(SIGCONT);
  for (int signal_number : kFaultSignals) TakeFault(signal_number);
  terminal.previous_terminate = std::set_terminate(OnTerminate);
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(OnExit) == 0;
}

void GiveSignalsBack() {
  std::set_terminate(terminal.previous_terminate);
  terminal.previous_terminate = nullptr;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (terminal.taken[signal_number]) {
      sigaction(signal_number, &terminal.previous[signal_number], nullptr);
    }
    terminal.taken[signal_number] = false;
  }
}

}  // namespace

TerminalSignalHold::TerminalSignalHold() {
  sigprocmask(SIG_BLOCK, &terminal.held, &previous_);
}

TerminalSignalHold::~TerminalSignalHold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

TerminalUse OpenTerminal() {
  if (terminal.fd >= 0) return raw_active ? TerminalUse::kRaw : TerminalUse::kLine;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return TerminalUse::kNone;
  struct termios found {};
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    return TerminalUse::kNone;
  }
  terminal.fd = fd;
  terminal.found = found;
  if (TerminalIsDumb()) return TerminalUse::kLine;
  MakeHeldSet(terminal.held);
  TerminalSignalHold hold;
  terminal.raw = RawModesFrom(found);
  redraw_due = 0;
  TakeSignals();
  if (!EnterRaw()) {
    GiveSignalsBack();
    return TerminalUse::kLine;
  }
  raw_active = 1;
  return TerminalUse::kRaw;
}

int TerminalDescriptor() {
  return terminal.fd;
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
    GiveBack();
    GiveSignalsBack();
    close(terminal.fd);
    terminal.fd = -1;
  }
  // A signal held until here now takes its own course.
}

}  // namespace platform
