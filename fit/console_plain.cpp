#include "fit/console_plain.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace fit {

void PlainConsole::Show(const uint8_t* bytes, size_t count) {
  platform::WriteAllOrDrop(output_fd_, bytes, count);
}

size_t PlainConsole::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  size_t length = 0;
  for (;;) {
    uint8_t key;
    // One byte at a time, so nothing after the line end is consumed.
    ssize_t n = read(input_fd_, &key, 1);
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
