#include "numtext/textfile.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/signals.h"

namespace numtext {

uint16_t IoResult = 0;

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEndOfText = 0x1A;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};

// A break that interrupted a file call ends the run at once, before any
// code could reach IoResult.
uint16_t Checked(uint16_t code) {
  if (code == platform::kInterruptedByBreak) BreakStop(StopKind::kBreakInFileCall);
  return code;
}

// Within a statement the first failure is the one reported.
void Note(uint16_t code) {
  if (code != 0 && IoResult == 0) IoResult = code;
}

uint16_t Run(FileOperation operation, TextFile& file) {
  return operation == nullptr ? 0 : Checked(operation(file));
}

bool IsOpen(const TextFile& file) {
  return file.state == FileState::kReading || file.state == FileState::kWriting;
}

// Per-file operations of files opened through the platform.

// A break that came while the file is read or written ends the run at its
// next buffer, as one that interrupts a file call; an older one is left to
// the console.
bool BrokenSinceOpen(const TextFile& file) {
  return platform::BreakPending() && platform::BreakCount() != file.breaks_at_open;
}

// A break older than the file lets its first load through, as the console
// would find it only at its next screen write; the file may never end, so
// a later load that brings bytes ends the run as that write would.
uint16_t ReadFromHandle(TextFile& file) {
  if (BrokenSinceOpen(file)) return platform::kInterruptedByBreak;
  size_t got = 0;
  const uint16_t code = platform::ReadBlock(file.handle, file.buffer, kBufferSize, got);
  file.position = 0;
  file.end = code == 0 ? static_cast<uint16_t>(got) : 0;
  // One that came during this load is the next load's, as any since the open.
  if (file.end > 0 && file.loads++ > 0 && platform::BreakPending() &&
      platform::BreakCount() == file.breaks_at_open) {
    BreakStop(StopKind::kPendingBreak);
  }
  return code;
}

// The buffer is empty afterwards even when the write failed.
uint16_t WriteWaiting(TextFile& file, size_t& count, size_t& written) {
  count = file.position;
  file.position = 0;
  if (BrokenSinceOpen(file)) return platform::kInterruptedByBreak;
  return platform::WriteBlock(file.handle, file.buffer, count, written);
}

uint16_t WriteToDisk(TextFile& file) {
  size_t count = 0;
  size_t written = 0;
  const uint16_t code = WriteWaiting(file, count, written);
  if (code == 0 && written < count) return kDiskWriteError;
  return code;
}

// A device takes what it takes: no short-write check.
uint16_t WriteToDevice(TextFile& file) {
  size_t count = 0;
  size_t written = 0;
  return WriteWaiting(file, count, written);
}

uint16_t ReleaseHandle(TextFile& file) {
  const uint16_t code = platform::CloseHandle(file.handle, file.state == FileState::kWriting);
  file.handle = -1;
  return code;
}

void Open(TextFile& file, FileState mode) {
  if (IsOpen(file)) CloseFile(file);
  if (file.state != FileState::kClosed) {
    IoResult = kFileNotAssigned;
    return;
  }
  file.state = mode;
  file.position = 0;
  file.end = 0;
  file.loads = 0;
  // A break during the open itself is one during a file operation: the count
  // is taken before it.
  const uint32_t breaks_before = platform::BreakCount();
  int fd = -1;
  const uint16_t code = mode == FileState::kReading ? platform::OpenExisting(file.name, fd)
                                                    : platform::CreateOrTruncate(file.name, fd);
  if (code != 0) {
    file.state = FileState::kClosed;
    IoResult = Checked(code);
    return;
  }
  file.handle = fd;
  file.breaks_at_open = breaks_before;
  file.release = ReleaseHandle;
  if (mode == FileState::kReading) {
    file.transfer = ReadFromHandle;
    file.flush = nullptr;
    return;
  }
  bool device = false;
  Note(Checked(platform::IsCharacterDevice(fd, device)));
  file.transfer = device ? WriteToDevice : WriteToDisk;
  file.flush = device ? WriteToDevice : nullptr;
}

