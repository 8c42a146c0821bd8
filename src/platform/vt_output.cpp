/*
 * Produces the bytes that bring a terminal to the wanted cells, keeping them few by remembering
 * what it already shows. A shadow grid holds the cells, next to the cursor position, colour and
 * cursor visibility, each with a flag for whether it is known. write_cells compares new cells with
 * the shadow and goes through move_cursor, set_attr and put, which append to out_ and update the
 * shadow together; take hands the bytes over. pass_through follows raw program output through the
 * same state. Everything rests on the shadow matching the terminal, so forget must be called when
 * something else may have changed the screen.
 */
#include "platform/vt_output.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kov {

namespace {

// Code points that do not take exactly one column on a terminal: combining
// and zero-width marks, direction controls, wide East Asian characters and
// emoji. Sorted, inclusive ranges.
struct Range {
  char32_t first, last;
};
// clang-format off
constexpr Range kNotOneColumn[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x1100, 0x115F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},
    {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xD800, 0xDFFF}, {0xF900, 0xFAFF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFE30, 0xFE4F}, {0xFEFF, 0xFEFF},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF},
    {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD}, {0xE0000, 0xE0FFF},
};
// clang-format on

int ansi_colour(unsigned nibble) {
  // Console order blue 1, green 2, red 4 -> terminal order red 1, green 2, blue 4.
  return static_cast<int>(((nibble & 1u) << 2) | (nibble & 2u) | ((nibble >> 2) & 1u));
}

// For attr 0x1e the low nibble is bright plus 6, giving 90 + 3 = 93, and the high nibble 1 gives
// 40 + 4 = 44. Bit 7 selects a bright background.
int fg_code(std::uint8_t attr) { return ((attr & 0x08) ? 90 : 30) + ansi_colour(attr & 0x07u); }
int bg_code(std::uint8_t attr) {
  return ((attr & 0x80) ? 100 : 40) + ansi_colour((attr >> 4) & 0x07u);
}

constexpr int kMinErase = 4;  // a blank tail this long is erased, not written

}  // namespace

// Yields a character that takes one column and does not act as a control. The tracked column
// advances by one per character, so a wide or zero-width one would put the shadow out of step with
// the terminal.
char32_t vt_safe_char(char32_t ch) {
  if (ch < 0x20) return cp437_to_unicode(static_cast<std::uint8_t>(ch));
  if (ch == 0x7f) return cp437_to_unicode(0x7f);
  if (ch < 0x7f) return ch;
  if (ch <= 0x9f || ch > 0x10ffff) return U'?';
  for (const Range& r : kNotOneColumn) {
    // The early exit depends on the table being sorted by first.
    if (ch < r.first) break;
    if (ch <= r.last) return U'?';
  }
  // The mask drops the plane bits, so 0x1FFFE and 0x1FFFF are both caught, like the last two code
  // points of each other plane.
  if ((ch & 0xfffe) == 0xfffe) return U'?';  // noncharacters of every plane
  return ch;
}

std::string vt_sgr_colours(std::uint8_t attr) {
  return std::to_string(fg_code(attr)) + ";" + std::to_string(bg_code(attr));
}

VtOutput::VtOutput(int rows, int cols) { resize(rows, cols); }

void VtOutput::resize(int rows, int cols) {
  // At least one row and column are kept, so rows_ - 1 and cols_ - 1 are valid indexes everywhere
  // else.
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  grid_.assign(static_cast<std::size_t>(rows_ * cols_), Shadow{});
  pos_known_ = false;
  pending_wrap_ = false;
}

// Afterwards the next move is absolute, the next colour is sent in full and each cell written
// counts as changed.
void VtOutput::forget() {
  for (Shadow& s : grid_) s.known = false;
  pos_known_ = false;
  pending_wrap_ = false;
  attr_known_ = false;
  vis_known_ = false;
}

bool VtOutput::known(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return false;
  return at(row, col).known;
}

ConsoleCell VtOutput::cell(int row, int col) const {
  if (!known(row, col)) return ConsoleCell{};
  return at(row, col).cell;
}

