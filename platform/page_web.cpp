#include <emscripten.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include "platform/page.h"
#include "platform/signals.h"

// The page's C library has poll but not ppoll. No signal ever comes in a
// page, so the mask has nothing to let in; the in-memory files are always
// ready.
extern "C" int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                     const sigset_t*) {
  const int ms = timeout == nullptr
                     ? -1
                     : static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_nsec / 1000000);
  return poll(fds, count, ms);
}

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