void HandOverIfFull(TextFile& file) {
  if (file.position < kBufferSize) return;
  Note(Run(file.transfer, file));
  file.position = 0;
}

}  // namespace

void AssignName(TextFile& file, std::string_view name) {
  const size_t length =
      std::min({name.size(), kMaxNameLength, static_cast<size_t>(name.find('\0'))});
  std::memcpy(file.name, name.data(), length);
  file.name[length] = '\0';
  file.state = FileState::kClosed;
  file.handle = -1;
  file.capacity = kBufferSize;
  file.position = 0;
  file.end = 0;
  file.transfer = nullptr;
  file.flush = nullptr;
  file.release = nullptr;
  file.owner = nullptr;
}

void OpenForReading(TextFile& file) {
  Open(file, FileState::kReading);
}

void OpenForWriting(TextFile& file) {
  Open(file, FileState::kWriting);
}

void CloseFile(TextFile& file) {
  if (!IsOpen(file)) {
    IoResult = kFileNotOpen;
    return;
  }
  // Reading drops the unread bytes; writing hands over the rest, possibly none.
  const uint16_t handed = file.state == FileState::kWriting ? Run(file.transfer, file) : 0;
  const uint16_t released = Run(file.release, file);
  file.state = FileState::kClosed;
  file.position = 0;
  file.end = 0;
  Note(handed);
  Note(released);
}

void SkipLine(TextFile& file) {
  if (!BeginGet(file)) return;
  // The end-of-text mark stays unread; the end of the file is no failure.
  for (int byte = PeekByte(file); byte >= 0 && byte != kEndOfText; byte = PeekByte(file)) {
    ConsumeByte(file);
    if (byte != kCarriageReturn) continue;
    // Only CR ends a line; an LF right after it, even in the next load, goes too.
    if (PeekByte(file) == kLineFeed) ConsumeByte(file);
    break;
  }
  Note(Run(file.flush, file));
}

void WriteLineEnd(TextFile& file) {
  if (!BeginPut(file)) return;
  PutBytes(file, kLineEnd);
  Note(Run(file.flush, file));
}

void EndStatement(TextFile& file) {
  if (IoResult != 0) return;
  Note(Run(file.flush, file));
}

void CheckIoResult(CallSite where) {
  if (IoResult != 0) ErrorStop(IoResult, where);
}

bool BeginGet(TextFile& file) {
  if (IoResult != 0) return false;
  if (file.state != FileState::kReading) {
    IoResult = kFileNotOpenForInput;
    return false;
  }
  return true;
}

int PeekByte(TextFile& file) {
  if (file.position >= file.end) {
    Note(Run(file.transfer, file));
    if (file.position >= file.end) return -1;
  }
  return file.buffer[file.position];
}

bool BeginPut(TextFile& file) {
  if (IoResult != 0) return false;
  if (file.state != FileState::kWriting) {
    IoResult = kFileNotOpenForOutput;
    return false;
  }
  return true;
}

void PutByte(TextFile& file, uint8_t byte) {
  file.buffer[file.position++] = byte;
  HandOverIfFull(file);
}

void PutBytes(TextFile& file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t room = std::min<size_t>(bytes.size(), kBufferSize - file.position);
    std::memcpy(file.buffer + file.position, bytes.data(), room);
    file.position = static_cast<uint16_t>(file.position + room);
    bytes = bytes.subspan(room);
    HandOverIfFull(file);
  }
}

void PutBlanks(TextFile& file, size_t count) {
  while (count > 0) {
    const size_t room = std::min<size_t>(count, kBufferSize - file.position);
    std::memset(file.buffer + file.position, kBlank, room);
    file.position = static_cast<uint16_t>(file.position + room);
    count -= room;
    HandOverIfFull(file);
  }
}

void AbandonFile(TextFile& file) {
  if (!IsOpen(file)) return;
  // Whatever the release reports, the run that used the file is over.
  if (file.release != nullptr) file.release(file);
  file.state = FileState::kClosed;
  file.handle = -1;
  file.position = 0;
  file.end = 0;
}

}  // namespace numtext
