// The output side of a VT-style terminal: turns rectangles of cells, cursor
// moves and cursor visibility into escape sequences, and keeps a shadow of
// what the terminal shows (cells, colours, cursor) so that nothing redundant
// is sent: a cell the terminal already shows is skipped, colours and cursor
// moves are sent only when they change, and a blank tail of a row is erased
// rather than written out.
//
// Pure: bytes are collected in a buffer the caller takes and writes. Every
// character sent is checked first: no C0 or C1 control and no DEL ever
// reaches the terminal from a cell, so cell contents can never act as a
// control sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_platform.h"

namespace kov {

// A character safe to send in a cell: control code points (C0, DEL, C1)
// become their glyph or "?", and so do code points that would not take
// exactly one column (combining and zero-width marks, wide characters) or
// are not characters at all.
char32_t vt_safe_char(char32_t ch);

// The SGR parameters of a console attribute (bits 0-3 foreground blue 1,
// green 2, red 4, intensity 8; bits 4-7 background): "37;40" for 0x07.
std::string vt_sgr_colours(std::uint8_t attr);

class VtOutput {
 public:
  VtOutput(int rows = 24, int cols = 80);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // A new screen size: every cell and the cursor become unknown.
  void resize(int rows, int cols);
  // Forget everything about the terminal (something else wrote to it).
  void forget();

  // Writes the cells of a rectangle, row by row. Cells off the screen are
  // skipped; cells the terminal is known to show already are not sent.
  void write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells);
  // Moves the terminal's cursor (clamped to the screen).
  void move_cursor(int row, int col);
  // Whether the terminal's output adds a carriage return to each line feed.
  // Once this is known, cursor moves down may go by line feeds (counting the
  // bytes that reach the terminal); until then they never do.
  void set_line_feed_returns(bool returns) { line_feed_returns_ = returns; }
  // The terminal has reported where its cursor is (not in the last column,
  // where it may be waiting to wrap): nothing is sent.
  void assume_cursor(int row, int col);
  void set_cursor_visible(bool visible);
  void set_attr(std::uint8_t attr);
  // Sends "SGR 0" (the terminal's own colours); the colour is unknown after.
  void reset_attr();
  // Bytes that change no cell and no cursor (mode switches).
  void append_raw(std::string_view bytes);

  // Text written to the terminal at its cursor outside this encoder (error
  // output on the same terminal): returns the bytes to write, made safe
  // (bytes 128-255 and control bytes other than CR, LF, BS and BEL become
  // their code page 437 glyph, tabs become blanks), and follows on the shadow
  // what the terminal does with them: characters at the cursor in the current
  // colour, carriage return, line feed (also back to column 0 when the
  // terminal's output adds CR to LF), backspace, wrap after the last column
  // and scrolling at the bottom. The cursor position must be known.
  std::string pass_through(std::string_view raw, bool line_feed_returns);

  // The bytes collected so far, emptied.
  std::string take();
  const std::string& pending() const { return out_; }

  // The shadow: what the terminal shows where known (a blank in 0x07 where
  // not).
  bool known(int row, int col) const;
  ConsoleCell cell(int row, int col) const;
  bool cursor_known() const { return pos_known_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  // The cursor stands after the last column, waiting to wrap.
  bool wrap_pending() const { return pending_wrap_; }
  bool cursor_visible_known() const { return vis_known_; }
  bool cursor_visible() const { return visible_; }
  bool attr_known() const { return attr_known_; }
  std::uint8_t attr() const { return attr_; }

 private:
  struct Shadow {
    ConsoleCell cell;
    bool known = false;
  };
  Shadow& at(int row, int col) { return grid_[static_cast<std::size_t>(row * cols_ + col)]; }
  const Shadow& at(int row, int col) const {
    return grid_[static_cast<std::size_t>(row * cols_ + col)];
  }
  std::string move_sequence(int row, int col) const;
  void put(const ConsoleCell& cell);
  void line_feed();
  void print(char32_t ch);

  int rows_, cols_;
  std::vector<Shadow> grid_;
  std::string out_;
  bool pos_known_ = false, pending_wrap_ = false;
  int row_ = 0, col_ = 0;
  bool vis_known_ = false, visible_ = true;
  bool attr_known_ = false;
  std::uint8_t attr_ = 0x07;
  std::optional<bool> line_feed_returns_;
};

}  // namespace kov
