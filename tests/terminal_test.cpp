// The terminal console's parts that need no terminal: the screen model and
// its renderer, the key decoder and the line editor.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fit/console.h"
#include "fit/line_editor.h"
#include "fit/screen_model.h"
#include "tests/support/named_case.h"

namespace {

using namespace std::string_literals;
using fit::Cell;
using fit::Key;
using fit::KeyDecoder;
using fit::LineEditor;
using fit::ScreenModel;
using fit::ScreenRenderer;

// The result is exactly Columns() characters long with its blanks kept, so an expected row has to
// be written out to the full width. A cell holding byte 0 becomes an embedded NUL, which
// std::string compares like the rest.
std::string RowText(const ScreenModel& model, int row) {
  std::string text;
  for (int column = 0; column < model.Columns(); ++column) {
    text += static_cast<char>(model.At(row, column).byte);
  }
  return text;
}

// Passes the length along instead of relying on a terminator, so a text with a NUL inside reaches
// the model whole.
void WriteText(ScreenModel& model, const std::string& text) {
  model.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// ---------------------------------------------------------------------------
// Screen model

struct WriteCase : testsupport::NamedCase {
  std::string bytes;
  std::vector<std::string> rows;  // 3 rows of 4 columns
  int cursor_row;
  int cursor_column;
  // Scrolls counted from the moment the bytes are written; those of the setup are discarded first.
  int scrolls;
};

class ScreenWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWriteTest, FollowsTheConsoleWriteRules) {
  const WriteCase& c = GetParam();
  ScreenModel model(3, 4);
  model.Clear();
  // Clear leaves an event of its own. Taking the events here and dropping them makes the scroll
  // count below that of the case's bytes alone.
  model.TakeEvents();
  WriteText(model, c.bytes);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(RowText(model, row), c.rows[row]) << "row " << row;
  EXPECT_EQ(model.CursorRow(), c.cursor_row);
  EXPECT_EQ(model.CursorColumn(), c.cursor_column);
  EXPECT_EQ(model.TakeEvents().scrolls, c.scrolls);
}

// LineFeedOnTheBottomRowScrolls, traced: '1' lands at 0,0; the line feeds and returns put '2' at
// 1,0 and '3' at 2,0. The next line feed scrolls, leaving 2 and 3 on rows 0 and 1, and '4' goes to
// 2,0. The last one scrolls again, giving 3, 4, blank, with the cursor still in column 1. Strings
// that hold a NUL are built with an explicit length, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ScreenWriteTest,
    testing::Values(
        WriteCase{"CarriageReturnGoesToTheLeftColumn", "ab\rc", {"cb  ", "    ", "    "}, 0, 1, 0},
        WriteCase{"LineFeedKeepsTheColumn", "ab\nc", {"ab  ", "  c ", "    "}, 1, 3, 0},
        WriteCase{"BackspaceDoesNotErase", "abc\b\bX", {"aXc ", "    ", "    "}, 0, 2, 0},
        WriteCase{"BackspaceStopsAtTheLeftColumn", "\n\b\bx", {"    ", "x   ", "    "}, 1, 1, 0},
        WriteCase{"LastColumnWrapsAtOnce", "abcd", {"abcd", "    ", "    "}, 1, 0, 0},
        WriteCase{"WrapOnTheBottomRowScrolls", "\n\nabcd", {"    ", "abcd", "    "}, 2, 0, 1},
        WriteCase{"LineFeedOnTheBottomRowScrolls",
                  "1\n\r2\n\r3\n\r4\n",
                  {"3   ", "4   ", "    "},
                  2,
                  1,
                  2},
        WriteCase{"OtherControlBytesAreCells",
                  std::string("\t\x1b\0\x7f", 4),
                  {std::string("\t\x1b\0\x7f", 4), "    ", "    "},
                  1,
                  0,
                  0},
        WriteCase{"BellWritesNothing", "a\ab", {"ab  ", "    ", "    "}, 0, 2, 0}),
    testsupport::CaseName());

// The second call gives 0 because reading the events also resets them; a frame that read them
// twice would lose the bell.
TEST(ScreenModelTest, BellsAreCounted) {
  ScreenModel model(2, 2);
  WriteText(model, "\a\a");
  EXPECT_EQ(model.TakeEvents().bells, 2);
  EXPECT_EQ(model.TakeEvents().bells, 0);
}

// The text is chosen to scroll before the clear: "hello" fills row 0 and wraps to 1,0, the line
// feed goes to 2,0, and "world" fills the bottom row, whose wrap scrolls once. The zero scrolls
// checked at the end therefore show that Clear drops an earlier count.
TEST(ScreenModelTest, ClearBlanksEveryCellInTheTextAttributeAndHomes) {
  ScreenModel model(3, 5);
  WriteText(model, "hello\nworld");
  model.Clear();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 5; ++column) {
      EXPECT_EQ(model.At(row, column).byte, ' ');
      EXPECT_EQ(model.At(row, column).attribute, fit::kTextAttribute);
    }
  }
  EXPECT_EQ(model.CursorRow(), 0);
  EXPECT_EQ(model.CursorColumn(), 0);
  // Taken once into a local, because a second call would return the events already reset.
  ScreenModel::Events events = model.TakeEvents();
  EXPECT_TRUE(events.cleared);
  EXPECT_EQ(events.scrolls, 0);  // scrolls before a clear no longer matter
}

