// The least any implementation can cost for a run on the bundled example:
// the system calls a run of powerfit makes there once "OUT.txt" and
// "WORK.txt" exist (strace shows them), with the same byte counts, in the
// same order, and nothing else: no arithmetic, no allocation. Standard
// error is taken to be /dev/null or a plain file, which never make a screen
// write wait. bench/whole-run times it, linked statically, beside powerfit
// and /bin/true.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace {

constexpr size_t kBlock = 128;  // a text file's buffer
char buffer[kBlock];

// Screen statements without a terminal: one write each, with the lengths
// the example's report has before the system file, after the solution file
// and after the directory's lock is given back.
constexpr size_t kScreenBefore[] = {6, 2, 26, 2, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 2};
constexpr size_t kScreenAfter[] = {2, 11, 2, 11, 2};
constexpr size_t kScreenLast[] = {2, 14, 2, 21};

void OnBreak(int) {}

void Screen(const size_t* lengths, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (write(STDERR_FILENO, buffer, lengths[i]) < 0) return;
}

// Opens, checks the kind of file, and reads the given number of blocks.
void Read(const char* name, int reads) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  fstat(fd, &st);
  for (int i = 0; i < reads; ++i)
    if (read(fd, buffer, kBlock) < 0) break;
  close(fd);
}

// Looks the name up, empties the file and writes it in one block.
void Rewrite(const char* name, size_t bytes) {
  struct stat st;
  lstat(name, &st);
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (fcntl(fd, F_GETFL) < 0) return;
  fstat(fd, &st);
  if (write(fd, buffer, bytes) < 0) return;
  close(fd);
}

void Handlers(bool take) {
  struct sigaction action = {};
  action.sa_handler = take ? OnBreak : SIG_DFL;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = take ? SIG_IGN : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace

int main() {
  struct pollfd standard[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  poll(standard, 3, 0);
  Handlers(true);
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);  // none in a new session
  if (tty >= 0) close(tty);
  Read("IN.txt", 1);
  struct stat st;
  fstat(STDERR_FILENO, &st);
  Screen(kScreenBefore, sizeof kScreenBefore / sizeof kScreenBefore[0]);
  const int directory = open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (directory < 0 || flock(directory, LOCK_EX | LOCK_NB) != 0) return 1;
  Rewrite("OUT.txt", 96);
  Read("OUT.txt", 3);
  Rewrite("WORK.txt", 38);
  Read("WORK.txt", 1);
  Screen(kScreenAfter, sizeof kScreenAfter / sizeof kScreenAfter[0]);
  close(directory);
  Screen(kScreenLast, sizeof kScreenLast / sizeof kScreenLast[0]);
  // The final input waits for standard input with the break let through
  // only while waiting.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  ppoll(&input, 1, nullptr, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (read(STDIN_FILENO, buffer, 1) < 0) return 1;
  Handlers(false);
  return 0;
}
