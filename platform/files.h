// POSIX file services in the terms the text file layer needs: each call
// returns 0 or the system's failure code (2 not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 101 disk full,
// 150..181 device failures, other errors a fixed code below 100).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Not a failure code: a break interrupted the call, and the run must end at
// once with the break code and without the console's "^C".
inline constexpr uint16_t kInterruptedByBreak = 0xFFFF;

// Data files never make a call that waits with a break pending, and a break
// during a wait ends it (kInterruptedByBreak). They are opened non-blocking
// and stay so, which changes nothing for plain files; a FIFO or a device
// then waits in a poll that lets the break in only there.

// Opens an existing file read-only; never creates it. A directory is refused
// (5). When no entry has exactly this name, a single case-insensitive match
// in the directory is used; a directory that may not be read has none, but a
// failure of the look-up itself is reported as itself. A FIFO is waited on
// until it has had a writer.
uint16_t OpenExisting(const char* name, int& fd);

// Creates the file (mode 0666 less the umask), or truncates the existing one,
// found by the same name rule as OpenExisting. A missing path is 3.
uint16_t CreateOrTruncate(const char* name, int& fd);

// Reads up to capacity bytes; got = 0 is the end of the file.
uint16_t ReadBlock(int fd, uint8_t* buffer, size_t capacity, size_t& got);

// Writes all count bytes, continuing partial writes; written tells how many
// reached the file when it stops early (disk full is 101).
uint16_t WriteBlock(int fd, const uint8_t* bytes, size_t count, size_t& written);

// An advisory lock on the working directory itself, held from before
// "OUT.txt" is written until "WORK.txt" has been read back, so that runs in
// one directory do not overlap there; no file is added for it. fd is -1
// when the directory cannot be opened or locked (no read permission, a file
// system without locks): the run goes on unlocked. The only failure is a
// break during the wait for another run.
uint16_t LockWorkingDirectory(int& fd);
void UnlockWorkingDirectory(int fd);

// Writing tells how the handle was opened (an I/O error is a write fault
// then, else a read fault).
uint16_t CloseHandle(int fd, bool writing);

// Whether the handle is a character device (a terminal, /dev/null).
uint16_t IsCharacterDevice(int fd, bool& device);

// The standard streams are shared with other processes, so they keep their
// blocking mode; waiting on them is a poll that lets the break in only there,
// and the read or write after it is made without waiting.

// One read or write that never waits, whatever the descriptor's mode (-1 and
// EAGAIN when it would): a blocking descriptor is made non-blocking for this
// call only, with every signal held meanwhile.
ssize_t ReadNow(int fd, void* bytes, size_t count);
ssize_t WriteNow(int fd, const void* bytes, size_t count);

// Whether writes to or reads of the descriptor can wait (anything but a
// plain file or /dev/null).
bool MayWait(int fd);

// Writes screen text to a standard stream: 0 when written, or dropped by a
// closed pipe (nobody reads it); the failure code of any other failed write
// (101 for a full disk or an oversized file, 160 for an I/O error, ...);
// kInterruptedByBreak when a break came and the stream cannot take the text
// without waiting.
uint16_t WriteStream(int fd, const void* bytes, size_t count, bool may_wait);

// Writes the failure message to a standard stream as WriteStream writes the
// screen's text, waiting as long as the stream takes no more for now. Only a
// break that comes during that wait, or a failed write, drops the rest: the
// failure message never fails. A break the run left pending is cleared.
void WriteMessage(int fd, const void* bytes, size_t count);

enum class StreamRead : uint8_t { kByte, kEnd, kInterrupted };
// Reads one byte of a standard stream; an error is the end of input, a break
// pending while it would have to wait is kInterrupted.
StreamRead ReadStreamByte(int fd, uint8_t& byte);

// The system's code for an errno value.
uint16_t ErrorCodeOf(int error_number, bool writing);

}  // namespace platform
