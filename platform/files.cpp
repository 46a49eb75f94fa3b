// POSIX file services for the text file layer.
//
// Failure codes, by errno:
//   ENOENT                          2   file not found (3 when creating)
//   ENOTDIR, ENAMETOOLONG, ELOOP    3   path not found
//   EMFILE, ENFILE                  4   too many open files
//   EACCES, EPERM, EISDIR           5   access denied (also a directory
//                                       opened for reading)
//   EBADF                           6   invalid handle
//   ENOSPC, EDQUOT, EFBIG         101   disk write error (also a write that
//                                       makes no progress)
//   EROFS                         150   write-protected
//   ENXIO, ENODEV, ENOMEDIUM      152   not ready
//   EIO                           160   on a file open for writing (write fault)
//                                 161   otherwise (read fault)
//   any other errno                30
// EINTR is retried unless break is pending; then kInterruptedByBreak.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/exit_codes.h"
#include "platform/signals.h"

namespace platform {
namespace {

// Room for a directory part and one entry name.
constexpr size_t kPathRoom = PATH_MAX + NAME_MAX + 2;

// The failure code of the errno left by a failed call, or the break when a
// break interrupted it; 0 tells the caller to retry.
uint16_t FailureOf(int error_number, bool writing) {
  if (error_number == EINTR) return BreakPending() ? kInterruptedByBreak : 0;
  return ErrorCodeOf(error_number, writing);
}

bool WritingMode(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldCase(*a) != FoldCase(*b)) return false;
  }
  return *a == *b;
}

// The single entry of the name's directory that equals the name's last part
// when letter case is ignored (old measurement files are often named IN.TXT),
// as a path in match. False when there is none, or more than one.
bool FindCaseMatch(const char* name, char (&match)[kPathRoom]) {
  const char* slash = std::strrchr(name, '/');
  const char* base = slash == nullptr ? name : slash + 1;
  const size_t dir_length = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  if (*base == '\0' || dir_length + NAME_MAX + 1 > kPathRoom) return false;

  // The directory part keeps its trailing slash, so "/x" lists "/".
  std::memcpy(match, name, dir_length);
  match[dir_length] = '\0';
  DIR* dir = opendir(dir_length == 0 ? "." : match);
  if (dir == nullptr) return false;
  int found = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!SameIgnoringCase(entry->d_name, base)) continue;
    if (++found > 1) break;
    std::strcpy(match + dir_length, entry->d_name);
  }
  closedir(dir);
  return found == 1;
}

// Whether no entry has exactly this name. One that exists is used whatever
// it is (even a dangling link), so it fails as it fails.
bool ExactEntryMissing(const char* name) {
  struct stat st;
  return lstat(name, &st) != 0 && errno == ENOENT;
}

uint16_t OpenRetrying(const char* name, int flags, bool writing, int& fd) {
  for (;;) {
    fd = open(name, flags, 0666);
    if (fd >= 0) return 0;
    if (const uint16_t code = FailureOf(errno, writing)) return code;
  }
}

}  // namespace

uint16_t ErrorCodeOf(int error_number, bool writing) {
  switch (error_number) {
    case 0:
      return 0;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kNotReady;
    case EIO:
      return writing ? kWriteFault : kReadFault;
    default:
      return kOtherSystemError;
  }
}

uint16_t OpenExisting(const char* name, int& fd) {
  fd = -1;
  int opened = -1;
  // The open of the exact name is also its lookup. A dangling link of that
  // name is not found either; the search then meets the link itself (alone
  // or beside another match), so it still fails as it fails.
  uint16_t code = OpenRetrying(name, O_RDONLY | O_CLOEXEC, false, opened);
  if (code == kFileNotFound) {
    char match[kPathRoom];
    if (!FindCaseMatch(name, match)) return kFileNotFound;
    code = OpenRetrying(match, O_RDONLY | O_CLOEXEC, false, opened);
  }
  if (code != 0) return code;
  // A directory opens read-only on POSIX; it is no text file.
  struct stat st;
  uint16_t refused = 0;
  if (fstat(opened, &st) != 0) {
    refused = ErrorCodeOf(errno, false);
  } else if (S_ISDIR(st.st_mode)) {
    refused = kAccessDenied;
  }
  if (refused != 0) {
    close(opened);
    return refused;
  }
  fd = opened;
  return 0;
}

uint16_t CreateOrTruncate(const char* name, int& fd) {
  fd = -1;
  char match[kPathRoom];
  // No trial open here: one without O_CREAT is not checked as the creating
  // open is (fs.protected_regular in sticky directories), so the exact name
  // is looked up apart. With no match at all it is created.
  const bool use_match = ExactEntryMissing(name) && FindCaseMatch(name, match);
  const uint16_t code =
      OpenRetrying(use_match ? match : name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, true, fd);
  // A file that cannot be created because its directory is missing (removed
  // meanwhile, or behind a dangling link) is a missing path, not a file.
  return code == kFileNotFound ? kPathNotFound : code;
}

uint16_t ReadBlock(int fd, uint8_t* buffer, size_t capacity, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, capacity);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return 0;
    }
    if (const uint16_t code = FailureOf(errno, false)) return code;
  }
}

uint16_t WriteBlock(int fd, const uint8_t* bytes, size_t count, size_t& written) {
  written = 0;
  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0) {
      return kDiskWriteError;
    } else if (const uint16_t code = FailureOf(errno, true)) {
      return code;
    }
  }
  return 0;
}

uint16_t CloseHandle(int fd, bool writing) {
  if (close(fd) == 0) return 0;
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never retried: a retry could close a descriptor opened meanwhile.
  if (errno == EINTR) return BreakPending() ? kInterruptedByBreak : 0;
  return ErrorCodeOf(errno, writing);
}

uint16_t IsCharacterDevice(int fd, bool& device) {
  device = false;
  struct stat st;
  if (fstat(fd, &st) != 0) return ErrorCodeOf(errno, WritingMode(fd));
  device = S_ISCHR(st.st_mode);
  return 0;
}

void WriteAllOrDrop(int fd, const void* bytes, size_t count) {
  const auto* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = write(fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    next += n;
    count -= static_cast<size_t>(n);
  }
}

}  // namespace platform
