// The file work of a run on the bundled example and nothing else: the same
// opens, reads, writes and closes, with byte counts of the example's files
// and screen, and no arithmetic. bench/whole-run times it beside powerfit,
// which shows how much of a run is the file system's part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace {

constexpr size_t kBlock = 128;         // a text file's buffer
constexpr size_t kSystemBytes = 96;    // "OUT.txt" of the example
constexpr size_t kSolutionBytes = 38;  // "WORK.txt" of the example
constexpr int kScreenLines = 28;       // screen lines without a terminal
constexpr size_t kScreenLine = 27;

char buffer[kBlock * 4];

// Opens, checks the kind of file and reads in blocks to the end.
void ReadAll(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  fstat(fd, &st);
  while (read(fd, buffer, kBlock) > 0) {
  }
  close(fd);
}

void Rewrite(const char* name, size_t bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st;
  fstat(fd, &st);
  if (write(fd, buffer, bytes) < 0) return;
  close(fd);
}

void Screen(int lines) {
  for (int i = 0; i < lines; ++i)
    if (write(STDERR_FILENO, buffer, kScreenLine) < 0) return;
}

}  // namespace

int main() {
  ReadAll("IN.txt");
  Screen(kScreenLines / 2);
  struct stat st;
  lstat("OUT.txt", &st);
  Rewrite("OUT.txt", kSystemBytes);
  ReadAll("OUT.txt");
  lstat("WORK.txt", &st);
  Rewrite("WORK.txt", kSolutionBytes);
  ReadAll("WORK.txt");
  Screen(kScreenLines / 2);
  return 0;
}
