// solve BYTES: the bytes become the system file and go through the solver's
// own file path, so the answer is exactly the solution file the program
// would write. The files live in a scratch directory made once per process.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "numtext/textfile.h"
#include "solver/solver.h"
#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

constexpr const char* kSystemFile = "OUT.txt";
constexpr const char* kSolutionFile = "WORK.txt";

// Made on first use; removed with its files when the process ends normally.
class ScratchArea {
 public:
  ScratchArea() {
    std::string pattern = "/tmp/real6-eval-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw EvalError{"cannot make a scratch directory"};
    path_ = pattern;
  }
  ~ScratchArea() {
    unlink(PathOf(kSystemFile).c_str());
    unlink(PathOf(kSolutionFile).c_str());
    rmdir(path_.c_str());
  }
  ScratchArea(const ScratchArea&) = delete;
  ScratchArea& operator=(const ScratchArea&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

ScratchArea& Scratch() {
  static ScratchArea area;
  return area;
}

// The solver names its files relative to the working directory: work in the
// scratch directory for the command and go back afterwards, even on a stop.
class WorkIn {
 public:
  explicit WorkIn(const std::string& dir) : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(dir.c_str()) != 0) {
      if (previous_ >= 0) close(previous_);
      throw EvalError{"cannot enter the scratch directory"};
    }
  }
  ~WorkIn() {
    if (fchdir(previous_) != 0) {
      // Nothing sensible is left to do; the next command reports the failure.
    }
    close(previous_);
  }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  int previous_;
};

// Every command starts and ends with zeroed solver state, also after a stop.
class FreshSolver {
 public:
  FreshSolver() { Clear(); }
  ~FreshSolver() { Clear(); }
  FreshSolver(const FreshSolver&) = delete;
  FreshSolver& operator=(const FreshSolver&) = delete;

 private:
  static void Clear() {
    solver::ResetState();
    numtext::IoResult = 0;
  }
};

void WriteWhole(const char* name, std::string_view bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw EvalError{"cannot write the system file"};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      throw EvalError{"cannot write the system file"};
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string ReadWhole(const char* name) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) throw EvalError{"no solution file was written"};
  std::string bytes;
  char chunk[256];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

std::string Solve(Args args) {
  const std::string system = BytesArg(args[0]);
  WorkIn in_scratch(Scratch().path());
  FreshSolver fresh;
  unlink(kSolutionFile);
  WriteWhole(kSystemFile, system);

  solver::ReadSystem();
  solver::Eliminate();
  solver::BackSubstitute();
  solver::WriteSolution();
  return BytesAnswer(ReadWhole(kSolutionFile));
}

constexpr Command kSolveCommands[] = {
    {"solve", 1, Solve},
};

}  // namespace

std::span<const Command> SolveCommands() {
  return kSolveCommands;
}

}  // namespace eval
