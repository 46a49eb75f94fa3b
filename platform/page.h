// The web page as the console's screen and keyboard, for the WebAssembly
// build: the page draws what the console shows and hands over the keys the
// user presses. Waiting for a key returns to the browser's event loop and
// resumes the run when the page delivers one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct PageKey {
  enum class Kind : uint8_t {
    kCharacter,  // code is a Unicode code point
    kControl,    // code is a control byte: 0x00..0x1F, or 0x7F
    kExtended,   // a function key, an arrow, Alt with a key: code unused
    kBreak,      // Ctrl-C: break pending is already set
  };
  Kind kind = Kind::kExtended;
  uint32_t code = 0;
};

// Waits until the page delivers a key.
PageKey WaitForPageKey();

// Drops the keys the page delivered but the run has not taken yet.
void DiscardPageKeys();

// Hands the page the screen's picture: rows of UTF-8 text, each row ended
// by a line feed, and the cursor's cell.
void ShowOnPage(const char* rows, size_t size, int cursor_row, int cursor_column);

// Hands the page bytes the program wrote to the screen, unchanged.
void RecordScreenBytes(const uint8_t* bytes, size_t count);

}  // namespace platform