// Other tests compare with the constant and would follow it to a new value; this one pins the
// number itself.
TEST(ScreenModelTest, TheTextAttributeIsLightGreyOnBlack) {
  EXPECT_EQ(fit::kTextAttribute, 0x07);
}

// ---------------------------------------------------------------------------
// Code page 437

TEST(CodePageTest, KnownGlyphs) {
  struct Glyph {
    uint8_t byte;
    uint16_t code_point;
  };
  // Spread over every block of the code page, from its published chart.
  const Glyph glyphs[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x03, 0x2665}, {0x0F, 0x263C}, {0x10, 0x25BA},
      {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302},
      {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9E, 0x20A7}, {0x9F, 0x0192}, {0xA8, 0x00BF},
      {0xB0, 0x2591}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xDB, 0x2588},
      {0xDF, 0x2580}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xE6, 0x00B5},
      {0xF9, 0x2219}, {0xFA, 0x00B7}, {0xFB, 0x221A}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Glyph& g : glyphs) {
    // The braces turn the byte into an int, so a failure prints its number and not a raw
    // character.
    EXPECT_EQ(fit::kCodePage437[g.byte], g.code_point) << "byte " << int{g.byte};
  }
}

// Compares each pair of bytes once. Byte 0 is left out because it shows as a blank, the same
// 0x0020 as byte 0x20. Were two other bytes to share a glyph, the way back from a typed character
// to its byte would be ambiguous.
TEST(CodePageTest, EveryByteFrom1HasItsOwnGlyph) {
  for (int i = 1; i < 256; ++i) {
    for (int j = i + 1; j < 256; ++j) {
      EXPECT_NE(fit::kCodePage437[i], fit::kCodePage437[j]) << i << " and " << j;
    }
  }
}

TEST(CodePageTest, TypedCharactersMapBackToTheirByte) {
  // 0x00 shows as a blank: typing one is the space.
  for (int i = 1; i < 256; ++i) {
    uint8_t byte = 0;
    bool found = fit::CodePageByteOf(fit::kCodePage437[i], byte);
    // Bytes 0x01 to 0x1F and 0x7F have glyphs for display, but those cannot be typed: 0x263A is
    // the glyph of byte 1 and still must not be found. From 0x20 on, apart from 0x7F, each glyph
    // has to lead back to its own byte.
    bool character = (i >= 0x20 && i < 0x7F) || i >= 0x80;
    EXPECT_EQ(found, character) << "byte " << i;
    // The output byte is compared only after a successful lookup, so its value after a refusal is
    // left open.
    if (found && character) {
      EXPECT_EQ(byte, i);
    }
  }
  uint8_t byte = 0;
  EXPECT_FALSE(fit::CodePageByteOf(0x20AC, byte));  // the euro sign is not in it
  // A control code given as a code point is refused as well, although the code page has a byte of
  // that number.
  EXPECT_FALSE(fit::CodePageByteOf(0x0D, byte));
}

TEST(CodePageTest, Utf8Encoding) {
  struct Encoding {
    uint16_t code_point;
    std::string utf8;
  };
  const Encoding encodings[] = {
      {0x0041, "A"},
      {0x00E9, "\xC3\xA9"},
      {0x0192, "\xC6\x92"},
      {0x2502, "\xE2\x94\x82"},
      {0x263A, "\xE2\x98\xBA"},
      {0x00A0, "\xC2\xA0"},
  };
  for (const Encoding& e : encodings) {
    // Three bytes are enough, as a 16-bit code point needs at most three in UTF-8. For example
    // 0x00E9 splits into 00011 and 101001, giving 0xC3 and 0xA9.
    uint8_t out[3];
    size_t count = fit::EncodeUtf8(e.code_point, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), e.utf8);
  }
}

// ---------------------------------------------------------------------------
// Renderer, checked on a small VT100-like terminal: the common sequences,
// and the deferred wrap that real terminals have.

class FakeTerminal final : public fit::ByteSink {
 public:
  // The cells start from Shown's defaults, blanks in the text attribute, so a renderer that
  // skipped its first clear would go unnoticed unless Scribble is called first.
  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

  // Garbage from an earlier program.
  void Scribble() {
    // Spoils the cells, the current colour and the cursor. The scroll region, a pending wrap and a
    // half-read sequence are left as they were.
    for (auto& cell : cells_) cell = {'#', 0x4E};
    // With the wrong colour current, text printed or erased before a colour reset keeps 0x4E, and
    // the attribute checks catch it.
    attribute_ = 0x4E;
    row_ = rows_ / 2;
    column_ = 1;
  }

  // The decoding state lives in the members, so a sequence or a UTF-8 character may be split
  // between two calls.
  void Put(const uint8_t* bytes, size_t count) override {
    frame_bytes += count;
    for (size_t i = 0; i < count; ++i) Take(bytes[i]);
  }

