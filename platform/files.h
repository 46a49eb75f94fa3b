// POSIX file services in the terms the text file layer needs: each call
// returns 0 or the system's failure code (2 not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 101 disk full,
// 150..181 device failures, other errors a fixed code below 100).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Not a failure code: a break interrupted the call, and the run must end at
// once with the break code and without the console's "^C".
inline constexpr uint16_t kInterruptedByBreak = 0xFFFF;

// Opens an existing file read-only; never creates it. A directory is refused
// (5). When no entry has exactly this name, a single case-insensitive match
// in the directory is used.
uint16_t OpenExisting(const char* name, int& fd);

// Creates the file (mode 0666 less the umask), or truncates the existing one,
// found by the same name rule as OpenExisting.
uint16_t CreateOrTruncate(const char* name, int& fd);

// Reads up to capacity bytes; got = 0 is the end of the file.
uint16_t ReadBlock(int fd, uint8_t* buffer, size_t capacity, size_t& got);

// Writes all count bytes, continuing partial writes; written tells how many
// reached the file when it stops early (disk full is 101).
uint16_t WriteBlock(int fd, const uint8_t* bytes, size_t count, size_t& written);

// Writing tells how the handle was opened (an I/O error is a write fault
// then, else a read fault).
uint16_t CloseHandle(int fd, bool writing);

// Whether the handle is a character device (a terminal, /dev/null).
uint16_t IsCharacterDevice(int fd, bool& device);

// Writes all bytes, retrying interruptions, and drops whatever the
// descriptor cannot take: screen text and the failure message never fail.
void WriteAllOrDrop(int fd, const void* bytes, size_t count);

// The system's code for an errno value.
uint16_t ErrorCodeOf(int error_number, bool writing);

}  // namespace platform
