// The console without a terminal: the screen's bytes go unchanged to
// standard error, clearing writes nothing, and the line input reads standard
// input up to and including the first CR or LF, without echo or editing.
#pragma once

#include "fit/console.h"

namespace fit {

class PlainConsole final : public ConsoleDevice {
 public:
  void Show(const uint8_t* bytes, size_t count) override;
  void Clear() override {}
  size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) override;
  void DiscardTypeAhead() override {}
  void End() override {}
};

}  // namespace fit
