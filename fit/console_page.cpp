#include "fit/console_page.h"

#include <cstring>

#include "fit/line_editor.h"
#include "platform/page.h"

namespace fit {
namespace {

// The page's key in the line editor's terms. A character the code page
// lacks is ignored, as is every extended key.
Key EditorKey(const platform::PageKey& key) {
  using Kind = platform::PageKey::Kind;
  switch (key.kind) {
    case Kind::kCharacter: {
      uint8_t byte = 0;
      if (CodePageByteOf(key.code, byte)) return Key{Key::Kind::kCharacter, byte};
      return Key{};
    }
    case Kind::kControl:
      if (key.code < 0x20 || key.code == 0x7F) {
        return Key{Key::Kind::kControl, static_cast<uint8_t>(key.code)};
      }
      return Key{};
    case Kind::kExtended:
    case Kind::kBreak:
      break;
  }
  return Key{};
}

}  // namespace

void ScreenText(const ScreenModel& model, std::string& text) {
  text.clear();
  for (int row = 0; row < model.Rows(); ++row) {
    for (int column = 0; column < model.Columns(); ++column) {
      uint8_t glyph[3];
      const size_t size = EncodeUtf8(kCodePage437[model.At(row, column).byte], glyph);
      text.append(reinterpret_cast<const char*>(glyph), size);
    }
    text.push_back('\n');
  }
}

PageConsole::PageConsole() : model_(kRows, kColumns) {}

void PageConsole::Draw() {
  ScreenText(model_, rows_);
  platform::ShowOnPage(rows_.data(), rows_.size(), model_.CursorRow(), model_.CursorColumn());
}

// The page always takes the screen's text.
uint16_t PageConsole::Show(const uint8_t* bytes, size_t count) {
  platform::RecordScreenBytes(bytes, count);
  model_.Write(bytes, count);
  Draw();
  return 0;
}

void PageConsole::Clear() {
  model_.Clear();
  Draw();
}

size_t PageConsole::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  LineEditor editor(model_, capacity);
  for (;;) {
    const platform::PageKey key = platform::WaitForPageKey();
    // Ctrl-C feeds nothing to the line: it only makes break pending, which
    // the observer acts on.
    const bool ended = key.kind != platform::PageKey::Kind::kBreak && editor.Feed(EditorKey(key));
    Draw();
    observer.AfterKey();
    if (ended) break;
  }
  const size_t length = editor.Length() < capacity ? editor.Length() : capacity;
  std::memcpy(line, editor.Line(), length);
  return length;
}

void PageConsole::DiscardTypeAhead() {
  platform::DiscardPageKeys();
}

void PageConsole::End() {
  Draw();
}

}  // namespace fit