// Builds the shortest way to reach the position without changing any state, so write_cells can
// also use it to compare costs. The absolute move is the starting point, with default parameters
// left out: row 0, column 0 is just ESC [ H.
std::string VtOutput::move_sequence(int row, int col) const {
  std::string best = "\x1b[";
  if (row != 0 || col != 0) best += std::to_string(row + 1);
  if (col != 0) {
    best += ';';
    best += std::to_string(col + 1);
  }
  best += "H";
  // Relative moves need a known start. With a wrap pending, terminals differ on where the cursor
  // counts as being, so only the absolute form will do.
  if (!pos_known_ || pending_wrap_) return best;
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  // A count of 1 is the default and is omitted. From column 10 to 12 in row 3, ESC [ 2 C takes 4
  // bytes against 7 for ESC [ 4 ; 13 H.
  auto count = [](int n) { return n == 1 ? std::string() : std::to_string(n); };
  if (row == row_) {
    if (col == 0) consider("\r");
    if (col > col_) consider("\x1b[" + count(col - col_) + "C");
    if (col < col_)
      consider(col_ - col == 1 ? std::string("\b") : "\x1b[" + count(col_ - col) + "D");
    consider("\x1b[" + (col == 0 ? std::string() : std::to_string(col + 1)) + "G");
  } else if (col == col_) {
    if (row > row_) consider("\x1b[" + count(row - row_) + "B");
    if (row < row_) consider("\x1b[" + count(row_ - row) + "A");
  }
  if (row > row_ && attr_known_ && line_feed_returns_) {
    // Down by line feeds (never past the last row, so nothing scrolls) to
    // column 0, then across by writing again the cells the terminal shows
    // there, where they are known and in the current colour. Where the
    // terminal adds a carriage return to each line feed, each costs two bytes
    // on the line; elsewhere a carriage return goes first.
    const auto feeds = static_cast<std::size_t>(row - row_);
    const bool returns = *line_feed_returns_;
    std::string s = returns || col_ == 0 ? std::string() : std::string("\r");
    s.append(feeds, '\n');
    const std::size_t added = returns ? feeds : 0;
    bool known_cells = true;
    // The cells are rewritten in the current colour, so one with another colour or unknown content
    // rules this route out.
    for (int c = 0; c < col && known_cells && s.size() + added < best.size(); ++c) {
      const Shadow& cell = at(row, c);
      known_cells = cell.known && cell.cell.attr == attr_;
      if (known_cells) append_utf8(s, cell.cell.ch);
    }
    // The loop also stops once s is too long, possibly short of col. The size test then rejects
    // that incomplete string.
    if (known_cells && s.size() + added < best.size()) best = std::move(s);
  }
  return best;
}

void VtOutput::move_cursor(int row, int col) {
  row = std::clamp(row, 0, rows_ - 1);
  col = std::clamp(col, 0, cols_ - 1);
  if (pos_known_ && !pending_wrap_ && row == row_ && col == col_) return;
  out_ += move_sequence(row, col);
  pos_known_ = true;
  pending_wrap_ = false;
  row_ = row;
  col_ = col;
}

// Records where the cursor is without sending anything; the caller vouches for it. A position off
// the grid is ignored and the earlier state stays.
void VtOutput::assume_cursor(int row, int col) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  pos_known_ = true;
  pending_wrap_ = false;
  row_ = row;
  col_ = col;
}

void VtOutput::set_cursor_visible(bool visible) {
  if (vis_known_ && visible_ == visible) return;
  out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
  vis_known_ = true;
  visible_ = visible;
}

void VtOutput::set_attr(std::uint8_t attr) {
  if (attr_known_ && attr_ == attr) return;
  std::string params;
  if (!attr_known_) {
    // The leading 0 also clears bold, underline and the like that may be left from before.
    params = "0;" + vt_sgr_colours(attr);
  } else {
    // Only the half that changed is sent: 0x07 to 0x17 gives just 44. Different attributes differ
    // in at least one code, so params is never empty, which would mean a full reset.
    if (fg_code(attr) != fg_code(attr_)) params = std::to_string(fg_code(attr));
    if (bg_code(attr) != bg_code(attr_)) {
      if (!params.empty()) params += ";";
      params += std::to_string(bg_code(attr));
    }
  }
  out_ += "\x1b[" + params + "m";
  attr_known_ = true;
  attr_ = attr;
}

void VtOutput::reset_attr() {
  out_ += "\x1b[0m";
  // The terminal's default colours need not match any attribute, so the colour counts as unknown
  // until set_attr sends it in full.
  attr_known_ = false;
}

// The shadow does not follow these bytes. If they move the cursor or change cells or colours, the
// caller has to bring the state back in line, for instance with forget.
void VtOutput::append_raw(std::string_view bytes) { out_.append(bytes); }

