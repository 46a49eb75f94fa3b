// Sweeps runs of consecutive significands through the library's shortest
// text and the exact comparisons it replaces, and prints every operand on
// which they differ. A binade has 2^39 significands and the exact form
// takes microseconds, so a sweep covers runs of COUNT at the bottom, the
// middle and the top of each binade given, both signs, on N threads:
//
//   shortest-sweep [--count=N] [--threads=N] EXPONENT_BYTE...
//
// (default 4096 a run, one thread).
//
// Status 0 when every text agrees, 1 when one differs, 2 for bad usage.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "real6/real6.hpp"
#include "tests/support/shortest_reference.h"

namespace {

using real6::Real6;

constexpr uint64_t kTop = uint64_t{1} << 39;

struct Run {
  unsigned exponent_byte;
  uint64_t first;  // significand
  uint64_t count;
};

bool ParseNumber(const char* text, uint64_t& out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t count = 4096;
  uint64_t threads_wanted = 1;
  std::vector<unsigned> bytes;
  for (int i = 1; i < argc; ++i) {
    uint64_t n = 0;
    if (std::strncmp(argv[i], "--count=", 8) == 0 && ParseNumber(argv[i] + 8, count) &&
        count >= 1 && count <= kTop / 3) {
      continue;
    }
    if (std::strncmp(argv[i], "--threads=", 10) == 0 && ParseNumber(argv[i] + 10, threads_wanted) &&
        threads_wanted >= 1 && threads_wanted <= 256) {
      continue;
    }
    if (ParseNumber(argv[i], n) && n >= 1 && n <= 255) {
      bytes.push_back(static_cast<unsigned>(n));
      continue;
    }
    std::fprintf(stderr, "usage: shortest-sweep [--count=N] [--threads=N] EXPONENT_BYTE...\n");
    return 2;
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "usage: shortest-sweep [--count=N] [--threads=N] EXPONENT_BYTE...\n");
    return 2;
  }

  // Runs of at most 4096, so that the processors share the work evenly.
  std::vector<Run> runs;
  for (unsigned byte : bytes) {
    for (uint64_t start : {kTop, kTop + kTop / 2 - count / 2, 2 * kTop - count}) {
      for (uint64_t done = 0; done < count; done += 4096) {
        runs.push_back({byte, start + done, std::min<uint64_t>(4096, count - done)});
      }
    }
  }

  std::atomic<size_t> next{0};
  std::atomic<uint64_t> checked{0};
  std::atomic<int> differing{0};
  auto sweep = [&] {
    for (size_t r = next++; r < runs.size(); r = next++) {
      const Run& run = runs[r];
      for (uint64_t m = run.first; m < run.first + run.count; ++m) {
        for (bool negative : {false, true}) {
          const Real6 x = Real6::FromParts(negative, run.exponent_byte, m - kTop);
          char fast[real6::kShortestLimit];
          char exact[real6::kShortestLimit];
          const std::string got(fast, real6::Shortest(x, fast));
          const std::string want(exact, shortest_reference::Shortest(x, exact));
          if (got != want && ++differing <= 20) {
            std::printf("%02X%02X%02X%02X%02X%02X: %s, exactly %s\n", x.bytes[0], x.bytes[1],
                        x.bytes[2], x.bytes[3], x.bytes[4], x.bytes[5], got.c_str(), want.c_str());
          }
        }
      }
      checked += 2 * run.count;
    }
  };
  std::vector<std::thread> threads;
  for (uint64_t t = 1; t < threads_wanted; ++t) threads.emplace_back(sweep);
  sweep();
  for (std::thread& t : threads) t.join();

  std::printf("%llu values in %zu binades, %d differ\n",
              static_cast<unsigned long long>(checked.load()), bytes.size(), differing.load());
  return differing == 0 ? 0 : 1;
}
