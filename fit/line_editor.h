// The console's line input as pure state machines: the key decoder turns
// the terminal's bytes into keys, and the line editor turns keys into the
// line and its echo on the screen model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fit/screen_model.h"

namespace fit {

struct Key {
  enum class Kind : uint8_t {
    kCharacter,  // a code page 437 character: code is its byte
    kControl,    // a control key, 0x00..0x1F or 0x7F: code is its byte
    kIgnored,    // an extended key, Alt-x, or a character the code page lacks
  };
  Kind kind = Kind::kIgnored;
  uint8_t code = 0;
};

// Terminal bytes to keys. Escape sequences (CSI and SS3 with their
// parameters) and Alt-x (Esc and a key at once) come out as one ignored key;
// an Esc with nothing after it within the wait is the Esc key. UTF-8 is
// decoded to the code page.
class KeyDecoder {
 public:
  // How long the reader waits for the next byte of a started sequence.
  static constexpr int kSequenceWaitMs = 50;

  // Takes one byte; true with key set when it completes a key.
  bool Feed(uint8_t byte, Key& key);
  // No byte came within the wait: ends a started sequence.
  bool TimedOut(Key& key);
  // A sequence is started, so the next byte is waited for a limited time.
  bool Pending() const { return state_ != State::kIdle; }
  void Reset() { state_ = State::kIdle; }

 private:
  enum class State : uint8_t {
    kIdle,
    kEscape,      // after Esc
    kControlSeq,  // after Esc [ or Esc O: parameters up to the final byte
    kCharacter,   // inside a UTF-8 character
  };
  bool StartCharacter(uint8_t byte);
  bool FinishCharacter(Key& key);

  State state_ = State::kIdle;
  bool after_escape_ = false;  // the sequence follows an Esc: dropped whole
  uint32_t code_point_ = 0;
  uint32_t smallest_ = 0;  // below this the encoding was overlong
  int continuation_left_ = 0;
};

// The line input: echo, the 126-character limit, and the editing keys of the
// old console. The buffer keeps characters past the end of the line, which
// Ctrl-D (one) and Ctrl-F (all) bring back up to the furthest point reached.
class LineEditor {
 public:
  static constexpr size_t kMaxCapacity = 126;

  // capacity is clamped to 1..kMaxCapacity.
  LineEditor(ScreenModel& screen, size_t capacity);

  // Takes one key and echoes it on the screen; true once Enter ended the line.
  bool Feed(const Key& key);

  size_t Length() const { return length_; }
  const uint8_t* Line() const { return buffer_; }

 private:
  void Type(uint8_t byte);
  void EraseOne();
  void BringBack();

  ScreenModel& screen_;
  size_t capacity_;
  uint8_t buffer_[kMaxCapacity] = {};
  size_t length_ = 0;
  size_t reached_ = 0;  // the furthest the line has reached
};

}  // namespace fit