  // Holds a code point, not a code page byte, because the terminal receives UTF-8. Comparisons go
  // through kCodePage437.
  struct Shown {
    uint32_t code_point = ' ';
    uint8_t attribute = fit::kTextAttribute;
  };
  const Shown& At(int row, int column) const { return cells_[Index(row, column)]; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  // True after an escape byte, inside a CSI sequence or between the bytes of one character. A
  // finished frame must leave this false, or the next output would be swallowed as part of it.
  bool InSequence() const { return state_ != kText || utf8_left_ > 0; }

  // A running total that is not reset between frames; the size of one frame is the difference of
  // two readings.
  size_t frame_bytes = 0;
  int bells = 0;
  // Also counts control bytes and parameters the fake does not handle, so the tests demand that it
  // stays 0.
  int unknown_sequences = 0;

 private:
  enum State { kText, kEscape, kCsi };
  size_t Index(int row, int column) const { return static_cast<size_t>(row * columns_ + column); }

  // A line feed on the scroll region's bottom row scrolls the region's rows,
  // whole; elsewhere it moves down, up to the bottom row.
  void LineFeed() {
    // With 12 rows and a region of rows 0 to 5, a line feed on row 5 moves rows 1 to 5 up by one
    // and blanks row 5, while rows 6 to 11 stay. On row 11, below the region, it does nothing at
    // all.
    if (row_ != region_bottom()) {
      if (row_ + 1 < rows_) ++row_;
      return;
    }
    auto first = cells_.begin() + region_top_ * columns_;
    auto end = cells_.begin() + (region_bottom() + 1) * columns_;
    // The ranges overlap, which std::move allows here because the destination starts before the
    // source. For a single row the source is empty and only the fill below has an effect.
    std::move(first + columns_, end, first);
    // The new row takes the current colour, not the default one, so the colour has to be right
    // before a scroll too.
    std::fill(end - columns_, end, Shown{' ', attribute_});
  }
  // Turns the -1 of an unset region into the last row; the code uses this and not the raw member
  // when it scrolls.
  int region_bottom() const { return region_bottom_ < 0 ? rows_ - 1 : region_bottom_; }

  void Print(uint32_t code_point) {
    // A glyph in the last column leaves the cursor there, and the move to the next row waits for
    // the next glyph. On 4 columns "abcd" ends at column 3, and a following "e" goes to column 0
    // one row down. ScreenModel wraps at once, so after "abcd" the two cursors differ until the
    // renderer places the terminal's.
    if (wrap_pending_) {
      column_ = 0;
      LineFeed();
      wrap_pending_ = false;
    }
    cells_[Index(row_, column_)] = {code_point, attribute_};
    if (column_ + 1 == columns_) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  void Csi(char final) {
    // Starts with one 0 and adds another at each semicolon, so a number left out reads as 0:
    // "12;5" gives 12 and 5, while an empty string gives a single 0.
    std::vector<int> numbers{0};
    for (char ch : parameters_) {
      if (ch == ';') {
        numbers.push_back(0);
      } else if (ch >= '0' && ch <= '9') {
        numbers.back() = numbers.back() * 10 + (ch - '0');
      } else {
        // Any other parameter byte, such as '?', drops the whole sequence without carrying it out.
        ++unknown_sequences;
        return;
      }
    }
    if (final == 'H') {
      // Terminals keep the cursor on the screen.
      row_ = std::min(std::max(1, numbers[0]), rows_) - 1;
      // Positions count from 1, and a missing or zero number means 1. On 25 rows and 80 columns
      // "99;5" gives row 24, column 4, as the row is held to the last one.
      column_ = std::min(std::max(1, numbers.size() > 1 ? numbers[1] : 1), columns_) - 1;
      // An explicit move cancels the waiting wrap; the next glyph is then printed at the new place
      // and not a row further down.
      wrap_pending_ = false;
    } else if (final == 'J' && numbers[0] == 2) {
      // Blanks all cells in the current colour and leaves the cursor where it is.
      for (auto& cell : cells_) cell = {' ', attribute_};
    } else if (final == 'X') {
      // Erases from the cursor to the right, at least one cell and not past the row's end, and
      // does not move the cursor.
      for (int i = 0; i < std::max(1, numbers[0]) && column_ + i < columns_; ++i) {
        cells_[Index(row_, column_ + i)] = {' ', attribute_};
      }
    } else if (final == 'r') {
      // The region, 1-based top and bottom; none given is the whole screen.
      int top = std::max(1, numbers[0]);
      int bottom = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : rows_;
      // A region needs two rows or more and must fit on the screen. Another one is counted as
      // unknown and the old region stays.
      if (top < bottom && bottom <= rows_) {
        region_top_ = top - 1;
        region_bottom_ = bottom - 1;
      } else {
        ++unknown_sequences;
      }
      // Setting the region sends the cursor home, so a renderer has to position it again
      // afterwards.
      row_ = 0;
      column_ = 0;
      wrap_pending_ = false;
    } else if (final == 'm' && numbers.size() == 1 && numbers[0] == 0) {
      // Only the plain reset is understood; a sequence that selects a colour would count as
      // unknown.
      attribute_ = fit::kTextAttribute;  // default colours
    } else {
      ++unknown_sequences;
    }
  }

  // An open escape, CSI sequence or UTF-8 character gets the byte first, in that order. Only
  // outside of these is the byte looked at as a control or a character of its own.
  void Take(uint8_t byte) {
    if (state_ == kEscape) {
      state_ = byte == '[' ? kCsi : kText;
      if (byte != '[') ++unknown_sequences;
      // Without this the numbers of the previous CSI sequence would run into the new one.
      parameters_.clear();
      return;
    }
    if (state_ == kCsi) {
      // Bytes in this range are collected; the first one outside it is the final byte and selects
      // the action.
      if (byte >= 0x20 && byte <= 0x3F) {
        parameters_ += static_cast<char>(byte);
      } else {
        state_ = kText;
        Csi(static_cast<char>(byte));
      }
      return;
    }
    if (utf8_left_ > 0) {
      // Each continuation byte adds six bits. For E2 94 82 the value goes from 0x2 to 0x94 and
      // then 0x2502, and the glyph is printed once the last byte is in.
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_left_ == 0) Print(code_point_);
      return;
    }
    if (byte == 0x1B) {
      state_ = kEscape;
    } else if (byte == '\n') {
      LineFeed();  // output processing is off: no carriage return
      // Dropped after the move, so a line feed behind a full row goes down one row and the next
      // glyph does not wrap a second time.
      wrap_pending_ = false;
    } else if (byte == '\a') {
      ++bells;
    } else if (byte < 0x20) {
      // This includes '\r' and '\b': a renderer that moved the cursor with them would fail the
      // tests.
      ++unknown_sequences;
    } else if (byte >= 0xE0) {
      // Every lead byte from 0xE0 up is read as that of a three-byte character, which covers the
      // 16-bit code points of the code page table.
      code_point_ = byte & 0x0F;
      utf8_left_ = 2;
    } else if (byte >= 0xC0) {
      code_point_ = byte & 0x1F;
      utf8_left_ = 1;
    } else {
      // A code page byte sent without encoding ends here too: a raw 0x82 shows as code point 0x82
      // and not as 0x00E9, so the comparison with the model fails.
      Print(byte);
    }
  }

  int rows_;
  int columns_;
  std::vector<Shown> cells_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  int region_top_ = 0;
  int region_bottom_ = -1;  // -1: the bottom row
  uint8_t attribute_ = fit::kTextAttribute;
  State state_ = kText;
  std::string parameters_;
  uint32_t code_point_ = 0;
  int utf8_left_ = 0;
};

// An ASSERT in here leaves only this function. A caller that loops has to test HasFatalFailure
// itself to stop.
void ExpectShowsModel(const FakeTerminal& terminal, const ScreenModel& model) {
  for (int row = 0; row < model.Rows(); ++row) {
    for (int column = 0; column < model.Columns(); ++column) {
      const Cell& cell = model.At(row, column);
      ASSERT_EQ(terminal.At(row, column).code_point, fit::kCodePage437[cell.byte])
          << "cell " << row << "," << column;
      ASSERT_EQ(terminal.At(row, column).attribute, cell.attribute)
          << "cell " << row << "," << column;
    }
  }
  // The cursor is compared as shown, not as meant. After a glyph in the last column the terminal
  // still reports that column, so the renderer must have moved it to the model's place.
  EXPECT_EQ(terminal.Row(), model.CursorRow());
  EXPECT_EQ(terminal.Column(), model.CursorColumn());
  EXPECT_FALSE(terminal.InSequence());
  EXPECT_EQ(terminal.unknown_sequences, 0);
}

TEST(ScreenRendererTest, FirstFrameReplacesWhatTheTerminalShowed) {
  ScreenModel model(4, 6);
  WriteText(model, "ab\xB3\x82");
  FakeTerminal terminal(4, 6);
  terminal.Scribble();
  // The renderer is made after the terminal was scribbled on and has no knowledge of it, so its
  // first frame has to replace every cell.
  ScreenRenderer renderer(model);
  renderer.Render(model, terminal);
  ExpectShowsModel(terminal, model);
  EXPECT_EQ(terminal.At(0, 2).code_point, 0x2502u);
  EXPECT_EQ(terminal.At(0, 3).code_point, 0x00E9u);
}

TEST(ScreenRendererTest, NothingIsSentWhenNothingChanged) {
  ScreenModel model(3, 5);
  FakeTerminal terminal(3, 5);
  ScreenRenderer renderer(model);
  WriteText(model, "abc");
  renderer.Render(model, terminal);
  // Taken after the first frame, which does send bytes; the second one must add none, not even a
  // cursor move.
  size_t before = terminal.frame_bytes;
  renderer.Render(model, terminal);
  EXPECT_EQ(terminal.frame_bytes, before);
}

TEST(ScreenRendererTest, AKeyEchoSendsOneCellAndNoRedraw) {
  ScreenModel model(25, 80);
  FakeTerminal terminal(25, 80);
  ScreenRenderer renderer(model);
  // Thirty lines on 25 rows: the first 24 line ends reach the bottom row and the other 6 scroll,
  // so the "x" is typed at 24,0 on a full screen.
  for (int i = 0; i < 30; ++i) WriteText(model, "a line of the report\r\n");
  renderer.Render(model, terminal);
  size_t before = terminal.frame_bytes;
  WriteText(model, "x");
  renderer.Render(model, terminal);
  ExpectShowsModel(terminal, model);
  // The cell, and the cursor left after it by the terminal itself.
  EXPECT_LT(terminal.frame_bytes - before, 16u);
}

TEST(ScreenRendererTest, BellIsRungOnTheTerminal) {
  ScreenModel model(2, 3);
  FakeTerminal terminal(2, 3);
  ScreenRenderer renderer(model);
  // The bell changes no cell, so a renderer that compared cells alone and found them equal would
  // lose it.
  WriteText(model, "\a");
  renderer.Render(model, terminal);
  EXPECT_EQ(terminal.bells, 1);
}

// One step of a random run: writes, clears, edits, or the terminal's content
// lost (a stop).
void RandomStep(std::mt19937& random, ScreenModel& model, ScreenRenderer& renderer,
                FakeTerminal& terminal) {
  // Out of 100 steps about 2 clear, 2 lose the terminal's content, 6 edit a cell and 90 write. The
  // raw generator is used with %, whose results the standard fixes, while its distributions may
  // differ between libraries. The number and order of the draws matter, as two runs with one seed
  // must take the same steps.
  int what = static_cast<int>(random() % 100);
  if (what < 2) {
    model.Clear();
  } else if (what < 4) {
    // Both go together: the renderer cannot see that the terminal lost its content, and without
    // Invalidate it would leave the unchanged cells spoiled.
    renderer.Invalidate();
    terminal.Scribble();
  } else if (what < 10) {
    int row = static_cast<int>(random() % static_cast<unsigned>(model.Rows()));
    int column = static_cast<int>(random() % static_cast<unsigned>(model.Columns()));
    model.MoveCursor(row, column);
    // PutCell gets any byte, so cells also come to hold values such as '\n' that Write would obey
    // instead of storing.
    model.PutCell(row, column, static_cast<uint8_t>(random()));
  } else {
    // Up to 199 bytes come between two frames, enough on the small screens to scroll by more rows
    // than they have.
    int count = static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) {
      unsigned pick = random() % 10;
      uint8_t byte = pick == 0   ? '\n'
                     : pick == 1 ? '\r'
                     : pick == 2 ? '\b'
                                 : static_cast<uint8_t>(random());
      if (byte == '\a') byte = 'a';
      model.Write(byte);
    }
  }
}

