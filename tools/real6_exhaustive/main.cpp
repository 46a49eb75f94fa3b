// real6-exhaustive FUNCTION --from A --to B [--exponent E] [--jobs N]
//
// Holds the fast form of a standard function to its plain form on every
// fraction f in [A, B) (0 <= A <= B <= 2^39) of one binade, exponent byte E
// (default 129, the binade [1, 2)), with both signs where the function takes
// both. A failure counts as an outcome: both forms must fail with the same
// code. Prints the first differing arguments, then one line "N checked, M
// differ" with the rate; exits 0 when none differ, 1 when some do, 2 on a
// bad command line. The range is cut into blocks that N threads (default:
// every processor) take in turn.
//
// The square root's rounds scale exactly with the exponent on every exponent
// byte (no step comes near the ends of the range; stdfunc_test holds both
// forms to it at each one), so exponent bytes 128 and 129 cover every root.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "numtext/real6.h"
#include "numtext/stdfunc.h"

namespace {

using numtext::Real6;

constexpr uint64_t kFractions = uint64_t{1} << 39;
constexpr uint64_t kBlock = uint64_t{1} << 16;
constexpr size_t kShownDifferences = 10;

struct Function {
  std::string_view name;
  numtext::FunctionResult (*fast)(Real6);
  numtext::FunctionResult (*plain)(Real6);
  bool negative_too;  // defined for negative arguments as well
};

constexpr Function kFunctions[] = {
    {"sqrt", numtext::FastSqrt, numtext::PlainSqrt, false},
    {"ln", numtext::FastLn, numtext::PlainLn, false},
    {"exp", numtext::FastExp, numtext::PlainExp, true},
};

// The result's bits, or the failure's code above them.
uint64_t Outcome(numtext::FunctionResult (*f)(Real6), Real6 x) {
  const numtext::FunctionResult r = f(x);
  return r.failure != 0 ? uint64_t{r.failure} << 48 : r.value.Bits();
}

std::string Shown(uint64_t outcome) {
  char text[32];
  if (outcome >> 48) {
    std::snprintf(text, sizeof text, "failure %u", static_cast<unsigned>(outcome >> 48));
  } else {
    const Real6 x = Real6::FromBits(outcome);
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", x.Byte(0), x.Byte(1), x.Byte(2),
                  x.Byte(3), x.Byte(4), x.Byte(5));
  }
  return text;
}

struct Difference {
  uint64_t argument;  // the bits
  uint64_t fast;
  uint64_t plain;
};

// Ordered as the arguments are walked: by fraction, then sign.
bool Earlier(const Difference& a, const Difference& b) {
  const uint64_t fa = (a.argument >> 8) & numtext::Real6Format::kFractionMask;
  const uint64_t fb = (b.argument >> 8) & numtext::Real6Format::kFractionMask;
  return fa != fb ? fa < fb : a.argument < b.argument;
}

struct Options {
  const Function* function = nullptr;
  uint64_t from = 0;
  uint64_t to = 0;
  unsigned exponent = 129;
  unsigned jobs = 0;
};

bool Number(std::string_view text, uint64_t max, uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

int Usage(const char* complaint) {
  std::fprintf(stderr,
               "real6-exhaustive: %s\n"
               "usage: real6-exhaustive sqrt|ln|exp --from A --to B [--exponent E] [--jobs N]\n"
               "  every fraction in [A, B), 0 <= A <= B <= 2^39 (decimal or 0x hex),\n"
               "  exponent byte E in 1..255 (default 129), N threads (default: every processor)\n",
               complaint);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool have_from = false;
  bool have_to = false;
  if (argc < 2) return Usage("no function named");
  for (const Function& f : kFunctions) {
    if (f.name == argv[1]) o.function = &f;
  }
  if (o.function == nullptr) return Usage("unknown function");
  for (int i = 2; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage("an option without its value");
    const std::string_view value = argv[i + 1];
    uint64_t n = 0;
    if (option == "--from" && Number(value, kFractions, n)) {
      o.from = n;
      have_from = true;
    } else if (option == "--to" && Number(value, kFractions, n)) {
      o.to = n;
      have_to = true;
    } else if (option == "--exponent" && Number(value, 255, n) && n >= 1) {
      o.exponent = static_cast<unsigned>(n);
    } else if (option == "--jobs" && Number(value, 1024, n) && n >= 1) {
      o.jobs = static_cast<unsigned>(n);
    } else {
      return Usage("a bad option or value");
    }
  }
  if (!have_from || !have_to) return Usage("--from and --to are needed");
  if (o.from > o.to) return Usage("--from is above --to");
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());

  const Function& fn = *o.function;
  std::atomic<uint64_t> next{o.from};
  std::atomic<uint64_t> differ{0};
  std::mutex found_lock;
  std::vector<Difference> found;  // the earliest few

  const auto work = [&] {
    std::vector<Difference> mine;
    uint64_t mine_differ = 0;
    for (;;) {
      const uint64_t start = next.fetch_add(kBlock);
      if (start >= o.to) break;
      const uint64_t end = std::min(o.to, start + kBlock);
      for (uint64_t f = start; f < end; ++f) {
        for (int sign = 0; sign <= int{fn.negative_too}; ++sign) {
          const Real6 x = Real6::FromBits(uint64_t{o.exponent} | f << 8 |
                                          uint64_t(sign) << numtext::Real6Format::kSignBit);
          const uint64_t fast = Outcome(fn.fast, x);
          const uint64_t plain = Outcome(fn.plain, x);
          if (fast == plain) [[likely]]
            continue;
          ++mine_differ;
          if (mine.size() < kShownDifferences) mine.push_back({x.Bits(), fast, plain});
        }
      }
    }
    differ += mine_differ;
    const std::lock_guard<std::mutex> hold(found_lock);
    found.insert(found.end(), mine.begin(), mine.end());
  };

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < o.jobs; ++j) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();

  // Each thread keeps its own earliest; the earliest overall are among them.
  std::sort(found.begin(), found.end(), Earlier);
  for (size_t i = 0; i < found.size() && i < kShownDifferences; ++i) {
    std::printf("differs: %s argument %s fast %s plain %s\n", std::string(fn.name).c_str(),
                Shown(found[i].argument).c_str(), Shown(found[i].fast).c_str(),
                Shown(found[i].plain).c_str());
  }
  const uint64_t checked = (o.to - o.from) * (fn.negative_too ? 2 : 1);
  const uint64_t elapsed = micros > 0 ? static_cast<uint64_t>(micros) : 1;
  std::printf(
      "%s exponent %u fractions [%llu, %llu): %llu checked, %llu differ, %llu per second "
      "in %llu.%03llu s on %u threads\n",
      std::string(fn.name).c_str(), o.exponent, static_cast<unsigned long long>(o.from),
      static_cast<unsigned long long>(o.to), static_cast<unsigned long long>(checked),
      static_cast<unsigned long long>(differ.load()),
      static_cast<unsigned long long>(checked * 1000000 / elapsed),
      static_cast<unsigned long long>(elapsed / 1000000),
      static_cast<unsigned long long>(elapsed / 1000 % 1000), o.jobs);
  return differ.load() == 0 ? 0 : 1;
}
