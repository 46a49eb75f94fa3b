/*
 * Starts a program in a child process, feeds it input, collects both output streams and reports
 * how it ended, killing it after a time limit. The command is first rewritten from environment
 * variables, then forked with its standard streams on pipes or on descriptors the caller gives.
 * One poll loop in the parent serves the pipes until both outputs close, and the child is reaped
 * after that. Two helpers watch a running process through /proc until it blocks in a system call
 * or holds a file open.
 */
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// For runs of the programs built here (in the build tree, or a copy of
// the program): the wrapper's words followed by argv, and the program named
// by POWERFIT_TEST_PROGRAM in place of the program when that is set.
std::vector<std::string> Wrapped(std::vector<std::string> argv, bool program_copy) {
  if (argv.empty()) return argv;
  if (argv[0] == POWERFIT_BINARY) {
    const char* instead = std::getenv("POWERFIT_TEST_PROGRAM");
    // The replacement still gets the wrapper below, because this branch does not return.
    if (instead != nullptr && *instead != '\0') argv[0] = instead;
  } else if (argv[0].rfind(POWERFIT_BUILD_DIR "/", 0) != 0 && !program_copy) {
    return argv;
  }
  const char* wrapper = std::getenv("POWERFIT_TEST_WRAPPER");
  if (wrapper == nullptr || *wrapper == '\0') return argv;
  std::vector<std::string> words;
  std::istringstream in(wrapper);
  // Splits at white space only; quotes in the variable have no special meaning.
  for (std::string word; in >> word;) words.push_back(word);
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

}  // namespace

std::vector<std::string> WrappedCommand(const std::vector<std::string>& argv) {
  return Wrapped(argv, false);
}

bool WaitUntilInSystemCall(pid_t pid, long system_call, int timeout_seconds) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  // The blank ends the number, so call 1 does not match a line for call 10.
  const std::string prefix = std::to_string(system_call) + " ";
  // The same call with the same arguments in consecutive looks: blocked
  // there, not passing through a quick one on the way.
  constexpr int kStableLooks = 3;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string last;
  int stable = 0;
  for (;;) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;  // the process is gone
    if (line.rfind(prefix, 0) == 0 && line == last) {
      if (++stable >= kStableLooks) return true;
    } else {
      // A first or changed match counts as one look, so three equal lines in a row give 1, 2, 3
      // and success.
      stable = line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    last = line;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Compares whole seconds, so a limit of 5 runs out somewhere between 5 and 6 seconds.
    if (now.tv_sec - start.tv_sec > timeout_seconds) return false;
    usleep(10000);
  }
}

// Returns a write end whose reader is already closed, so writing to it raises SIGPIPE or fails
// with EPIPE. The caller owns the descriptor; -1 means no pipe was made.
int PipeNobodyReads() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  close(ends[0]);
  return ends[1];
}

bool WaitUntilFileOpen(pid_t pid, const std::string& target, int timeout_seconds) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    std::error_code error;
    std::filesystem::directory_iterator entries(fds, error);
    if (error) return false;  // the process is gone
    for (const auto& entry : entries) {
      // A descriptor closed since the listing yields an empty path and is passed over. The target
      // must be spelled as the kernel reports it, as an absolute path for a regular file.
      if (std::filesystem::read_symlink(entry.path(), error) == target) return true;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > timeout_seconds) return false;
    usleep(1000);
  }
}

ProcessResult RunProgram(const std::vector<std::string>& command, const RunOptions& options) {
  const std::vector<std::string> argv = Wrapped(command, options.program_copy);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the new program, while the dup2 copies on 0, 1 and 2
  // stay open. If the program inherited the write end of its own input, it would never see end of
  // file.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    if (options.close_stdin) {
      close(0);
    } else {
      dup2(options.stdin_fd >= 0 ? options.stdin_fd : in_pipe[0], 0);
    }
    dup2(options.stdout_fd >= 0 ? options.stdout_fd : out_pipe[1], 1);
    dup2(options.stderr_fd >= 0 ? options.stderr_fd : err_pipe[1], 2);
    if (options.run_as >= 0) {
      const auto id = static_cast<uid_t>(options.run_as);
      // The user goes last: once it is given up, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(125);
    }
    if (chdir(options.dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An ignored signal stays ignored across exec, so the default is restored here.
    signal(SIGPIPE, SIG_DFL);
    if (options.in_child) options.in_child();
    execv(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // The parent's copies of the write ends must go, or the reads below would never report end of
  // file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.after_start) options.after_start(pid);

  ProcessResult result;

  size_t written = 0;
  int in_fd = in_pipe[1];
  int held_stdin = -1;  // the write end kept open after the input
  if (options.input.empty()) {
    if (options.keep_stdin_open) {
      held_stdin = in_fd;
    } else {
      close(in_fd);
    }
    in_fd = -1;
  } else {
    // A blocking write of a large input could stall the parent while the child waits for its own
    // output to be read.
    SetNonBlocking(in_fd);
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    // Wakes at least every 200 ms, so the time limit is checked even when the child is silent.
    int ready = poll(fds, static_cast<nfds_t>(count), 200);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!killed && now.tv_sec - start.tv_sec > options.timeout_seconds) {
      // The whole session: a tracer's child too.
      kill(-pid, SIGKILL);
      // Reaches the child even if it has not yet run setsid, when no group with its number exists.
      kill(pid, SIGKILL);
      killed = true;
      result.timed_out = true;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t n = write(in_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // An error such as EPIPE means the input can't be delivered, so the rest counts as written
        // and the loop goes on collecting output.
        if (n < 0 && errno != EAGAIN) written = options.input.size();
        if (written == options.input.size()) {
          if (options.keep_stdin_open) {
            held_stdin = in_fd;
          } else {
            close(in_fd);
          }
          in_fd = -1;
        }
        continue;
      }
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (fds[i].fd == out_fd) {
          close(out_fd);
          out_fd = -1;
        } else {
          close(err_fd);
          err_fd = -1;
        }
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  rusage usage{};
  // wait4 also gives this child's own resource usage, with its peak memory in kilobytes on Linux.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Closed only after the child has ended, so that it never sees end of file on its input.
  if (held_stdin >= 0) close(held_stdin);
  result.max_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult RunPowerfitIn(const std::string& dir, RunOptions options) {
  options.dir = dir;
  return RunProgram({POWERFIT_BINARY}, options);
}

}  // namespace testsupport