// Needs a known cursor with no wrap pending, which write_cells ensures by calling move_cursor
// first, and a character that has been through vt_safe_char.
void VtOutput::put(const ConsoleCell& cell) {
  set_attr(cell.attr);
  append_utf8(out_, cell.ch);
  Shadow& s = at(row_, col_);
  s.cell = cell;
  s.known = true;
  if (col_ == cols_ - 1) {
    // After the last column the terminal keeps the cursor there and wraps only when the next
    // character comes, so col_ stays and the flag records it.
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}

void VtOutput::write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) {
  if (rect.empty()) return;
  const int width = rect.width();
  const int first = std::max(rect.left, 0);
  const int last = std::min(rect.right, cols_ - 1);
  // cells may hold fewer entries than the rectangle asks for; a missing one gives null and is
  // never taken as blank.
  auto cell_at = [&](int row, int col) -> const ConsoleCell* {
    const std::size_t i =
        static_cast<std::size_t>(row - rect.top) * static_cast<std::size_t>(width) +
        static_cast<std::size_t>(col - rect.left);
    return i < cells.size() ? &cells[i] : nullptr;
  };

  // The rows from clear_from to the bottom, when the rectangle covers them
  // whole and they are all blank in one colour, go with one erase of the rest
  // of the display (a cleared screen is one sequence, not one per row).
  int clear_from = rows_;
  std::uint8_t clear_attr = 0x07;
  if (first == 0 && last == cols_ - 1 && rect.bottom >= rows_ - 1 && rect.top <= rows_ - 1) {
    const ConsoleCell* corner = cell_at(rows_ - 1, last);
    if (corner != nullptr) {
      clear_attr = corner->attr;
      const ConsoleCell blank{U' ', clear_attr};
      bool needed = false;
      // Walks up from the bottom and stops on the first row that is not blank. With 24 rows and
      // rows 10 to 23 blank, row ends at 9 and clear_from becomes 10. needed stays false when the
      // terminal shows all of them blank already.
      int row = rows_ - 1;
      for (; row >= std::max(rect.top, 0); --row) {
        bool all_blank = true;
        for (int col = 0; col < cols_ && all_blank; ++col) {
          const ConsoleCell* c = cell_at(row, col);
          all_blank = c != nullptr && *c == blank;
        }
        if (!all_blank) break;
        for (int col = 0; col < cols_ && !needed; ++col) {
          const Shadow& s = at(row, col);
          needed = !s.known || !(s.cell == blank);
        }
      }
      // One row alone is erased as a row.
      if (needed && row + 1 <= rows_ - 2) clear_from = row + 1;
    }
  }
  auto erase_below = [&](int row, int col) {
    move_cursor(row, col);
    // The erase fills with the current background, so the colour has to be set before it.
    set_attr(clear_attr);
    out_ += "\x1b[J";
    for (int r = row; r < rows_; ++r) {
      for (int c = r == row ? col : 0; c < cols_; ++c)
        at(r, c) = Shadow{ConsoleCell{U' ', clear_attr}, true};
    }
  };

  std::vector<ConsoleCell> row_cells(static_cast<std::size_t>(cols_));
  for (int row = std::max(rect.top, 0); row <= std::min(rect.bottom, rows_ - 1); ++row) {
    if (row == clear_from) {
      erase_below(row, 0);
      break;
    }
    const std::size_t base =
        static_cast<std::size_t>(row - rect.top) * static_cast<std::size_t>(width);
    // A row whose cells are not all supplied is skipped, as is a rectangle wholly to the left or
    // right of the grid.
    if (first > last || base + static_cast<std::size_t>(last - rect.left) >= cells.size()) continue;
    for (int col = first; col <= last; ++col) {
      ConsoleCell c = cells[base + static_cast<std::size_t>(col - rect.left)];
      // Converted before the comparison, because the shadow holds converted characters; otherwise
      // such a cell would look changed on every call.
      c.ch = vt_safe_char(c.ch);
      row_cells[static_cast<std::size_t>(col)] = c;
    }
    auto needs = [&](int col) {
      const Shadow& s = at(row, col);
      return !s.known || !(s.cell == row_cells[static_cast<std::size_t>(col)]);
    };

    // A blank tail reaching the last column is erased in one go.
    int erase_from = cols_;
    if (last == cols_ - 1) {
      const ConsoleCell blank{U' ', row_cells[static_cast<std::size_t>(last)].attr};
      // tail goes left over the blank cells, then right again past those already shown. With 80
      // columns, 20 to 79 blank and 20 to 49 already so, the erase starts at 50.
      int tail = last + 1;
      while (tail > first && row_cells[static_cast<std::size_t>(tail - 1)] == blank) --tail;
      while (tail <= last && !needs(tail)) ++tail;
      if (tail <= last && cols_ - tail >= kMinErase) erase_from = tail;
    }

    for (int col = first; col < std::min(last + 1, erase_from); ++col) {
      if (!needs(col)) continue;
      // Rewriting a short gap of cells already shown can be cheaper than a
      // cursor move over it.
      if (pos_known_ && !pending_wrap_ && row_ == row && col_ < col && attr_known_) {
        std::string gap;
        bool same_colour = true;
        for (int g = col_; g < col && same_colour; ++g) {
          const Shadow& s = at(row, g);
          same_colour = s.known && s.cell.attr == attr_;
          if (same_colour) append_utf8(gap, s.cell.ch);
        }
        // Three ASCII cells cost 3 bytes against 4 for ESC [ 3 C, so they are rewritten; with four
        // cells the move is no longer than the text and is used instead.
        if (same_colour && gap.size() < move_sequence(row, col).size()) {
          out_ += gap;
          col_ = col;
        }
      }
      move_cursor(row, col);
      put(row_cells[static_cast<std::size_t>(col)]);
    }
    if (erase_from < cols_) {
      const std::uint8_t attr = row_cells[static_cast<std::size_t>(last)].attr;
      // One erase paints a single colour, so the two are joined only when the tail and the rows
      // below share it.
      if (row + 1 == clear_from && clear_from < rows_ && attr == clear_attr) {
        // The blank tail runs on into the blank rows below.
        erase_below(row, erase_from);
        break;
      }
      move_cursor(row, erase_from);
      set_attr(attr);
      // Erasing does not move the cursor, so row_ and col_ stay as they are.
      out_ += "\x1b[K";
      for (int col = erase_from; col < cols_; ++col) {
        Shadow& s = at(row, col);
        s.cell = ConsoleCell{U' ', attr};
        s.known = true;
      }
    }
  }
}

