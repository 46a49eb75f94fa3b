// A console kept in memory, for tests, fuzzers and benchmarks: everything
// shown is collected, and the line input takes prepared lines.
#pragma once

#include <string>
#include <utility>

#include "fit/console.h"

namespace fit {

class MemoryConsole final : public ConsoleDevice {
 public:
  explicit MemoryConsole(std::string typed = {}) : typed_(std::move(typed)) {}

  uint16_t Show(const uint8_t* bytes, size_t count) override {
    screen_.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
  }
  void Clear() override { ++clears_; }
  // Takes the typed bytes up to the next CR or LF; nothing left is Enter.
  size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) override {
    size_t length = 0;
    for (;;) {
      const bool enter = next_ >= typed_.size();
      const char key = enter ? '\r' : typed_[next_++];
      observer.AfterKey();
      if (key == '\r' || key == '\n') return length;
      if (length < capacity) line[length++] = static_cast<uint8_t>(key);
    }
  }
  void DiscardTypeAhead() override { next_ = typed_.size(); }
  void End() override { ++ends_; }

  const std::string& screen() const { return screen_; }
  int clears() const { return clears_; }
  int ends() const { return ends_; }

 private:
  std::string typed_;
  size_t next_ = 0;
  std::string screen_;
  int clears_ = 0;
  int ends_ = 0;
};

}  // namespace fit
