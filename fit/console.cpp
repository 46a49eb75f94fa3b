/*
 * Joins one ConsoleDevice to two buffered text files. Screen text collects in the output file's
 * buffer until a transfer or flush hands it to the device, and keyboard input arrives one edited
 * line at a time. Everything works on the single shared console record, so BindConsole must come
 * before the files or ClearScreen are used, and CloseConsole lets go of the device again. A
 * pending break is acted on after a screen statement and after each key.
 */
#include "fit/console.h"

#include "numtext/stop.h"
#include "platform/signals.h"

namespace fit {
namespace {

using numtext::FileState;
using numtext::TextFile;

struct Console {
  ConsoleDevice* device = nullptr;
  TextFile output;
  TextFile input;
};
Console console{};

// Screen output: the buffered text is shown at every hand-over.
uint16_t ShowBuffered(TextFile& file) {
  const uint16_t code = console.device->Show(file.buffer, file.position);
  // Emptied even when Show fails, so CloseConsole does not hand over the same bytes a second time.
  file.position = 0;
  return code;
}

// End of a screen write statement: shown, then break is examined.
uint16_t ShowAndCheckBreak(TextFile& file) {
  if (const uint16_t code = ShowBuffered(file)) return code;
  CheckBreak();
  return 0;
}

uint16_t ReleaseNothing(TextFile&) {
  return 0;
}

class BreakOnKey final : public KeyObserver {
 public:
  void AfterKey() override { CheckBreak(); }
};

// Keyboard input: one edited line, followed by CR LF as a line end.
uint16_t ReadKeyboardLine(TextFile& file) {
  BreakOnKey observer;
  size_t length = console.device->ReadLine(file.buffer, kMaxInputLine, observer);
  // Guards the two bytes stored next: a larger length from a device would put them past the
  // buffer's 128 bytes. An empty line gives end = 2, a full one 126 + 2 = 128.
  if (length > kMaxInputLine) length = kMaxInputLine;
  file.buffer[length] = '\r';
  file.buffer[length + 1] = '\n';
  file.position = 0;
  file.end = static_cast<uint16_t>(length + 2);
  return 0;
}

void OpenConsoleFile(TextFile& file, FileState state, numtext::FileOperation transfer,
                     numtext::FileOperation flush) {
  file = TextFile{};
  numtext::AssignName(file, "");
  file.state = state;
  file.handle = -1;
  file.capacity = numtext::kBufferSize;
  file.position = 0;
  file.end = 0;
  file.transfer = transfer;
  file.flush = flush;
  file.release = ReleaseNothing;
  file.owner = &console;
}

}  // namespace

void BindConsole(ConsoleDevice& device) {
  console.device = &device;
  OpenConsoleFile(console.output, FileState::kWriting, ShowBuffered, ShowAndCheckBreak);
  OpenConsoleFile(console.input, FileState::kReading, ReadKeyboardLine, nullptr);
}

TextFile& ScreenOutput() {
  return console.output;
}
TextFile& KeyboardInput() {
  return console.input;
}

void ClearScreen() {
  console.device->Clear();
}

void WaitForEnter() {
  numtext::SkipLine(console.input);
}

void CheckBreak() {
  if (!platform::BreakPending()) return;
  ShowBreak();
  numtext::BreakStop(numtext::StopKind::kBreak);
}

void ShowBreak() {
  platform::ClearBreakPending();
  if (console.device == nullptr) return;
  console.device->DiscardTypeAhead();
  static constexpr uint8_t kCaretC[] = {'^', 'C', '\r', '\n'};
  console.device->Show(kCaretC, sizeof kCaretC);
}

void CloseConsole() {
  if (console.device == nullptr) return;
  // Shown whatever IoResult holds: a stop still shows the screen's text.
  if (console.output.state == FileState::kWriting && console.output.position > 0) {
    ShowBuffered(console.output);
  }
  console.output.state = FileState::kClosed;
  console.input.state = FileState::kClosed;
  ConsoleDevice* device = console.device;
  // Cleared before End, so a second CloseConsole returns at the top and the device is ended once.
  console.device = nullptr;
  device->End();
}

}  // namespace fit
