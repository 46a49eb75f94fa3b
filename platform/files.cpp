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
// EAGAIN (also EWOULDBLOCK) waits in a poll for the descriptor to be ready.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Waits until fd is ready for events. The break is held back until the
// poll, which lets it in: a break already pending ends the wait unless the
// descriptor is ready at once, and one that comes during it ends it too.
uint16_t WaitReady(int fd, short events, bool writing) {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  for (;;) {
    sigprocmask(SIG_BLOCK, &interrupt, &previous);
    const timespec at_once{0, 0};
    struct pollfd wanted = {fd, events, 0};
    const int ready = ppoll(&wanted, 1, BreakPending() ? &at_once : nullptr, &previous);
    const int error_number = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // Hang-up and error states are left to the call that follows.
    if (ready > 0) return (wanted.revents & POLLNVAL) != 0 ? kInvalidHandle : 0;
    if (ready == 0) return kInterruptedByBreak;
    if (const uint16_t code = FailureOf(error_number, writing)) return code;
  }
}

// Makes one call on fd without waiting, whatever its mode. A stream shared
// with other processes keeps its blocking mode for them: it is non-blocking
// only for this call, with every signal held meanwhile, so that no handler
// runs and no signal ends the process while it is so.
template <typename Call>
ssize_t WithoutWaiting(int fd, Call call) {
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const int flags = fcntl(fd, F_GETFL);
  const bool switched =
      flags != -1 && (flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  const ssize_t n = call();
  const int error_number = errno;
  if (switched) {
    while (fcntl(fd, F_SETFL, flags) != 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error_number;
  return n;
}

// The single entry of the name's directory that equals the name's last part
// when letter case is ignored (old measurement files are often named IN.TXT),
// as a path in match: 0 when there is one, 2 when there is none, or more
// than one, or the directory may not be read; any other failure of the
// look-up is its own code. Reads the entries itself, so it needs no memory.
uint16_t FindCaseMatch(const char* name, char (&match)[kPathRoom]) {
  const char* slash = std::strrchr(name, '/');
  const char* base = slash == nullptr ? name : slash + 1;
  const size_t dir_length = slash == nullptr ? 0 : static_cast<size_t>(slash - name) + 1;
  if (*base == '\0' || dir_length + NAME_MAX + 1 > kPathRoom) return kFileNotFound;

  // The directory part keeps its trailing slash, so "/x" lists "/".
  std::memcpy(match, name, dir_length);
  match[dir_length] = '\0';
  const auto not_listed = [](int error_number) {
    // No such directory, or one that may not be read: the file is not found.
    return error_number == ENOENT || error_number == ENOTDIR || error_number == EACCES ||
                   error_number == EPERM
               ? kFileNotFound
               : ErrorCodeOf(error_number, false);
  };
  int dir;
  for (;;) {
    dir = open(dir_length == 0 ? "." : match, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) break;
    if (errno != EINTR) return not_listed(errno);
    if (BreakPending()) return kInterruptedByBreak;
  }
  alignas(dirent64) char entries[4096];
  int found = 0;
  uint16_t code = 0;
  while (found <= 1) {
    // As a pointer to the entry type: glibc takes any pointer, musl (the web
    // build's C library) only that one.
    const ssize_t got = getdents64(dir, reinterpret_cast<dirent64*>(entries), sizeof entries);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR && !BreakPending()) continue;
      code = errno == EINTR ? kInterruptedByBreak : not_listed(errno);
      break;
    }
    for (ssize_t at = 0; at < got && found <= 1;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (!SameIgnoringCase(entry->d_name, base)) continue;
      if (++found == 1) std::strcpy(match + dir_length, entry->d_name);
    }
  }
  close(dir);
  if (code != 0) return code;
  return found == 1 ? 0 : kFileNotFound;
}

// Whether no entry has exactly this name. One that exists is used whatever
// it is (even a dangling link), so it fails as it fails.
bool ExactEntryMissing(const char* name) {
  struct stat st;
  int result;
  do {
    result = lstat(name, &st);
  } while (result != 0 && errno == EINTR && !BreakPending());
  return result != 0 && errno == ENOENT;
}

uint16_t StatRetrying(int fd, struct stat& st, bool writing) {
  for (;;) {
    if (fstat(fd, &st) == 0) return 0;
    if (const uint16_t code = FailureOf(errno, writing)) return code;
  }
}

// Opens without waiting; only an open that cannot be made so (a FIFO opened
// for writing before it has a reader, a file under another's lease) is made
// again, waiting, armed for the break. The descriptor is non-blocking.
uint16_t OpenRetrying(const char* name, int flags, bool writing, int& fd) {
  int error_number;
  for (;;) {
    fd = open(name, flags | O_NONBLOCK, 0666);
    if (fd >= 0) return 0;
    error_number = errno;
    if (error_number == EINTR) {
      if (BreakPending()) return kInterruptedByBreak;
      continue;
    }
    const bool would_wait = error_number == EAGAIN || (writing && error_number == ENXIO);
    if (!would_wait) return ErrorCodeOf(error_number, writing);
    break;
  }
  const char* armed = ArmOpen(name);
  for (;;) {
    if (BreakPending()) break;
    fd = open(armed, flags, 0666);
    error_number = errno;
    if (fd >= 0 || error_number != EINTR) break;
  }
  if (Disarm() || (fd < 0 && BreakPending())) {
    if (fd >= 0) close(fd);
    fd = -1;
    return kInterruptedByBreak;
  }
  if (fd < 0) return ErrorCodeOf(error_number, writing);
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status | O_NONBLOCK);
  return 0;
}

}  // namespace