// Random writes, clears, scrolls, edits and stops (the terminal's content
// lost), each followed by a frame: the terminal always shows the model.
TEST(ScreenRendererTest, TerminalAlwaysShowsTheModel) {
  struct Size {
    int rows, columns;
  };
  // The tiny sizes are the edge cases: on 1 x 1 each character wraps and scrolls at once, and on 5
  // x 1 each one moves to the next row.
  for (Size size : {Size{25, 80}, Size{3, 4}, Size{1, 1}, Size{40, 100}, Size{5, 1}}) {
    SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
    std::mt19937 random(12345);
    ScreenModel model(size.rows, size.columns);
    FakeTerminal terminal(size.rows, size.columns);
    terminal.Scribble();
    ScreenRenderer renderer(model);
    for (int step = 0; step < 400; ++step) {
      RandomStep(random, model, renderer, terminal);
      renderer.Render(model, terminal);
      ExpectShowsModel(terminal, model);
      // Stops at the first bad frame; otherwise the steps after it would report the same damage
      // again.
      if (HasFatalFailure()) return;
    }
  }
}

// A window other than the model's size: the renderer is told it (or told
// nothing, 0 x 0, and takes it as larger).
struct WindowCase : testsupport::NamedCase {
  int model_rows, model_columns;
  int window_rows, window_columns;
  // When false the renderer gets 0 x 0, although the terminal has the size given above.
  bool told;
};

