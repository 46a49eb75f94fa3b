#include "fit/console_terminal.h"

#include <cstring>

#include "fit/console_plain.h"
#include "fit/line_editor.h"
#include "fit/screen_model.h"
#include "platform/terminal.h"

namespace fit {
namespace {

class TerminalSink final : public ByteSink {
 public:
  void Put(const uint8_t* bytes, size_t count) override { platform::WriteTerminal(bytes, count); }
};

// The console on /dev/tty: every change goes to the model first, and the
// terminal is then brought to show exactly the model.
class TerminalDevice final : public ConsoleDevice {
 public:
  TerminalDevice(int rows, int columns) : model_(rows, columns), renderer_(model_) {}
  ~TerminalDevice() override { End(); }
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void Show(const uint8_t* bytes, size_t count) override {
    model_.Write(bytes, count);
    Draw();
  }

  void Clear() override {
    model_.Clear();
    Draw();
  }

  size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) override;

  void DiscardTypeAhead() override {
    platform::DiscardTerminalInput();
    decoder_.Reset();
  }

  void End() override {
    if (ended_) return;
    ended_ = true;
    // The cursor is left where the model has it, so a failure message
    // written next to the same terminal starts where the report ended.
    // A terminal never drawn on is left as it was.
    if (drawn_) Draw();
    platform::CloseTerminal();
  }

 private:
  void Draw() {
    platform::TerminalSignalHold hold;
    if (platform::TakeRedrawDue()) renderer_.Invalidate();
    renderer_.Render(model_, sink_);
    drawn_ = true;
  }

  ScreenModel model_;
  ScreenRenderer renderer_;
  TerminalSink sink_;
  KeyDecoder decoder_;
  bool drawn_ = false;
  bool ended_ = false;
};

size_t TerminalDevice::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  LineEditor editor(model_, capacity);
  for (;;) {
    uint8_t byte = 0;
    Key key;
    bool complete = false;
    int wait = decoder_.Pending() ? KeyDecoder::kSequenceWaitMs : -1;
    switch (platform::ReadTerminalByte(byte, wait)) {
      case platform::ReadResult::kByte:
        complete = decoder_.Feed(byte, key);
        break;
      case platform::ReadResult::kTimedOut:
        complete = decoder_.TimedOut(key);
        break;
      case platform::ReadResult::kInterrupted:
        // Counts as a key: a break is acted on here.
        Draw();
        observer.AfterKey();
        continue;
      case platform::ReadResult::kClosed:
        // The terminal is gone: the line ends as with Enter.
        decoder_.Reset();
        key = Key{Key::Kind::kControl, '\r'};
        complete = true;
        break;
    }
    if (!complete) continue;
    bool ended = editor.Feed(key);
    Draw();
    observer.AfterKey();
    if (ended) break;
  }
  size_t length = editor.Length() < capacity ? editor.Length() : capacity;
  std::memcpy(line, editor.Line(), length);
  return length;
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsole() {
  switch (platform::OpenTerminal()) {
    case platform::TerminalUse::kNone:
      return nullptr;
    case platform::TerminalUse::kLine: {
      const int terminal = platform::TerminalDescriptor();
      return std::make_unique<PlainConsole>(terminal, terminal);
    }
    case platform::TerminalUse::kRaw:
      break;
  }
  int rows = 0;
  int columns = 0;
  platform::TerminalSize(rows, columns);
  return std::make_unique<TerminalDevice>(rows, columns);
}

}  // namespace fit