ssize_t ReadNow(int fd, void* bytes, size_t count) {
  return WithoutWaiting(fd, [&] { return read(fd, bytes, count); });
}

ssize_t WriteNow(int fd, const void* bytes, size_t count) {
  return WithoutWaiting(fd, [&] { return write(fd, bytes, count); });
}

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
    if (const uint16_t lookup = FindCaseMatch(name, match)) return lookup;
    code = OpenRetrying(match, O_RDONLY | O_CLOEXEC, false, opened);
  }
  if (code != 0) return code;
  // A directory opens read-only on POSIX; it is no text file.
  struct stat st;
  uint16_t refused = StatRetrying(opened, st, false);
  if (refused == 0 && S_ISDIR(st.st_mode)) refused = kAccessDenied;
  // Opened non-blocking, a FIFO would read as ended before its writer came.
  if (refused == 0 && S_ISFIFO(st.st_mode)) refused = WaitReady(opened, POLLIN, false);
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
  bool use_match = false;
  if (ExactEntryMissing(name)) {
    const uint16_t lookup = FindCaseMatch(name, match);
    if (lookup != 0 && lookup != kFileNotFound) return lookup;
    use_match = lookup == 0;
  }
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
    const uint16_t code = errno == EAGAIN ? WaitReady(fd, POLLIN, false) : FailureOf(errno, false);
    if (code != 0) return code;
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
    } else if (const uint16_t code =
                   errno == EAGAIN ? WaitReady(fd, POLLOUT, true) : FailureOf(errno, true)) {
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
  if (const uint16_t code = StatRetrying(fd, st, WritingMode(fd))) return code;
  device = S_ISCHR(st.st_mode);
  return 0;
}

uint16_t LockWorkingDirectory(int& fd) {
  fd = -1;
  int dir;
  do {
    dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dir < 0 && errno == EINTR && !BreakPending());
  if (dir < 0) return errno == EINTR ? kInterruptedByBreak : 0;
  for (;;) {
    if (flock(dir, LOCK_EX | LOCK_NB) == 0) {
      fd = dir;
      return 0;
    }
    const int error_number = errno;
    if (error_number == EWOULDBLOCK) break;
    if (error_number == EINTR && !BreakPending()) continue;
    close(dir);
    // Refused (a file system without locks, NFS on a read-only descriptor):
    // the run goes on unlocked.
    return error_number == EINTR ? kInterruptedByBreak : 0;
  }
  // Another run holds it: wait, armed for the break.
  ArmLock(dir);
  int result = -1;
  int error_number = 0;
  for (;;) {
    if (BreakPending()) break;
    result = flock(dir, LOCK_EX);
    error_number = errno;
    if (result == 0 || error_number != EINTR) break;
  }
  if (Disarm()) return kInterruptedByBreak;  // the handler closed dir
  if (result != 0) {
    close(dir);
    return BreakPending() ? kInterruptedByBreak : 0;
  }
  fd = dir;
  return 0;
}

void UnlockWorkingDirectory(int fd) {
  if (fd >= 0) close(fd);
}

bool MayWait(int fd) {
  struct stat st;
  if (StatRetrying(fd, st, false) != 0) return true;
  // /dev/null takes everything at once, like a plain file.
  const bool null_device = S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
  return !S_ISREG(st.st_mode) && !null_device;
}

uint16_t WriteStream(int fd, const void* bytes, size_t count, bool may_wait) {
  const auto* next = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // A poll that fails tells nothing: the write that follows does, and
    // waits as the stream's own mode says.
    bool polled = false;
    if (may_wait) {
      const uint16_t code = WaitReady(fd, POLLOUT, true);
      if (code == kInterruptedByBreak) return kInterruptedByBreak;
      polled = code == 0;
    }
    // After the poll the write is made without waiting: whatever filled the
    // stream meanwhile sends it back to the poll, which lets the break in.
    const ssize_t n = polled ? WriteNow(fd, next, count) : write(fd, next, count);
    if (n > 0) {
      next += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return 0;
    switch (errno) {
      case EINTR:
        if (BreakPending()) return kInterruptedByBreak;
        break;
      case EAGAIN:  // also EWOULDBLOCK
        if (!may_wait && WaitReady(fd, POLLOUT, true) == kInterruptedByBreak) {
          return kInterruptedByBreak;
        }
        break;
      case EPIPE:
        return 0;  // dropped: nobody reads
      default:
        return ErrorCodeOf(errno, true);
    }
  }
  return 0;
}

StreamRead ReadStreamByte(int fd, uint8_t& byte) {
  for (;;) {
    // A poll that fails tells nothing: the read that follows does, and waits
    // as the stream's own mode says.
    const uint16_t code = WaitReady(fd, POLLIN, false);
    if (code == kInterruptedByBreak) return StreamRead::kInterrupted;
    // After the poll the read is made without waiting: a stream drained
    // meanwhile by another reader sends it back to the poll.
    const ssize_t n = code == 0 ? ReadNow(fd, &byte, 1) : read(fd, &byte, 1);
    if (n == 1) return StreamRead::kByte;
    if (n < 0 && errno == EINTR) {
      if (BreakPending()) return StreamRead::kInterrupted;
      continue;
    }
    if (n < 0 && errno == EAGAIN) continue;
    return StreamRead::kEnd;
  }
}

void WriteMessage(int fd, const void* bytes, size_t count) {
  // The run is over: a break it left pending is not one during the message.
  ClearBreakPending();
  WriteStream(fd, bytes, count, MayWait(fd));
}

}  // namespace platform
