// The process's terminal, /dev/tty, in the raw mode the console needs. One
// terminal per process: the signal handlers that give it back work on it.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace platform {

enum class TerminalUse : uint8_t {
  kNone,  // the process has no controlling terminal
  kRaw,   // the terminal is in the raw mode, its signals taken
  kLine,  // the terminal is left as found: TERM=dumb, or it refused the raw mode
};

// Opens /dev/tty and enters the raw mode: no echo, no canonical input, no
// CR translation, no flow control, no output processing; Ctrl-C is the only
// signal key (VQUIT, VSUSP and the extended keys are off), and NOFLSH keeps
// the output when it is pressed. Takes every signal whose default ends the
// process, but SIGINT (the break) and the run's ignored ones: the handler
// gives the terminal back, then the process ends by the same signal; the
// C++ terminate handler and exit give it back too. Takes SIGTSTP (give it
// back, then stop), SIGCONT (raw mode again, and a redraw is due) and
// SIGWINCH (a redraw is due).
// With TERM=dumb, or when the terminal refuses the raw mode, it is left in
// its own modes for a console that writes a plain stream and reads lines.
TerminalUse OpenTerminal();

// The open terminal's descriptor, -1 when none is open.
int TerminalDescriptor();

// The window's size as the terminal reports it now; false when it reports
// none (0 x 0: a serial line, a pty nobody sized).
bool WindowSize(int& rows, int& columns);

// Asks a terminal in the raw mode where the cursor is after moving it to row
// and column largest, which tells the window's size up to that; waits at
// most 200 ms. Keys typed around the answer are kept, in order, for
// ReadTerminalByte; a break during the wait stays pending. The cursor is put
// back. False when no answer came.
bool AskWindowSize(int largest, int& rows, int& columns);

// Whether the screen holds a scroll region, which giving the terminal back
// then resets.
void SetRegionToReset(bool set);

// Writes all bytes, going on after interruptions and waiting out a terminal
// that takes no more for now. A failing write drops the rest and returns its
// failure code (160 for the I/O error of a terminal that hung up); 0 when
// all was written.
uint16_t WriteTerminal(const uint8_t* bytes, size_t count);

enum class ReadResult : uint8_t {
  kByte,         // one byte read
  kTimedOut,     // nothing came within the wait
  kInterrupted,  // a signal came first, or break was already pending
  kClosed,       // the terminal is gone
};

// Waits for one byte of keyboard input, at most timeout_ms (-1: no limit);
// keys kept by AskWindowSize come first. Break pending or a redraw due at
// the call counts as an interruption, so neither can slip in just before
// the wait.
ReadResult ReadTerminalByte(uint8_t& byte, int timeout_ms);

// Drops the keys typed ahead.
void DiscardTerminalInput();

// True once after the process was stopped and continued, or its window was
// resized: the screen must be drawn anew from the console's model.
bool TakeRedrawDue();

// Gives the terminal back as it was found: its modes, default colours and a
// visible cursor; gives back the signals and closes /dev/tty. Safe to call
// when nothing is open.
void CloseTerminal();

// Holds back the terminal's end and stop signals while a screen update is
// written, so their handlers never cut into an escape sequence.
class TerminalSignalHold {
 public:
  TerminalSignalHold();
  ~TerminalSignalHold();
  TerminalSignalHold(const TerminalSignalHold&) = delete;
  TerminalSignalHold& operator=(const TerminalSignalHold&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
