// The console in a web page: the console's own screen model, 25 rows of 80
// columns as on the old display, drawn by the page, and the line input fed
// by the page's keys.
#pragma once

#include <string>

#include "fit/console.h"
#include "fit/screen_model.h"

namespace fit {

class PageConsole final : public ConsoleDevice {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  PageConsole();

  uint16_t Show(const uint8_t* bytes, size_t count) override;
  void Clear() override;
  size_t ReadLine(uint8_t* line, size_t capacity, KeyObserver& observer) override;
  void DiscardTypeAhead() override;
  void End() override;

  const ScreenModel& Screen() const { return model_; }

 private:
  void Draw();

  ScreenModel model_;
  std::string rows_;  // the picture handed to the page, kept for its storage
};

// The screen's cells as text: each row's glyphs in UTF-8 and a line feed.
void ScreenText(const ScreenModel& model, std::string& text);

}  // namespace fit