// Updates only the shadow; the caller has sent the line feed or the character that causes the
// wrap. The column is left alone.
void VtOutput::line_feed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // The terminal scrolls: the top row is lost and the new bottom row is blank
  // in the current colour.
  std::move(grid_.begin() + cols_, grid_.end(), grid_.begin());
  // The terminal fills the new row with its current background. If the colour is unknown, so is
  // the row, and its cells are marked that way.
  const ConsoleCell blank{U' ', attr_known_ ? attr_ : std::uint8_t{0x07}};
  for (int col = 0; col < cols_; ++col) at(rows_ - 1, col) = Shadow{blank, attr_known_};
}

// Unlike put, this sends no colour: the character appears in whatever is current, and the cell is
// known only if that colour is. The cursor position must be known.
void VtOutput::print(char32_t ch) {
  // A wrap left over from the last column happens now, before the character is placed, and may
  // scroll the screen.
  if (pending_wrap_) {
    pending_wrap_ = false;
    col_ = 0;
    line_feed();
  }
  append_utf8(out_, ch);
  Shadow& s = at(row_, col_);
  s.cell = ConsoleCell{ch, attr_known_ ? attr_ : std::uint8_t{0x07}};
  s.known = attr_known_;
  if (col_ == cols_ - 1) {
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}

std::string VtOutput::pass_through(std::string_view raw, bool line_feed_returns) {
  // print appends to out_, so pending output is set aside and restored at the end. The tracked
  // state already counts that output, so the result has to reach the terminal after it.
  std::string saved = std::move(out_);
  out_.clear();
  if (!pos_known_) {
    // Nothing can be followed without a known cursor.
    for (char b : raw) {
      auto byte = static_cast<std::uint8_t>(b);
      if (b == '\r' || b == '\n' || b == '\b' || b == '\a' || (byte >= 0x20 && byte < 0x7f)) {
        out_ += b;
      } else {
        append_utf8(out_, cp437_to_unicode(byte));
      }
    }
    // The text may have written or scrolled anywhere, so no cell or colour can be relied on.
    forget();
  } else {
    for (char b : raw) {
      auto byte = static_cast<std::uint8_t>(b);
      switch (b) {
        case '\r':
          out_ += b;
          col_ = 0;
          pending_wrap_ = false;
          break;
        case '\n':
          out_ += b;
          if (line_feed_returns) col_ = 0;
          pending_wrap_ = false;
          line_feed();
          break;
        case '\b':
          out_ += b;
          pending_wrap_ = false;
          if (col_ > 0) --col_;
          break;
        case '\a': out_ += b; break;
        case '\t': {
          // Sent as spaces, so the cells are known whatever tab stops the terminal has. Column 5
          // gets 3 spaces and lands on 8; column 77 of 80 gets 2 and stops on 79, so a tab never
          // wraps.
          int spaces = pending_wrap_ ? 0 : std::min(8 - col_ % 8, cols_ - 1 - col_);
          for (int i = 0; i < spaces; ++i) print(U' ');
          break;
        }
        default:
          print(byte >= 0x20 && byte < 0x7f ? static_cast<char32_t>(byte) : cp437_to_unicode(byte));
          break;
      }
    }
  }
  std::string result = std::move(out_);
  out_ = std::move(saved);
  return result;
}

// The shadow already counts these bytes as shown, so they must all be sent, in order; if some are
// lost, forget is needed before the next write.
std::string VtOutput::take() {
  std::string result = std::move(out_);
  out_.clear();
  return result;
}

}  // namespace kov
