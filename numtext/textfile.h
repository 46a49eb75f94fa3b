// Text files: a named file read or written through a 128-byte buffer of its
// own. The data files and the console's standard input and output are all
// TextFile objects; the console supplies its own Transfer and Flush.
//
// Failures are never returned: an operation that fails leaves a code in
// IoResult, item operations do nothing while it is non-zero, and
// CheckIoResult ends the program with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "numtext/stop.h"

namespace numtext {

enum class FileState : uint8_t { kUnassigned = 0, kClosed, kReading, kWriting };

struct TextFile;
using FileOperation = uint16_t (*)(TextFile&);

inline constexpr uint16_t kBufferSize = 128;
inline constexpr size_t kMaxNameLength = 79;

// All zero is an unassigned file, as module state is at start.
struct TextFile {
  char name[kMaxNameLength + 1];
  FileState state;
  int handle;         // the platform's descriptor while open
  uint16_t capacity;  // kBufferSize once named
  uint16_t position;  // reading: next unread byte; writing: bytes waiting
  uint16_t end;       // reading: valid bytes in the buffer
  uint8_t buffer[kBufferSize];
  FileOperation transfer;   // reading: refill; writing: hand the waiting bytes over
  FileOperation flush;      // only for character devices and the console
  FileOperation release;    // close the handle
  void* owner;              // for the console's own operations
  uint32_t breaks_at_open;  // the platform's count of breaks just before it was opened
  uint32_t loads;           // reading: buffer loads since it was opened
};

// Codes of the layer itself.
using platform::kDiskWriteError;
using platform::kFileNotAssigned;
using platform::kFileNotOpen;
using platform::kFileNotOpenForInput;
using platform::kFileNotOpenForOutput;
using platform::kInvalidNumericFormat;

// The one system-wide code of a failed file operation; 0 means none.
extern uint16_t IoResult;

void AssignName(TextFile& file, std::string_view name);
void OpenForReading(TextFile& file);
void OpenForWriting(TextFile& file);
void CloseFile(TextFile& file);
void SkipLine(TextFile& file);
void WriteLineEnd(TextFile& file);
void EndStatement(TextFile& file);
void CheckIoResult(CallSite where = kUnnamedPlace);

// Byte level beneath the item operations of the number text forms.
//
// Reading: BeginGet checks IoResult and the state (104) and tells whether
// the item may go on. PeekByte returns the next byte without consuming it,
// refilling the buffer through Transfer when it is empty, or -1 when the
// file has ended or failed. ConsumeByte takes the byte that PeekByte
// returned.
bool BeginGet(TextFile& file);
int PeekByte(TextFile& file);
inline void ConsumeByte(TextFile& file) {
  ++file.position;
}

// Writing: BeginPut checks IoResult and the state (105). PutByte and
// PutBytes store bytes and hand a full buffer over at once.
bool BeginPut(TextFile& file);
void PutByte(TextFile& file, uint8_t byte);
void PutBytes(TextFile& file, std::span<const uint8_t> bytes);
void PutBlanks(TextFile& file, size_t count);

// Closes a data file's handle without writing anything: used when a stop
// abandons the file and the run is repeated in the same process.
void AbandonFile(TextFile& file);

}  // namespace numtext
