#include "fit/console_plain.h"

#include <unistd.h>

#include <cerrno>

namespace fit {

void PlainConsole::Show(const uint8_t* bytes, size_t count) {
  // Screen writes never fail: whatever standard error cannot take is dropped.
  while (count > 0) {
    ssize_t n = write(STDERR_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

size_t PlainConsole::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  size_t length = 0;
  for (;;) {
    uint8_t key;
    // One byte at a time, so nothing after the line end is consumed.
    ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n < 0 && errno == EINTR) {
      observer.AfterKey();
      continue;
    }
    // The end of input or an error counts as Enter.
    observer.AfterKey();
    if (n <= 0) return length;
    if (key == '\r' || key == '\n') return length;
    if (length < capacity) line[length++] = key;
  }
}

}  // namespace fit
