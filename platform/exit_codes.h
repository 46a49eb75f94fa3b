// The program's exit codes, each defined here once: every failure code of
// every layer is also the exit status it ends the program with. The README's
// short list and the manual page's EXIT STATUS are tested against kExitCodes.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint16_t kNormalEnd = 0;

// The operating system's failures, mapped from errno by the file services.
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kOtherSystemError = 30;
inline constexpr uint16_t kDiskWriteError = 101;
inline constexpr uint16_t kWriteProtected = 150;
inline constexpr uint16_t kNotReady = 152;
inline constexpr uint16_t kWriteFault = 160;
inline constexpr uint16_t kReadFault = 161;

// The text file layer's own misuse codes. The program never meets them: it
// names every file before opening it and opens it before reading or writing.
inline constexpr uint16_t kFileNotAssigned = 102;
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kFileNotOpenForInput = 104;
inline constexpr uint16_t kFileNotOpenForOutput = 105;

// Reading numbers, arithmetic, the solver's limit, the break.
inline constexpr uint16_t kInvalidNumericFormat = 106;
inline constexpr uint16_t kDivisionByZero = 200;
inline constexpr uint16_t kTooManyEquations = 201;
inline constexpr uint16_t kFloatOverflow = 205;
inline constexpr uint16_t kInvalidFloatOperation = 207;
inline constexpr uint16_t kBreakCode = 255;

struct ExitCode {
  uint16_t code;
  const char* meaning;  // the README's short words for it
};

// Every status the program can end with, in ascending order.
inline constexpr ExitCode kExitCodes[] = {
    {kNormalEnd, "normal end"},
    {kFileNotFound, "file not found"},
    {kPathNotFound, "path not found"},
    {kTooManyOpenFiles, "too many open files"},
    {kAccessDenied, "access denied"},
    {kInvalidHandle, "invalid handle"},
    {kOtherSystemError, "other operating-system error"},
    {kDiskWriteError, "disk write error"},
    {kInvalidNumericFormat, "invalid numeric format"},
    {kWriteProtected, "write-protected"},
    {kNotReady, "device not ready"},
    {kWriteFault, "write fault"},
    {kReadFault, "read fault"},
    {kDivisionByZero, "division by zero"},
    {kTooManyEquations, "too many equations"},
    {kFloatOverflow, "floating-point overflow"},
    {kInvalidFloatOperation, "invalid floating-point operation"},
    {kBreakCode, "break"},
};

}  // namespace platform
