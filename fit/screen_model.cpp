/*
 * Keeps an in-memory picture of a console screen and brings a terminal into line with it. Writes
 * change cells and the cursor at once, while clears, scrolls and bells are also tallied as events.
 * Render takes those events, replays a clear and the scrolls on the terminal and on its own copy
 * of what the terminal shows, then compares the two pictures cell by cell and sends the
 * differences. The code page table serves both directions: typed characters become bytes, and cell
 * bytes become UTF-8 glyphs. After a resize or an invalidation the copy counts as worthless, and
 * the next Render starts from an erased window.
 */
#include "fit/screen_model.h"

#include <algorithm>
#include <cstring>

namespace fit {

// clang-format off
const uint16_t kCodePage437[256] = {
    // 0x00..0x1F: the glyphs the PC shows for control codes; 0x00 is blank.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20..0x7F: ASCII, and the house at 0x7F.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80..0xFF: accented letters, box drawing, Greek and mathematics.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

bool CodePageByteOf(uint32_t code_point, uint8_t& byte) {
  // This range maps to itself, so only the upper half needs a search. 0x7F is left out, so the
  // house glyph U+2302 is not found and gives false.
  if (code_point >= 0x20 && code_point < 0x7F) {
    byte = static_cast<uint8_t>(code_point);
    return true;
  }
  // A linear search of the upper half: U+00E9, for example, is found at 0x82. Starting at 0x80
  // keeps the glyphs of control codes from matching, and byte stays untouched when nothing does.
  for (int i = 0x80; i < 0x100; ++i) {
    if (kCodePage437[i] == code_point) {
      byte = static_cast<uint8_t>(i);
      return true;
    }
  }
  return false;
}

size_t EncodeUtf8(uint16_t code_point, uint8_t out[3]) {
  if (code_point < 0x80) {
    out[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  // Three bytes cover the rest of the 16-bit range: the full block U+2588 becomes E2 96 88.
  out[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 3;
}

// ---------------------------------------------------------------------------
// The model

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kBell = 0x07;

Cell Blank(uint8_t attribute) {
  return Cell{' ', attribute};
}

}  // namespace

// The array size is computed from rows_ and columns_, not from the arguments, so those two must
// stay declared before cells_. Cell's default initializers make the new screen blank.
ScreenModel::ScreenModel(int rows, int columns)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      cells_(new Cell[static_cast<size_t>(rows_) * static_cast<size_t>(columns_)]) {}

void ScreenModel::Write(uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
      cursor_column_ = 0;
      return;
    case kLineFeed:
      // The column is kept: a line feed alone goes straight down, and a new line needs CR as well.
      LineFeed();
      return;
    case kBackspace:
      if (cursor_column_ > 0) --cursor_column_;
      return;
    case kBell:
      ++events_.bells;
      return;
    default:
      // Control codes without a case above, such as 0x1B, land here too and become visible glyphs,
      // so written data cannot pass an escape sequence to the terminal.
      cells_[Index(cursor_row_, cursor_column_)] = Cell{byte, attribute_};
      // The wrap happens at once, not at the next byte as on terminals.
      if (++cursor_column_ == columns_) {
        cursor_column_ = 0;
        LineFeed();
      }
      return;
  }
}

void ScreenModel::Write(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) Write(bytes[i]);
}

void ScreenModel::LineFeed() {
  if (cursor_row_ + 1 < rows_) {
    ++cursor_row_;
    return;
  }
  // On the bottom row the cursor stays and the content moves up instead. The source and target
  // rows overlap, hence memmove; a one-row screen moves nothing and is just blanked.
  Cell* first = cells_.get();
  size_t row_cells = static_cast<size_t>(columns_);
  std::memmove(first, first + row_cells,
               (static_cast<size_t>(rows_) - 1) * row_cells * sizeof(Cell));
  std::fill(first + Index(rows_ - 1, 0), first + Index(rows_ - 1, 0) + row_cells,
            Blank(attribute_));
  // After rows_ scrolls nothing of the old picture is left, so a higher count would tell the
  // renderer nothing more.
  events_.scrolls = std::min(events_.scrolls + 1, rows_);
}

void ScreenModel::Clear() {
  // Index(rows_, 0) is one past the last cell, the end of the fill.
  std::fill(cells_.get(), cells_.get() + Index(rows_, 0), Blank(attribute_));
  cursor_row_ = 0;
  cursor_column_ = 0;
  events_.cleared = true;
  // Scrolls before a clear no longer matter. Dropping them means that any count found beside
  // cleared happened after it, which is the order Render replays. Bells are kept.
  events_.scrolls = 0;
}

void ScreenModel::MoveCursor(int row, int column) {
  cursor_row_ = std::clamp(row, 0, rows_ - 1);
  cursor_column_ = std::clamp(column, 0, columns_ - 1);
}

void ScreenModel::PutCell(int row, int column, uint8_t byte) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  cells_[Index(row, column)] = Cell{byte, attribute_};
}

ScreenModel::Events ScreenModel::TakeEvents() {
  Events taken = events_;
  // Resetting here lets each event reach the terminal once; a second taker would find none.
  events_ = Events{};
  return taken;
}

// ---------------------------------------------------------------------------
// The renderer

namespace {

// Compares glyphs, not bytes: 0x00 and 0x20 both show as a blank, so swapping one for the other
// sends nothing.
bool SameLook(const Cell& a, const Cell& b) {
  return a.attribute == b.attribute && kCodePage437[a.byte] == kCodePage437[b.byte];
}

}  // namespace

ScreenRenderer::ScreenRenderer(const ScreenModel& model)
    : model_rows_(model.Rows()),
      model_columns_(model.Columns()),
      rows_(model_rows_),
      columns_(model_columns_),
      shown_(new Cell[static_cast<size_t>(rows_) * static_cast<size_t>(columns_)]) {}

void ScreenRenderer::SetWindow(int rows, int columns) {
  // The copy of the terminal keeps the size it was made with: a resize
  // allocates nothing.
  rows_ = rows > 0 ? std::min(rows, model_rows_) : model_rows_;
  columns_ = columns > 0 ? std::min(columns, model_columns_) : model_columns_;
  // For a 25 by 80 model, a 30 by 80 window draws 25 rows and sets both flags; a 20 by 100 window
  // draws 20 rows and sets only larger_.
  taller_ = rows <= 0 || rows > rows_;
  larger_ = taller_ || columns <= 0 || columns > columns_;
  place_at_cursor_ = true;
  // A new columns_ also changes the row stride within shown_, so its old content can't be compared
  // any more. The erase in the next Render refills it.
  known_ = false;
}

// Picks the model row for the window's top. With 25 model rows, 10 window rows and the cursor on
// row 20, the top may lie from 11 to 15: an old top of 3 becomes 11, and 12 stays. A window of
// full height always gives 0.
int ScreenRenderer::TopFor(const ScreenModel& model) const {
  const int lowest = std::max(0, model.CursorRow() - (rows_ - 1));
  if (place_at_cursor_) return lowest;
  // Otherwise the rows stay where they are while the cursor is in view.
  return std::clamp(top_, lowest, std::min(model.CursorRow(), model_rows_ - rows_));
}

void ScreenRenderer::Emit(const uint8_t* bytes, size_t count) {
  // Flushing first keeps the frame within its bounds, provided a single piece is no longer than
  // kFrameBytes. Sequences are emitted in pieces and may span two frames, so the sink must keep
  // the frames in order.
  if (used_ + count > kFrameBytes) Flush();
  std::memcpy(frame_ + used_, bytes, count);
  used_ += count;
}

void ScreenRenderer::Emit(const char* text) {
  Emit(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void ScreenRenderer::EmitNumber(int value) {
  char digits[12];
  int count = 0;
  // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 still
  // gives a digit; value must not be negative.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  uint8_t text[12];
  for (int i = 0; i < count; ++i) text[i] = static_cast<uint8_t>(digits[count - 1 - i]);
  Emit(text, static_cast<size_t>(count));
}

void ScreenRenderer::EmitCursor(int row, int column) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  Emit("\x1b[");
  // Terminal positions count from 1, the model's from 0.
  EmitNumber(row + 1);
  Emit(";");
  EmitNumber(column + 1);
  Emit("H");
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenRenderer::EmitAttribute(uint8_t attribute) {
  // The unknown value -1 equals no uint8_t, so the first call after it always sends the sequence.
  if (attribute_ == attribute) return;
  // The run writes in the text attribute only, which the terminal shows in
  // its default colours.
  Emit("\x1b[0m");
  attribute_ = attribute;
}

void ScreenRenderer::EmitRegion() {
  if (taller_) {
    // Limits scrolling to the drawn rows. Without it, a line feed on the last drawn row of a
    // taller window would only move the cursor down.
    Emit("\x1b[1;");
    EmitNumber(rows_);
    Emit("r");
    region_set_ = true;
  } else if (region_set_) {
    Emit("\x1b[r");
    region_set_ = false;
  } else {
    return;
  }
  // Setting the region homes the cursor.
  cursor_known_ = false;
}

void ScreenRenderer::EmitErase(uint8_t attribute) {
  // Erased cells take the current background colour.
  EmitAttribute(attribute);
  if (larger_) {
    for (int row = 0; row < rows_; ++row) {
      EmitCursor(row, 0);
      // Erases columns_ characters from the cursor without moving it, so the recorded position
      // stays right and the window to the right is untouched.
      Emit("\x1b[");
      EmitNumber(columns_);
      Emit("X");
    }
  } else {
    Emit("\x1b[2J");
  }
  // The copy must follow the erase, so that the comparison in Render then sends only cells that
  // differ from a blank.
  std::fill(shown_.get(), shown_.get() + static_cast<size_t>(rows_) * static_cast<size_t>(columns_),
            Blank(attribute));
}

void ScreenRenderer::EmitScroll(int count, uint8_t attribute) {
  // A line feed on the bottom row of the screen, or of the region, scrolls
  // on every terminal.
  EmitAttribute(attribute);
  cursor_known_ = false;
  EmitCursor(rows_ - 1, 0);
  for (int i = 0; i < count; ++i) Emit("\n");
  size_t row_cells = static_cast<size_t>(columns_);
  // count must lie below rows_, which Render checks. With 25 rows and a count of 2, 23 rows move
  // up and the last 2 become blank.
  size_t kept = static_cast<size_t>(rows_ - count) * row_cells;
  Cell* first = shown_.get();
  std::memmove(first, first + static_cast<size_t>(count) * row_cells, kept * sizeof(Cell));
  std::fill(first + kept, first + static_cast<size_t>(rows_) * row_cells, Blank(attribute));
}

void ScreenRenderer::Flush() {
  if (used_ > 0 && sink_ != nullptr) sink_->Put(frame_, used_);
  used_ = 0;
}

void ScreenRenderer::Render(ScreenModel& model, ByteSink& sink) {
  sink_ = &sink;
  ScreenModel::Events events = model.TakeEvents();
  const int top = TopFor(model);
  place_at_cursor_ = false;
  // A full redraw needs neither the clear nor the scrolls, since the final picture is drawn onto
  // an erased window.
  if (!known_) {
    attribute_ = -1;
    cursor_known_ = false;
    EmitRegion();
    EmitErase(model.Attribute());
    known_ = true;
  } else {
    if (events.cleared) EmitErase(model.Attribute());
    // Scrolling the whole screen would redraw every cell anyway; rows that
    // moved in the window are redrawn cell by cell.
    if (top == top_ && events.scrolls > 0 && events.scrolls < rows_) {
      // With the top unchanged, the window's rows moved exactly as the model's did, so shifting
      // the copy matches. If the top moved as well, the comparison below redraws what differs.
      EmitScroll(events.scrolls, model.Attribute());
    }
  }
  top_ = top;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const Cell& wanted = model.At(top_ + row, column);
      Cell& shown = shown_[static_cast<size_t>(row) * static_cast<size_t>(columns_) +
                           static_cast<size_t>(column)];
      if (SameLook(wanted, shown)) continue;
      EmitCursor(row, column);
      EmitAttribute(wanted.attribute);
      uint8_t glyph[3];
      Emit(glyph, EncodeUtf8(kCodePage437[wanted.byte], glyph));
      shown = wanted;
      // In the last column terminals hold a wrap pending: position anew.
      if (++cursor_column_ == columns_) cursor_known_ = false;
    }
  }
  // A long run of bells is cut to three per Render.
  for (int i = 0; i < std::min(events.bells, 3); ++i) Emit("\a");
  // Drawing leaves the cursor behind the last cell sent. In a window narrower than the model, a
  // cursor beyond the edge is shown in the last drawn column.
  EmitCursor(model.CursorRow() - top_, std::min(model.CursorColumn(), columns_ - 1));
  Flush();
  sink_ = nullptr;
}

}  // namespace fit
