// The console: the screen and the keyboard as the standard output and input
// text files. Everything the report shows goes through ScreenOutput(); the
// final line input reads KeyboardInput(). A device behind the narrow
// interface below does the real work: a terminal, plain standard error and
// input when there is no terminal, or memory in tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numtext/textfile.h"

namespace fit {

// Called by a device after each key of the line input; it ends the run when
// break is pending.
class KeyObserver {
 public:
  virtual void AfterKey() = 0;

 protected:
  ~KeyObserver() = default;
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Shows bytes written to the screen, at once. Returns 0, or the code of
  // a failure that ends the run (platform::kInterruptedByBreak for a break
  // that came while the screen could not take the text).
  virtual uint16_t Show(const uint8_t* bytes, size_t count) = 0;
  // Blanks the screen and homes the cursor.
  virtual void Clear() = 0;
  // Reads one line of at most capacity bytes, without its line end, into
  // line and returns its length. Calls observer.AfterKey() after each key.
  virtual size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) = 0;
  // Drops keys typed ahead (break handling).
  virtual void DiscardTypeAhead() = 0;
  // The run ends: everything shown, the device given back as it was found.
  // Called once, before the failure message if there is one.
  virtual void End() = 0;
};

// The longest line the console line input takes; with its CR LF it fills the
// 128-byte buffer of the keyboard file.
inline constexpr size_t kMaxInputLine = 126;

// Binds the console's two text files to the device for this run.
void BindConsole(ConsoleDevice& device);
numtext::TextFile& ScreenOutput();
numtext::TextFile& KeyboardInput();

void ClearScreen();
// Reads one line from the keyboard and discards it.
void WaitForEnter();
// When break is pending: clears it, drops the type-ahead, shows "^C" and a
// line end and ends the run with the break code.
void CheckBreak();
// The console's part of ending the run at a break: clears break pending,
// drops the type-ahead and shows "^C" and a line end at the cursor.
void ShowBreak();
// Closes the two console files (showing any text still buffered for the
// screen) and ends the device. Safe to call when nothing is bound.
void CloseConsole();

}  // namespace fit
