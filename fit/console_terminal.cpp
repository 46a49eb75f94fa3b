#include "fit/console_terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "fit/console_plain.h"
#include "fit/line_editor.h"
#include "fit/places.h"
#include "fit/screen_model.h"
#include "numtext/stop.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace fit {
namespace {

constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;
// The largest side of the screen; the position report asks for this corner.
constexpr int kLargestSide = 1000;

// Keeps the first failure of the writes since it was last taken.
class TerminalSink final : public ByteSink {
 public:
  void Put(const uint8_t* bytes, size_t count) override {
    const uint16_t code = platform::WriteTerminal(bytes, count);
    if (failure_ == 0) failure_ = code;
  }
  uint16_t TakeFailure() {
    const uint16_t code = failure_;
    failure_ = 0;
    return code;
  }

 private:
  uint16_t failure_ = 0;
};

// The sizes of one side of the screen: the model's, fixed for the run, and
// the window's as last known (0: unknown).
struct Side {
  int model;
  int window;
};

// The console on /dev/tty: every change goes to the model first, and the
// terminal is then brought to show exactly the model.
class TerminalDevice final : public ConsoleDevice {
 public:
  TerminalDevice(Side rows, Side columns) : rows_(rows), columns_(columns) {}
  ~TerminalDevice() override { End(); }
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // A failed write of the terminal fails the screen statement, as without
  // one; elsewhere (clearing, the echo of the final input, the end) the
  // drawing is all there is to lose.
  uint16_t Show(const uint8_t* bytes, size_t count) override {
    Prepare();
    model_->Write(bytes, count);
    sink_.TakeFailure();
    Draw();
    return sink_.TakeFailure();
  }

  void Clear() override {
    Prepare();
    model_->Clear();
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
  // The screen's buffers, allocated before the first byte is drawn. When
  // they cannot be, the run stops: the terminal is given back before the
  // failure is reported.
  void Prepare() {
    if (model_ != nullptr) return;
    try {
      model_ = std::make_unique<ScreenModel>(rows_.model, columns_.model);
      renderer_ = std::make_unique<ScreenRenderer>(*model_);
    } catch (const std::bad_alloc&) {
      renderer_.reset();
      model_.reset();
      numtext::ErrorStop(platform::ErrorCodeOf(ENOMEM, false), places::kScreenBuffers);
    }
    renderer_->SetWindow(rows_.window, columns_.window);
  }

  void Draw() {
    platform::TerminalSignalHold hold;
    if (platform::TakeRedrawDue()) {
      // Resized, or continued after a stop: drawn anew for the window as it
      // is now. The model keeps its size.
      int rows = 0;
      int columns = 0;
      if (platform::WindowSize(rows, columns)) {
        rows_.window = rows;
        columns_.window = columns;
      }
      renderer_->SetWindow(rows_.window, columns_.window);
    }
    renderer_->Render(*model_, sink_);
    platform::SetRegionToReset(renderer_->RegionSet());
    drawn_ = true;
  }

  Side rows_;
  Side columns_;
  std::unique_ptr<ScreenModel> model_;
  std::unique_ptr<ScreenRenderer> renderer_;
  TerminalSink sink_;
  KeyDecoder decoder_;
  bool drawn_ = false;
  bool ended_ = false;
};

size_t TerminalDevice::ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) {
  Prepare();
  LineEditor editor(*model_, capacity);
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
  // The window's size as reported; a terminal that reports none is asked
  // where its far corner is, and 80 x 25 is used when it does not answer.
  // A window larger than 1000 x 1000 is drawn in a part of that size.
  Side rows{kDefaultRows, 0};
  Side columns{kDefaultColumns, 0};
  int reported_rows = 0;
  int reported_columns = 0;
  if (platform::WindowSize(reported_rows, reported_columns)) {
    rows = {std::min(reported_rows, kLargestSide), reported_rows};
    columns = {std::min(reported_columns, kLargestSide), reported_columns};
  } else if (platform::AskWindowSize(kLargestSide, reported_rows, reported_columns)) {
    // The answer stops at the corner asked for: a window may be larger.
    rows = {std::min(reported_rows, kLargestSide),
            reported_rows < kLargestSide ? reported_rows : 0};
    columns = {std::min(reported_columns, kLargestSide),
               reported_columns < kLargestSide ? reported_columns : 0};
  }
  return std::make_unique<TerminalDevice>(rows, columns);
}

}  // namespace fit
