// Times whole runs of programs, each started directly in a new session
// (posix_spawn with POSIX_SPAWN_SETSID: no terminal, no shell or setsid in
// between), standard input, output and error on /dev/null, in the current
// directory. The programs take turns run by run, so a change in the
// machine's load falls on all of them alike.
//
//   powerfit-spawn-timer RUNS PROGRAM...
//
// Prints one line per program: its path and the median and the mean wall
// time of a run in nanoseconds. A run that does not exit with status 0 ends
// the timing with status 1.
//
//   powerfit-spawn-timer --peak PROGRAM...
//
// Runs each program five times, the same way but traced, and prints its
// path and the least of its peak resident sets in KiB (VmHWM, read when it
// is about to exit). The
// kernel's own count (ru_maxrss) would not do: it takes in the memory of
// the process the program was started from, before the exec.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Program {
  char* path;
  std::vector<int64_t> ns;
};

// VmHWM of a process, in KiB; -1 when it cannot be read.
long PeakKib(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = std::fopen(name, "r");
  if (status == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

// One traced run: stopped after its exec and again as it exits, where its
// memory is still there to read.
long TracedPeakKib(char* path, int in, int out) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    char* child_argv[] = {path, nullptr};
    execv(path, child_argv);
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  long kib = -1;
  if (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      int signal = WSTOPSIG(status);
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        kib = PeakKib(pid);
        signal = 0;
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kib : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: powerfit-spawn-timer RUNS PROGRAM...\n"
        "       powerfit-spawn-timer --peak PROGRAM...\n",
        stderr);
    return 2;
  }
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0) {
    std::perror("powerfit-spawn-timer: /dev/null");
    return 1;
  }
  if (std::strcmp(argv[1], "--peak") == 0) {
    for (int i = 2; i < argc; ++i) {
      long kib = -1;
      for (int run = 0; run < 5; ++run) {
        const long peak = TracedPeakKib(argv[i], in, out);
        if (peak < 0) {
          kib = -1;
          break;
        }
        if (kib < 0 || peak < kib) kib = peak;
      }
      if (kib < 0) {
        std::fprintf(stderr, "powerfit-spawn-timer: no peak for %s\n", argv[i]);
        return 1;
      }
      std::printf("%s %ld\n", argv[i], kib);
    }
    return 0;
  }

  const long runs = std::strtol(argv[1], nullptr, 10);
  if (runs <= 0) {
    std::fputs("powerfit-spawn-timer: RUNS must be positive\n", stderr);
    return 2;
  }
  std::vector<Program> programs;
  for (int i = 2; i < argc; ++i) programs.push_back({argv[i], {}});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  for (long run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      char* child_argv[] = {program.path, nullptr};
      pid_t pid;
      int status = 0;
      const int64_t start = NowNs();
      const int error = posix_spawn(&pid, program.path, &actions, &attributes, child_argv, environ);
      if (error == 0 && waitpid(pid, &status, 0) != pid) status = -1;
      const int64_t elapsed = NowNs() - start;
      if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "powerfit-spawn-timer: %s did not end with status 0\n", program.path);
        return 1;
      }
      program.ns.push_back(elapsed);
    }
  }

  for (Program& program : programs) {
    std::vector<int64_t>& ns = program.ns;
    std::sort(ns.begin(), ns.end());
    int64_t sum = 0;
    for (int64_t t : ns) sum += t;
    const size_t n = ns.size();
    const int64_t median = n % 2 ? ns[n / 2] : (ns[n / 2 - 1] + ns[n / 2]) / 2;
    std::printf("%s %lld %lld\n", program.path, static_cast<long long>(median),
                static_cast<long long>(sum / static_cast<int64_t>(n)));
  }
  return 0;
}
