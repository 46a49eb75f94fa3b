// The console's own picture of the screen: cells of a byte and an attribute
// and a cursor, changed by the console's write rules, and a renderer that
// makes an ANSI terminal show exactly that picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fit {

// Light grey on black: the text attribute of the run, shown in the
// terminal's default colours.
inline constexpr uint8_t kTextAttribute = 0x07;

struct Cell {
  uint8_t byte = ' ';
  uint8_t attribute = kTextAttribute;
};

// The Unicode code point of each code page 437 glyph; 0x00 shows as a blank.
extern const uint16_t kCodePage437[256];

// The code page 437 byte of a typed character, 0x20..0x7E and 0x80..0xFF;
// false for characters the code page lacks and for the glyphs it shows at
// control codes, which the keyboard sends as control keys.
bool CodePageByteOf(uint32_t code_point, uint8_t& byte);

// Encodes a code point below 0x10000 as UTF-8; returns the byte count.
size_t EncodeUtf8(uint16_t code_point, uint8_t out[3]);

class ScreenModel {
 public:
  // rows and columns are at least 1.
  ScreenModel(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  uint8_t Attribute() const { return attribute_; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }

  // The console's write rules: CR, LF (scrolling on the bottom row), BS
  // (never past the left column), BEL; every other byte is a cell, and a
  // write into the last column moves on to the next line at once.
  void Write(uint8_t byte);
  void Write(const uint8_t* bytes, size_t count);
  // Every cell blank in the text attribute, cursor at the top left.
  void Clear();
  // For the line input, which erases across row starts.
  void MoveCursor(int row, int column);
  // Sets one cell without moving the cursor.
  void PutCell(int row, int column, uint8_t byte);

  // What happened since the renderer last looked, beyond changed cells.
  struct Events {
    bool cleared = false;  // the screen was cleared, before the scrolls below
    int scrolls = 0;       // scrolls up by one line, at most Rows()
    int bells = 0;
  };
  Events TakeEvents();

 private:
  size_t Index(int row, int column) const {
    return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
  }
  void LineFeed();

  int rows_;
  int columns_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  uint8_t attribute_ = kTextAttribute;
  std::unique_ptr<Cell[]> cells_;  // sized once, for the run's window
  Events events_{};
};

// Takes the bytes a renderer produces, in frames of at most kFrameBytes.
class ByteSink {
 public:
  virtual void Put(const uint8_t* bytes, size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

// Brings a terminal from what it shows to what the model holds, with the
// common ANSI sequences only: cursor position, erase display, colours, and
// line feed on the bottom row for scrolling. It keeps a copy of what the
// terminal shows and sends only the differences. The terminal's own deferred
// wrap is never relied on: after the last column the cursor is positioned.
//
// The model is shown at the window's top left. A window smaller than the
// model shows the model's rows that keep the cursor's row in view, each cut
// at the window's width. Where the window is larger, or of unknown size,
// nothing is drawn outside the model's size: the rows scroll in a region of
// the model's height, and erasing goes row by row over the model's width.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(const ScreenModel& model);

  // Sends what changed in the model since the last call.
  void Render(ScreenModel& model, ByteSink& sink);
  // The terminal's content is unknown (at start, after a stop): the next
  // Render erases it and draws every cell.
  void Invalidate() { known_ = false; }
  // The terminal's window now; 0 for a length that is unknown, which counts
  // as larger than the model. The next Render draws every cell anew, with
  // the model's rows placed so that they end at the cursor's row when the
  // window is the shorter. At first the window is the model's size.
  void SetWindow(int rows, int columns);
  // Whether the terminal holds a scroll region that must be reset when the
  // terminal is given back.
  bool RegionSet() const { return region_set_; }

  static constexpr size_t kFrameBytes = 4096;

 private:
  void Emit(const uint8_t* bytes, size_t count);
  void Emit(const char* text);
  void EmitNumber(int value);
  void EmitCursor(int row, int column);
  void EmitAttribute(uint8_t attribute);
  void EmitRegion();
  void EmitErase(uint8_t attribute);
  void EmitScroll(int count, uint8_t attribute);
  void Flush();
  int TopFor(const ScreenModel& model) const;

  int model_rows_;
  int model_columns_;
  // The part of the window that is drawn: the model's size, cut to the window.
  int rows_;
  int columns_;
  bool taller_ = false;  // the window has rows below the drawn part
  bool larger_ = false;  // ... or columns right of it
  int top_ = 0;          // the model's row shown on the window's top row
  bool place_at_cursor_ = false;
  bool region_set_ = false;
  std::unique_ptr<Cell[]> shown_;  // what the terminal shows, rows_ x columns_
  bool known_ = false;
  bool cursor_known_ = false;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int attribute_ = -1;  // the terminal's current colours, -1 unknown
  ByteSink* sink_ = nullptr;
  uint8_t frame_[kFrameBytes];
  size_t used_ = 0;
};

}  // namespace fit