class ScreenWindowTest : public testing::TestWithParam<WindowCase> {};

// The drawn part, at the window's top left, shows the model's rows that hold
// the cursor, cut at the window's width; nothing below it is ever touched.
TEST_P(ScreenWindowTest, DrawsTheModelInsideItsSizeWithTheCursorInView) {
  const WindowCase& c = GetParam();
  const int rows = std::min(c.model_rows, c.window_rows);
  const int columns = std::min(c.model_columns, c.window_columns);
  std::mt19937 random(777);
  ScreenModel model(c.model_rows, c.model_columns);
  FakeTerminal terminal(c.window_rows, c.window_columns);
  terminal.Scribble();
  ScreenRenderer renderer(model);
  renderer.SetWindow(c.told ? c.window_rows : 0, c.told ? c.window_columns : 0);
  for (int step = 0; step < 400; ++step) {
    RandomStep(random, model, renderer, terminal);
    renderer.Render(model, terminal);
    SCOPED_TRACE(testing::Message() << "step " << step);
    // The first model row in view is worked out from the two cursors: with the model's on row 24
    // and the terminal's on row 9, the window starts at model row 15. For 25 rows in a window of
    // 10 that is also the largest value allowed.
    const int top = model.CursorRow() - terminal.Row();
    ASSERT_GE(top, 0);
    ASSERT_LE(top, c.model_rows - rows);
    for (int row = 0; row < c.window_rows; ++row) {
      for (int column = 0; column < c.window_columns; ++column) {
        if (row >= rows) {
          // The '#' comes from Scribble. It survives only if neither a clear nor a scroll reaches
          // the rows below the model.
          ASSERT_EQ(terminal.At(row, column).code_point, static_cast<uint32_t>('#'))
              << "drawn below the model's rows at " << row << "," << column;
        } else if (column < columns) {
          const Cell& cell = model.At(top + row, column);
          ASSERT_EQ(terminal.At(row, column).code_point, fit::kCodePage437[cell.byte])
              << "cell " << row << "," << column << " shows model row " << top + row;
        }
      }
    }
    // A cursor beyond the window's width waits in its last column: model column 60 in a window of
    // 30 columns shows at 29.
    ASSERT_EQ(terminal.Column(), std::min(model.CursorColumn(), columns - 1));
    ASSERT_FALSE(terminal.InSequence());
    ASSERT_EQ(terminal.unknown_sequences, 0);
    // In a window taller than the model, a line feed on the model's last row would move down
    // instead of scrolling, so a region is needed. With the size not told the renderer must assume
    // that case, even where the window turns out to fit.
    ASSERT_EQ(renderer.RegionSet(), c.window_rows > rows || !c.told);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenWindowTest,
                         testing::Values(WindowCase{{"Smaller"}, 25, 80, 10, 30, true},
                                         WindowCase{{"Shorter"}, 25, 80, 10, 80, true},
                                         WindowCase{{"Narrower"}, 25, 80, 25, 50, true},
                                         WindowCase{{"OneRow"}, 5, 4, 1, 4, true},
                                         WindowCase{{"Larger"}, 6, 10, 12, 20, true},
                                         WindowCase{{"Taller"}, 6, 10, 12, 10, true},
                                         WindowCase{{"Wider"}, 6, 10, 6, 20, true},
                                         WindowCase{{"UnknownAndLarger"}, 6, 10, 12, 20, false},
                                         WindowCase{{"UnknownAndTheSame"}, 6, 10, 6, 10, false},
                                         WindowCase{{"TheSame"}, 6, 10, 6, 10, true}),
                         testsupport::CaseName());

// After a resize to fewer rows the window's rows end at the cursor's row.
TEST(ScreenRendererTest, AShorterWindowShowsTheRowsEndingAtTheCursor) {
  ScreenModel model(25, 80);
  for (int i = 0; i < 26; ++i) WriteText(model, "line " + std::to_string(i) + "\r\n");
  ASSERT_EQ(model.CursorRow(), 24);
  FakeTerminal before(25, 80);
  ScreenRenderer renderer(model);
  renderer.Render(model, before);
  // Nothing calls Invalidate here: the new size by itself must lead to a redraw on the second,
  // spoiled terminal.
  renderer.SetWindow(10, 40);
  FakeTerminal terminal(10, 40);
  terminal.Scribble();
  renderer.Render(model, terminal);
  // Model row 24 (the cursor's, empty) ends the window; row 23 holds "line 25".
  EXPECT_EQ(terminal.Row(), 9);
  EXPECT_EQ(terminal.Column(), 0);
  EXPECT_EQ(terminal.At(8, 0).code_point, static_cast<uint32_t>('l'));
  EXPECT_EQ(terminal.At(8, 5).code_point, static_cast<uint32_t>('2'));
  EXPECT_EQ(terminal.At(8, 6).code_point, static_cast<uint32_t>('5'));
  EXPECT_EQ(terminal.At(0, 5).code_point, static_cast<uint32_t>('1'));
  EXPECT_EQ(terminal.At(0, 6).code_point, static_cast<uint32_t>('7'));
  EXPECT_FALSE(renderer.RegionSet());
}

// Keeps the bytes undecoded, so that two runs can be compared byte for byte and not merely by what
// they show.
class RecordingSink final : public fit::ByteSink {
 public:
  void Put(const uint8_t* bytes, size_t count) override {
    bytes_.append(reinterpret_cast<const char*>(bytes), count);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A window of the model's own size changes no byte the renderer sends: two
// runs on the same random steps, one told the window.
TEST(ScreenRendererTest, AWindowOfTheModelsSizeSendsTheSameBytes) {
  RecordingSink bytes[2];
  for (int run = 0; run < 2; ++run) {
    std::mt19937 random(99);
    ScreenModel model(7, 9);
    // Serves only as the argument RandomStep needs; the frames go to the recording sink instead.
    FakeTerminal terminal(7, 9);
    ScreenRenderer renderer(model);
    if (run == 1) renderer.SetWindow(7, 9);
    for (int step = 0; step < 300; ++step) {
      RandomStep(random, model, renderer, terminal);
      renderer.Render(model, bytes[run]);
    }
    EXPECT_FALSE(renderer.RegionSet());
  }
  // Guards the comparison below, which two empty recordings would pass as well.
  EXPECT_GT(bytes[0].bytes().size(), 1000u);
  EXPECT_EQ(bytes[1].bytes(), bytes[0].bytes());
}

// ---------------------------------------------------------------------------
// Key decoder

// Input steps: bytes as they come, 0xFF (never sent by a terminal) standing
// for a wait that timed out.
std::vector<Key> Decode(const std::string& steps) {
  // One decoder serves all steps, so a sequence left open by one byte is still open for the next.
  // Input that ends inside a sequence without a wait gives no key for it.
  KeyDecoder decoder;
  std::vector<Key> keys;
  Key key;
  for (char step : steps) {
    bool complete =
        step == '\xff' ? decoder.TimedOut(key) : decoder.Feed(static_cast<uint8_t>(step), key);
    if (complete) keys.push_back(key);
  }
  return keys;
}

// The code is a code page byte, not a Unicode value: a typed U+00E9 is expected as 0x82.
Key Char(uint8_t code) {
  return Key{Key::Kind::kCharacter, code};
}
Key Ctrl(uint8_t code) {
  return Key{Key::Kind::kControl, code};
}
Key Dropped() {
  return Key{Key::Kind::kIgnored, 0};
}

struct DecodeCase : testsupport::NamedCase {
  std::string steps;
  std::vector<Key> keys;
};

class KeyDecoderTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTest, DecodesKeys) {
  const DecodeCase& c = GetParam();
  std::vector<Key> keys = Decode(c.steps);
  ASSERT_EQ(keys.size(), c.keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].kind, c.keys[i].kind) << "key " << i;
    // An ignored key carries no promised code, so only its kind is compared.
    if (keys[i].kind != Key::Kind::kIgnored) {
      EXPECT_EQ(keys[i].code, c.keys[i].code) << "key " << i;
    }
  }
}

