// The console without a terminal: the screen's bytes go unchanged to
// standard error, clearing writes nothing, and the line input reads standard
// input up to and including the first CR or LF, without echo or editing.
// On a terminal that cannot be driven (TERM=dumb, no raw mode) the same
// console writes to and reads from the terminal, which echoes by itself.
// A write that fails for want of room (101) or by an I/O error (160) fails
// the screen statement; other failures drop the text, since nobody can read
// it. Waiting on either stream lets a break end the run.
#pragma once

#include <unistd.h>

#include "fit/console.h"

namespace fit {

class PlainConsole final : public ConsoleDevice {
 public:
  explicit PlainConsole(int output_fd = STDERR_FILENO, int input_fd = STDIN_FILENO)
      : output_fd_(output_fd), input_fd_(input_fd) {}

  uint16_t Show(const uint8_t* bytes, size_t count) override;
  void Clear() override {}
  size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) override;
  void DiscardTypeAhead() override {}
  void End() override {}

 private:
  int output_fd_;
  int input_fd_;
  bool screen_known_ = false;  // whether screen_may_wait_ has been asked
  bool screen_may_wait_ = true;
};

}  // namespace fit
