#include "fit/console_plain.h"

#include <unistd.h>

#include "platform/files.h"

namespace fit {

uint16_t PlainConsole::Show(const uint8_t* bytes, size_t count) {
  if (!screen_known_) {
    screen_may_wait_ = platform::MayWait(output_fd_);
    screen_known_ = true;
  }
  return platform::WriteStream(output_fd_, bytes, count, screen_may_wait_);
}

size_t PlainConsole::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  size_t length = 0;
  for (;;) {
    uint8_t key = 0;
    // One byte at a time, so nothing after the line end is consumed.
    const platform::StreamRead got = platform::ReadStreamByte(input_fd_, key);
    // A break is acted on here, like a key.
    observer.AfterKey();
    if (got == platform::StreamRead::kInterrupted) continue;
    // The end of input or an error counts as Enter.
    if (got == platform::StreamRead::kEnd) return length;
    if (key == '\r' || key == '\n') return length;
    if (length < capacity) line[length++] = key;
  }
}

}  // namespace fit