// An escape byte alone is undecided: a wait makes it the Esc key, while "[A" makes it an arrow
// that is ignored. In BrokenCharacterIsDropped the cut-off 0xC3 vanishes without a key and the 'a'
// behind it is read afresh, so five bytes give two keys. Some literals are split because a hex
// escape takes in all hex digits that follow, and "\xffa" would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    testing::Values(
        DecodeCase{"Printable", "a Z\xff", {Char('a'), Char(' '), Char('Z')}},
        DecodeCase{"ControlKeys",
                   "\x7f\x08\r\n\x01",
                   {Ctrl(0x7F), Ctrl(8), Ctrl('\r'), Ctrl('\n'), Ctrl(1)}},
        DecodeCase{"LoneEscIsTheEscKey",
                   "\x1b\xff"
                   "a",
                   {Ctrl(0x1B), Char('a')}},
        DecodeCase{"CsiArrow", "\x1b[Ab", {Dropped(), Char('b')}},
        DecodeCase{"CsiWithParameters", "\x1b[1;5C\x1b[200~x", {Dropped(), Dropped(), Char('x')}},
        DecodeCase{"Ss3FunctionKey", "\x1bOPq", {Dropped(), Char('q')}},
        DecodeCase{"Ss3WithParameters", "\x1bO1;2Rq", {Dropped(), Char('q')}},
        DecodeCase{"AltLetter", "\x1bxy", {Dropped(), Char('y')}},
        DecodeCase{"AltControl",
                   "\x1b\x7f"
                   "a",
                   {Dropped(), Char('a')}},
        DecodeCase{"AltWithUtf8", "\x1b\xc3\xa9z", {Dropped(), Char('z')}},
        DecodeCase{"AltEsc",
                   "\x1b\x1b\xff"
                   "a",
                   {Dropped(), Char('a')}},
        DecodeCase{"AltArrow", "\x1b\x1b[Da", {Dropped(), Char('a')}},
        DecodeCase{"UnfinishedSequenceEndsAtTheWait",
                   "\x1b[1\xff"
                   "a",
                   {Dropped(), Char('a')}},
        DecodeCase{"Utf8InTheCodePage",
                   "\xc3\xa9\xe2\x94\x82\xc2\xa0",
                   {Char(0x82), Char(0xB3), Char(0xFF)}},
        DecodeCase{"Utf8NotInTheCodePage", "\xe2\x82\xac\xf0\x9f\x98\x80", {Dropped(), Dropped()}},
        DecodeCase{"ControlGlyphsAreNotTyped", "\xe2\x98\xba\xe2\x8c\x82", {Dropped(), Dropped()}},
        DecodeCase{"OverlongIsRefused", "\xc0\xaf\xe0\x80\xa9", {Dropped(), Dropped(), Dropped()}},
        DecodeCase{"SurrogateIsRefused", "\xed\xa0\x80", {Dropped()}},
        DecodeCase{"BrokenCharacterIsDropped",
                   "\xc3"
                   "a\xe2\x94\r",
                   {Char('a'), Ctrl('\r')}},
        DecodeCase{"StrayContinuation",
                   "\xa9"
                   "b",
                   {Dropped(), Char('b')}}),
    testsupport::CaseName());

