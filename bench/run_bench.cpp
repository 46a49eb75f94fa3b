// The whole fit in-process: the run sequence with every stage on the bundled
// example, its three files in a temporary directory and the screen kept in
// memory. No host counterpart: the row shows what one complete fit costs
// without the start-up of a process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fit/console_memory.h"
#include "fit/run.h"

namespace {

// Works in a fresh directory (under TMPDIR, else /tmp) holding a copy of the
// example's IN.txt, and goes back to the previous working directory when
// done.
class ExampleDirectory {
 public:
  ExampleDirectory() {
    previous_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    pattern += "/powerfit-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::error_code error;
    std::filesystem::copy_file(POWERFIT_SOURCE_DIR "/examples/IN.txt", path_ + "/IN.txt", error);
    ready_ = !error && chdir(path_.c_str()) == 0;
  }
  ~ExampleDirectory() {
    if (previous_ >= 0) {
      if (fchdir(previous_) != 0) std::perror("fchdir");
      close(previous_);
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ExampleDirectory(const ExampleDirectory&) = delete;
  ExampleDirectory& operator=(const ExampleDirectory&) = delete;

  bool ready() const { return ready_; }

 private:
  int previous_ = -1;
  std::string path_;
  bool ready_ = false;
};

void WholeFit(benchmark::State& state) {
  ExampleDirectory directory;
  if (!directory.ready()) {
    state.SkipWithError("cannot prepare a directory with the example");
    return;
  }
  for (auto _ : state) {
    fit::MemoryConsole console;
    const fit::RunResult result = fit::RunProgram(console);
    if (result.exit_code != 0) {
      state.SkipWithError("the run on the example failed");
      break;
    }
    benchmark::DoNotOptimize(console.screen().size());
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall time: most of a run is the file system's work on the three files.
BENCHMARK(WholeFit)->Name("fit/whole run in-process/real6")->UseRealTime();

}  // namespace
