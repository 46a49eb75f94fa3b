#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/files.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr cc_t kCtrlC = 0x03;

// Default colours and a visible cursor; sent on every way out.
constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
// The whole screen scrolls again; the cursor stays where it is.
constexpr char kResetRegionBytes[] = "\0337\033[r\0338";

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
  // Keys that came while the window's size was asked for, kept for the
  // line input in the order they came.
  uint8_t typed[256] = {};
  size_t typed_count = 0;
  size_t typed_next = 0;
};
TerminalState terminal{};
volatile sig_atomic_t raw_active = 0;
volatile sig_atomic_t redraw_due = 0;
volatile sig_atomic_t region_set = 0;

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
  sigaddset(&set, SIGWINCH);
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

// Writes all bytes, going on after interruptions and waiting out a terminal
// that takes no more for now; returns 0, or the errno of the write that
// failed, which drops the rest. Async-signal-safe.
int WriteRaw(const void* bytes, size_t count) {
  const uint8_t* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = write(terminal.fd, next, count);
    if (n > 0) {
      next += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return 0;
    const int error_number = errno;
    if (error_number == EINTR) continue;
    if (error_number != EAGAIN) return error_number;
    struct pollfd output {
      terminal.fd, POLLOUT, 0
    };
    if (poll(&output, 1, -1) < 0 && errno != EINTR) return error_number;
  }
  return 0;
}

// Every way out passes here: the normal end, a stop, each signal handler,
// the C++ terminate handler and exit. Async-signal-safe: write and
// tcsetattr only, and it acts once.
void GiveBack() {
  if (!raw_active) return;
  raw_active = 0;
  int saved_errno = errno;
  if (region_set) WriteRaw(kResetRegionBytes, sizeof kResetRegionBytes - 1);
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
// The window's size from the cursor position report

// How long the terminal is given to answer.
constexpr long kAnswerWaitMs = 200;

void KeepTyped(uint8_t byte) {
  if (terminal.typed_count < sizeof terminal.typed) terminal.typed[terminal.typed_count++] = byte;
}

// Finds the answer "ESC [ rows ; columns R" among the bytes that come; every
// other byte, and a sequence that turns out not to be the answer, is typed
// ahead and kept.
struct PositionReport {
  uint8_t held[16] = {};
  size_t count = 0;
  int numbers[2] = {0, 0};
  int field = 0;
  bool answered = false;
  int rows = 0;
  int columns = 0;

  void Take(uint8_t byte) {
    if (answered) {
      KeepTyped(byte);
      return;
    }
    if (count == 0) {
      if (byte == 0x1B) {
        held[count++] = byte;
      } else {
        KeepTyped(byte);
      }
      return;
    }
    const bool fits = count < sizeof held;
    if (count == 1 && byte == '[') {
      held[count++] = byte;
      numbers[0] = numbers[1] = field = 0;
    } else if (count >= 2 && fits && byte >= '0' && byte <= '9') {
      held[count++] = byte;
      numbers[field] =
          numbers[field] < 100000 ? numbers[field] * 10 + (byte - '0') : numbers[field];
    } else if (count >= 3 && fits && byte == ';' && field == 0 && held[count - 1] != '[') {
      held[count++] = byte;
      field = 1;
    } else if (byte == 'R' && field == 1 && held[count - 1] != ';' && numbers[0] > 0 &&
               numbers[1] > 0) {
      answered = true;
      rows = numbers[0];
      columns = numbers[1];
      count = 0;
    } else {
      // Not the answer: what was held is typed ahead, and this byte starts
      // afresh.
      Finish();
      Take(byte);
    }
  }

  void Finish() {
    for (size_t i = 0; i < count; ++i) KeepTyped(held[i]);
    count = 0;
  }
};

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

// The window's size changed: the screen is drawn anew for it.
extern "C" void OnResize(int) {
  if (raw_active) redraw_due = 1;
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
  } else if (signal_number == SIGWINCH) {
    SetAction(signal_number, OnResize, SA_RESTART);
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
  Take(SIGWINCH);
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
  // An interrupted open or mode query is made again: it tells nothing of
  // whether there is a terminal.
  int fd;
  do {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !BreakPending());
  if (fd < 0) return TerminalUse::kNone;
  struct termios found {};
  int queried;
  do {
    queried = tcgetattr(fd, &found);
  } while (queried != 0 && errno == EINTR && !BreakPending());
  if (queried != 0) {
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

bool WindowSize(int& rows, int& columns) {
  struct winsize size {};
  if (terminal.fd < 0 || ioctl(terminal.fd, TIOCGWINSZ, &size) != 0) return false;
  if (size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool AskWindowSize(int largest, int& rows, int& columns) {
  if (terminal.fd < 0 || !raw_active) return false;
  // The cursor is saved and put back, so that a stop before anything is
  // drawn leaves it where it was.
  char ask[40];
  const int length = std::snprintf(ask, sizeof ask, "\0337\033[%d;%dH\033[6n", largest, largest);
  static constexpr char kPutBack[] = "\0338";
  if (length <= 0 || static_cast<size_t>(length) >= sizeof ask) return false;
  WriteRaw(ask, static_cast<size_t>(length));
  struct timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += kAnswerWaitMs * 1000000L;
  deadline.tv_sec += deadline.tv_nsec / 1000000000L;
  deadline.tv_nsec %= 1000000000L;
  PositionReport report;
  while (!report.answered) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    struct timespec left {
      deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec
    };
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) break;
    // A break is only noted here (its handler sets the flag), and acts at
    // the first screen write; the wait goes on.
    struct pollfd input {
      terminal.fd, POLLIN, 0
    };
    int ready = ppoll(&input, 1, &left, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    uint8_t bytes[64];
    ssize_t n = ReadNow(terminal.fd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) report.Take(bytes[i]);
  }
  report.Finish();
  WriteRaw(kPutBack, sizeof kPutBack - 1);
  if (!report.answered) return false;
  rows = report.rows;
  columns = report.columns;
  return true;
}

void SetRegionToReset(bool set) {
  region_set = set ? 1 : 0;
}

uint16_t WriteTerminal(const uint8_t* bytes, size_t count) {
  if (terminal.fd < 0) return 0;
  const int error_number = WriteRaw(bytes, count);
  return error_number == EPIPE ? 0 : ErrorCodeOf(error_number, true);
}

ReadResult ReadTerminalByte(uint8_t& byte, int timeout_ms) {
  if (terminal.fd < 0) return ReadResult::kClosed;
  // Break and continue are held until the wait, which lets them in at once.
  sigset_t held, waiting;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGCONT);
  sigaddset(&held, SIGWINCH);
  sigprocmask(SIG_BLOCK, &held, &waiting);
  if (BreakPending() || redraw_due) {
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
    return ReadResult::kInterrupted;
  }
  if (terminal.typed_next < terminal.typed_count) {
    sigprocmask(SIG_SETMASK, &waiting, nullptr);
    byte = terminal.typed[terminal.typed_next++];
    return ReadResult::kByte;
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
  // Without waiting: input another reader took meanwhile sends the caller
  // back to the wait, which lets the break in.
  ssize_t n = ReadNow(terminal.fd, &byte, 1);
  if (n == 1) return ReadResult::kByte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::kInterrupted;
  return ReadResult::kClosed;
}

void DiscardTerminalInput() {
  terminal.typed_count = 0;
  terminal.typed_next = 0;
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
    region_set = 0;
    terminal.typed_count = 0;
    terminal.typed_next = 0;
  }
  // A signal held until here now takes its own course.
}

}  // namespace platform
