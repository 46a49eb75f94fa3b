#include "fit/line_editor.h"

#include <algorithm>

namespace fit {
namespace {

constexpr uint8_t kEscapeByte = 0x1B;

Key Control(uint8_t code) {
  return Key{Key::Kind::kControl, code};
}
Key Character(uint8_t code) {
  return Key{Key::Kind::kCharacter, code};
}
Key Ignored() {
  return Key{Key::Kind::kIgnored, 0};
}

// The editing keys of the line input; every other control key is ignored.
enum : uint8_t {
  kCtrlA = 0x01,  // erase the line
  kCtrlD = 0x04,  // bring back one character
  kCtrlF = 0x06,  // bring back all characters
  kCtrlH = 0x08,  // erase one character
  kEnter = 0x0D,
  kCtrlS = 0x13,   // erase one character
  kEsc = 0x1B,     // erase the line
  kDelete = 0x7F,  // the Backspace key of most terminals
};

}  // namespace

// ---------------------------------------------------------------------------
// Key decoder

bool KeyDecoder::StartCharacter(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuation_left_ = 1;
    code_point_ = byte & 0x1Fu;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuation_left_ = 2;
    code_point_ = byte & 0x0Fu;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuation_left_ = 3;
    code_point_ = byte & 0x07u;
    smallest_ = 0x10000;
  } else {
    return false;
  }
  state_ = State::kCharacter;
  return true;
}

bool KeyDecoder::FinishCharacter(Key& key) {
  state_ = State::kIdle;
  bool valid = code_point_ >= smallest_ && code_point_ <= 0x10FFFF &&
               (code_point_ < 0xD800 || code_point_ > 0xDFFF);
  uint8_t byte = 0;
  key = !after_escape_ && valid && CodePageByteOf(code_point_, byte) ? Character(byte) : Ignored();
  after_escape_ = false;
  return true;
}

bool KeyDecoder::Feed(uint8_t byte, Key& key) {
  switch (state_) {
    case State::kIdle:
      break;
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state_ = State::kControlSeq;
        return false;
      }
      // Esc Esc: Alt with Esc, or Alt with a sequence that follows.
      if (byte == kEscapeByte) {
        after_escape_ = true;
        return false;
      }
      after_escape_ = true;
      if (StartCharacter(byte)) return false;
      state_ = State::kIdle;
      after_escape_ = false;
      key = Ignored();  // Alt-x
      return true;
    case State::kControlSeq:
      // Parameter and intermediate bytes, then any other byte ends it.
      if (byte >= 0x20 && byte <= 0x3F) return false;
      state_ = State::kIdle;
      after_escape_ = false;
      key = Ignored();
      return true;
    case State::kCharacter:
      if ((byte & 0xC0) == 0x80) {
        code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
        if (--continuation_left_ > 0) return false;
        return FinishCharacter(key);
      }
      // A broken character is dropped; this byte starts afresh.
      state_ = State::kIdle;
      after_escape_ = false;
      break;
  }
  if (byte == kEscapeByte) {
    state_ = State::kEscape;
    return false;
  }
  if (StartCharacter(byte)) return false;
  if (byte < 0x20 || byte == 0x7F) {
    key = Control(byte);
  } else if (byte < 0x80) {
    key = Character(byte);
  } else {
    key = Ignored();  // a stray continuation or a byte UTF-8 never uses
  }
  return true;
}

bool KeyDecoder::TimedOut(Key& key) {
  if (state_ == State::kIdle) return false;
  key = state_ == State::kEscape && !after_escape_ ? Control(kEscapeByte) : Ignored();
  state_ = State::kIdle;
  after_escape_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// Line editor

LineEditor::LineEditor(ScreenModel& screen, size_t capacity)
    : screen_(screen), capacity_(std::clamp<size_t>(capacity, 1, kMaxCapacity)) {}

void LineEditor::Type(uint8_t byte) {
  // Beyond the limit characters are dropped without a sound.
  if (length_ == capacity_) return;
  buffer_[length_++] = byte;
  reached_ = std::max(reached_, length_);
  screen_.Write(byte);
}

void LineEditor::BringBack() {
  if (length_ == reached_) return;
  screen_.Write(buffer_[length_++]);
}

void LineEditor::EraseOne() {
  if (length_ == 0) return;
  --length_;
  int row = screen_.CursorRow();
  int column = screen_.CursorColumn();
  if (column > 0) {
    --column;
  } else if (row > 0) {
    // The character stands in the last column of the row above.
    --row;
    column = screen_.Columns() - 1;
  } else {
    return;  // scrolled off the top: nothing left to blank
  }
  screen_.MoveCursor(row, column);
  screen_.PutCell(row, column, ' ');
}

bool LineEditor::Feed(const Key& key) {
  if (key.kind == Key::Kind::kCharacter) {
    Type(key.code);
    return false;
  }
  if (key.kind != Key::Kind::kControl) return false;
  switch (key.code) {
    case kCtrlH:
    case kDelete:
    case kCtrlS:
      EraseOne();
      return false;
    case kEsc:
    case kCtrlA:
      while (length_ > 0) EraseOne();
      return false;
    case kCtrlD:
      BringBack();
      return false;
    case kCtrlF:
      while (length_ < reached_) BringBack();
      return false;
    case kEnter:
      screen_.Write('\r');
      screen_.Write('\n');
      return true;
    default:
      return false;
  }
}

}  // namespace fit