TEST(KeyDecoderStateTest, PendingOnlyInsideASequence) {
  KeyDecoder decoder;
  Key key;
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(0x1B, key);
  EXPECT_TRUE(decoder.Pending());
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
  // After the reset a late timeout has nothing to finish and must not deliver an Esc key.
  EXPECT_FALSE(decoder.TimedOut(key));
  // The first byte of a UTF-8 character counts as pending too, not just an escape.
  decoder.Feed(0xE2, key);
  EXPECT_TRUE(decoder.Pending());
}

// ---------------------------------------------------------------------------
// Line editor

// Bytes below 0x20 and 0x7F are control keys, '`' an ignored extended key,
// everything else a character.
std::vector<Key> KeysOf(const std::string& text) {
  std::vector<Key> keys;
  for (char ch : text) {
    uint8_t byte = static_cast<uint8_t>(ch);
    if (ch == '`') {
      // The backtick is given up as a typed character to stand for this key, so no test text may
      // use it literally.
      keys.push_back(Dropped());
    } else if (byte < 0x20 || byte == 0x7F) {
      keys.push_back(Ctrl(byte));
    } else {
      keys.push_back(Char(byte));
    }
  }
  return keys;
}

struct EditCase : testsupport::NamedCase {
  std::string keys;       // ends with Enter
  std::string line;       // what the line input returns
  std::string last_line;  // the echo, on the row above the cursor after Enter
};

class LineEditorTest : public testing::TestWithParam<EditCase> {};

TEST_P(LineEditorTest, EditsAndEchoes) {
  const EditCase& c = GetParam();
  ScreenModel screen(4, 20);
  screen.Clear();
  // Typing starts on the bottom row, so that Enter scrolls and the echo ends up on row 2.
  screen.MoveCursor(3, 0);
  LineEditor editor(screen, fit::kMaxInputLine);
  std::vector<Key> keys = KeysOf(c.keys);
  bool ended = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Feed may report the end for the last key only; an earlier end means some other key was taken
    // for Enter.
    ASSERT_FALSE(ended) << "ended before key " << i;
    ended = editor.Feed(keys[i]);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(editor.Line()), editor.Length()), c.line);
  std::string echo = RowText(screen, 2);
  // Cuts the blanks that fill up the row. On an empty row the search gives npos, and adding 1
  // makes it 0, so the whole text goes.
  echo.erase(echo.find_last_not_of(' ') + 1);
  EXPECT_EQ(echo, c.last_line);
  // Enter is echoed as a line end: on the bottom row it scrolls.
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 0);
}

