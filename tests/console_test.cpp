// The console's two text files on a device kept in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fit/console.h"
#include "fit/console_memory.h"
#include "numtext/stop.h"
#include "numtext/textfile.h"
#include "platform/signals.h"

namespace {

using fit::MemoryConsole;
using numtext::TextFile;

// Text goes into the file's buffer with no end of statement after it, so short text stays off the
// device until something flushes it.
void Put(TextFile& file, const std::string& text) {
  numtext::PutBytes(file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

class ConsoleTest : public ::testing::Test {
 protected:
  // The I/O result and the pending break are globals shared by the tests, so both are reset on the
  // way in and out.
  void SetUp() override {
    numtext::IoResult = 0;
    platform::ClearBreakPending();
  }
  void TearDown() override {
    fit::CloseConsole();
    platform::ClearBreakPending();
    numtext::IoResult = 0;
  }
  // The device outlives the test body, so that TearDown can close the console.
  MemoryConsole& Bind(std::string typed = {}) {
    // Call this once per test: assigning destroys the previous device before the console is bound
    // to the new one.
    device_ = std::make_unique<MemoryConsole>(std::move(typed));
    fit::BindConsole(*device_);
    return *device_;
  }
  std::unique_ptr<MemoryConsole> device_;
};

TEST_F(ConsoleTest, TextIsShownAtTheEndOfEachStatementOrWhenTheBufferFills) {
  MemoryConsole& device = Bind();
  TextFile& screen = fit::ScreenOutput();
  Put(screen, "abc");
  EXPECT_EQ(device.screen(), "");
  numtext::EndStatement(screen);
  EXPECT_EQ(device.screen(), "abc");
  numtext::WriteLineEnd(screen);
  EXPECT_EQ(device.screen(), "abc\r\n");
  // Of the 130 characters, 128 fill the buffer and are shown at once. The other 2 wait for the
  // close. The 5 counts the earlier "abc" with its CR LF.
  const std::string long_text(130, 'x');
  Put(screen, long_text);
  EXPECT_EQ(device.screen().size(), 5u + 128u);
  fit::CloseConsole();
  EXPECT_EQ(device.screen(), "abc\r\n" + long_text);
  EXPECT_EQ(device.ends(), 1);
}

TEST_F(ConsoleTest, BreakIsExaminedAfterTheStatementIsShown) {
  MemoryConsole& device = Bind("typed ahead\r");
  TextFile& screen = fit::ScreenOutput();
  // The break is already pending when the text is written, yet it may only stop the run at the
  // line end, after "line" has reached the screen.
  platform::SetBreakPending();
  Put(screen, "line");
  try {
    numtext::WriteLineEnd(screen);
    FAIL() << "no break";
  } catch (const numtext::RunStop& stop) {
    EXPECT_EQ(stop.code, 255);
    EXPECT_EQ(stop.kind, numtext::StopKind::kBreak);
  }
  EXPECT_EQ(device.screen(), "line\r\n^C\r\n");
  EXPECT_FALSE(platform::BreakPending());
}

TEST_F(ConsoleTest, WaitForEnterTakesOneLineOfAtMost126Characters) {
  // Of the 200 characters 126 are kept and the rest of that line is dropped, so the second wait
  // gets "next" and not leftover k's.
  Bind(std::string(200, 'k') + "\rnext\r");
  fit::WaitForEnter();
  EXPECT_EQ(numtext::IoResult, 0);
  TextFile& keyboard = fit::KeyboardInput();
  EXPECT_EQ(keyboard.end, 128);  // 126 characters and CR LF
  EXPECT_EQ(keyboard.position, keyboard.end);
  fit::WaitForEnter();
  EXPECT_EQ(keyboard.end, 6);  // "next" and CR LF
}

TEST_F(ConsoleTest, ClosingShowsBufferedTextEvenAfterAFailure) {
  MemoryConsole& device = Bind();
  Put(fit::ScreenOutput(), "partial");
  // A pending error code must not keep the close from flushing.
  numtext::IoResult = 106;
  fit::CloseConsole();
  EXPECT_EQ(device.screen(), "partial");
}

}  // namespace
