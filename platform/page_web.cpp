#include <emscripten.h>

#include "platform/page.h"
#include "platform/signals.h"

namespace platform {
namespace {

// Both sides of a key: the page keeps a queue; a run that finds it empty
// sleeps until the page's next key wakes it.
EM_JS(uint32_t, NextKeyFromPage, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.powerfitPage.takeKey(wakeUp); }); });

EM_JS(void, DropKeysOnPage, (), { Module.powerfitPage.dropKeys(); });

EM_JS(void, ScreenToPage, (const char* rows, size_t size, int cursor_row, int cursor_column),
      { Module.powerfitPage.screen(UTF8ToString(rows, size), cursor_row, cursor_column); });

EM_JS(void, BytesToPage, (const uint8_t* bytes, size_t count),
      { Module.powerfitPage.screenBytes(HEAPU8.slice(bytes, bytes + count)); });

// A key travels as one number: the kind in the top byte, the code below.
constexpr uint32_t kKindShift = 24;
constexpr uint32_t kCodeMask = (1u << kKindShift) - 1;

}  // namespace

PageKey WaitForPageKey() {
  const uint32_t packed = NextKeyFromPage();
  PageKey key;
  key.kind = static_cast<PageKey::Kind>(packed >> kKindShift);
  key.code = packed & kCodeMask;
  if (key.kind == PageKey::Kind::kBreak) SetBreakPending();
  return key;
}

void DiscardPageKeys() {
  DropKeysOnPage();
}

void ShowOnPage(const char* rows, size_t size, int cursor_row, int cursor_column) {
  ScreenToPage(rows, size, cursor_row, cursor_column);
}

void RecordScreenBytes(const uint8_t* bytes, size_t count) {
  BytesToPage(bytes, count);
}

}  // namespace platform