// Erasing moves back without forgetting the characters, and Ctrl+D and Ctrl+F bring them back up
// to the furthest point reached. In BufferOutlivesShorterLines "xy" overwrites the start of
// "abcdef"; after one erase Ctrl+F returns the 'y' and then "cdef". The case with \x00 needs the s
// suffix, or its string would end before the Enter.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorTest,
    testing::Values(EditCase{"Typed", "hello\r", "hello", "hello"},
                    EditCase{"EmptyLine", "\r", "", ""},
                    EditCase{"BackspaceDelete", "abc\x7f\r", "ab", "ab"},
                    EditCase{"BackspaceCtrlH", "abc\x08\r", "ab", "ab"},
                    EditCase{"CtrlS", "abc\x13\x13\r", "a", "a"},
                    EditCase{"EraseOnAnEmptyLine", "\x7f\x13\x08z\r", "z", "z"},
                    EditCase{"EscErasesTheLine", "abc\x1b\r", "", ""},
                    EditCase{"CtrlAErasesTheLine", "abc\x01x\r", "x", "x"},
                    EditCase{"CtrlDBringsBackOne", "abcd\x01\x04\x04\r", "ab", "ab"},
                    EditCase{"CtrlFBringsBackAll", "abcd\x1b\x06\r", "abcd", "abcd"},
                    EditCase{"NothingPastTheFurthestPoint", "ab\x04\x06\r", "ab", "ab"},
                    EditCase{"TypingReplacesTheBuffer", "abcd\x7f\x7fX\x06\r", "abXd", "abXd"},
                    EditCase{"BufferOutlivesShorterLines", "abcdef\x1bxy\x7f\x06\r", "xycdef",
                             "xycdef"},
                    EditCase{"OtherControlKeysIgnored",
                             "a\n\x1a\x03\x0f\x16\x1c\x11\x02\x00\x07\x09\x0b\x0c"
                             "b\r"s,
                             "ab", "ab"},
                    EditCase{"ExtendedKeysIgnored", "a``b`\r", "ab", "ab"}),
    testsupport::CaseName());

TEST(LineEditorLimitTest, AtMostCapacityCharactersWithoutASound) {
  ScreenModel screen(25, 80);
  screen.Clear();
  screen.MoveCursor(24, 0);
  screen.TakeEvents();
  LineEditor editor(screen, 126);
  std::string typed;
  // The 43 values run from '0' to 'Z', clear of control keys and of the backtick that KeysOf
  // treats specially.
  for (int i = 0; i < 130; ++i) typed += static_cast<char>('0' + i % 43);
  for (Key key : KeysOf(typed)) EXPECT_FALSE(editor.Feed(key));
  EXPECT_EQ(editor.Length(), 126u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(editor.Line()), 126), typed.substr(0, 126));
  // 80 on the row that scrolled up, 46 on the bottom row.
  EXPECT_EQ(RowText(screen, 23), typed.substr(0, 80));
  EXPECT_EQ(RowText(screen, 24), typed.substr(80, 46) + std::string(34, ' '));
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 46);
  ScreenModel::Events events = screen.TakeEvents();
  EXPECT_EQ(events.bells, 0);
  // The single scroll comes from the 80th character, which wraps on the bottom row; the four
  // characters past the capacity change nothing.
  EXPECT_EQ(events.scrolls, 1);
}

TEST(LineEditorLimitTest, EraseCrossesToTheLastColumnOfTheRowAbove) {
  ScreenModel screen(4, 10);
  screen.Clear();
  screen.MoveCursor(3, 0);
  LineEditor editor(screen, 126);
  // Twelve characters on ten columns: the wrap scrolls the first ten up to row 2 and "ab" stands
  // on row 3. The line now starts a row higher than where typing began, and the erasing below has
  // to follow that.
  for (Key key : KeysOf("0123456789ab")) editor.Feed(key);
  ASSERT_EQ(RowText(screen, 2), "0123456789");
  ASSERT_EQ(RowText(screen, 3), "ab        ");
  for (Key key : KeysOf("\x7f\x7f\x7f")) editor.Feed(key);
  EXPECT_EQ(RowText(screen, 2), "012345678 ");
  EXPECT_EQ(RowText(screen, 3), "          ");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 9);
  // Bringing one back wraps to the next row again, without a scroll.
  screen.TakeEvents();
  // The '9' returns to the last column of row 2 and the cursor wraps to 3,0. That row exists, so
  // nothing scrolls.
  editor.Feed(Ctrl(0x04));
  EXPECT_EQ(RowText(screen, 2), "0123456789");
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_EQ(screen.TakeEvents().scrolls, 0);
  editor.Feed(Ctrl(0x06));
  EXPECT_EQ(RowText(screen, 3), "ab        ");
  // Erases all twelve characters over both rows, back to where the line now starts.
  editor.Feed(Ctrl(0x1B));
  EXPECT_EQ(RowText(screen, 2), "          ");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 0);
  EXPECT_EQ(editor.Length(), 0u);
}

}  // namespace
