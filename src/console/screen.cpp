#include "console/screen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "platform/cp437.h"

namespace kov {
namespace {

constexpr std::uint16_t kClearChar = ' ';
constexpr std::uint8_t kClearColour = 0x07;
constexpr ScreenCell kBlank{kClearChar, kClearColour, 0};

// Bytes of the pending text of a console write before it is put on screen.
constexpr std::size_t kPendingLimit = 512;

// The bell of a console write: 700 Hz for 3 ticks.
constexpr double kBellFrequency = 700;
constexpr double kBellTicks = 3;

// Clock ticks per second; the tone's duration is given in ticks.
constexpr double kTicksPerSecond = 18.2;
constexpr double kMaxTicks = 4294967295.0;
constexpr double kMaxFrequency = 32767;
constexpr double kLowestAudible = 37;
// The processor is released in pauses of this length during a silent tone.
constexpr int kPauseMs = 20;

// Size in percent of the cell and visibility of each cursor shape.
struct ShapeLook {
  int size;
  bool visible;
};
ShapeLook look_of(int shape) {
  switch (shape) {
    case cursor_shape::kHidden: return {13, false};
    case cursor_shape::kInsert: return {50, true};
    case cursor_shape::kSpecial1: return {99, true};
    case cursor_shape::kSpecial2: return {66, true};
    default: return {13, true};
  }
}

// One side of a colour pair: letters N B G R W (any combination), a number
// 0 to 15, '+' for a bright foreground and '*' for a bright background.
struct ColourSide {
  int colour = 0;
  bool bright = false;
  bool blink = false;
  bool any = false;
};

ColourSide parse_side(std::string_view text) {
  ColourSide side;
  int number = -1;
  for (char c : text) {
    switch (c) {
      case 'N':
      case 'n': side.any = true; break;
      case 'B':
      case 'b':
        side.colour |= 1;
        side.any = true;
        break;
      case 'G':
      case 'g':
        side.colour |= 2;
        side.any = true;
        break;
      case 'R':
      case 'r':
        side.colour |= 4;
        side.any = true;
        break;
      case 'W':
      case 'w':
        side.colour |= 7;
        side.any = true;
        break;
      case '+': side.bright = true; break;
      case '*': side.blink = true; break;
      default:
        if (c >= '0' && c <= '9') number = std::min(15, std::max(number, 0) * 10 + (c - '0'));
        break;
    }
  }
  if (number >= 0) {
    side.colour = number;
    side.any = true;
  }
  return side;
}

// The attribute of one entry of the colour setting ("W/N", "W+/B", "N/W*");
// an empty entry keeps the fallback.
std::uint8_t parse_colour(std::string_view entry, std::uint8_t fallback) {
  if (entry.find_first_not_of(' ') == std::string_view::npos) return fallback;
  std::size_t slash = entry.find('/');
  ColourSide fg = parse_side(entry.substr(0, slash));
  ColourSide bg =
      slash == std::string_view::npos ? ColourSide{} : parse_side(entry.substr(slash + 1));
  int attr = (fg.colour & 0x0F) | ((bg.colour & 0x0F) << 4);
  if (fg.bright || bg.bright) attr |= 0x08;
  if (fg.blink || bg.blink) attr |= 0x80;
  return static_cast<std::uint8_t>(attr);
}

}  // namespace

Screen::Screen(ConsolePlatform& platform, Clock& clock, RunControl& control,
               const ScreenSettings& settings)
    : platform_(platform), clock_(clock), control_(control), settings_(settings) {
  resize(24, 80);
}

bool Screen::started() const { return started_; }
int Screen::rows() const { return rows_; }
int Screen::cols() const { return cols_; }
int Screen::cursor_row() const { return cursor_row_; }
int Screen::cursor_col() const { return cursor_col_; }
int Screen::cursor_shape() const { return shape_; }
int Screen::batch_count() const { return batch_; }
std::uint8_t Screen::current_colour() const { return colours_[colour_index_]; }

// --- start and release ------------------------------------------------------

ConsoleOpen Screen::start() {
  if (started_) return ConsoleOpen::Ok;
  // A blank provisional screen until the console's own size is known.
  cells_.clear();
  sent_.clear();
  touched_.clear();
  changed_ = false;
  resize(24, 80);
  shape_ = cursor_shape::kNormal;
  sent_shape_ = cursor_shape::kNormal;
  cursor_row_ = cursor_col_ = 0;
  sent_row_ = sent_col_ = -1;
  output_stopped_ = false;

  ConsoleOpen opened = platform_.open();
  if (opened != ConsoleOpen::Ok) return opened;

  info_saved_ = platform_.info(saved_info_);
  if (info_saved_) {
    const ConsoleRect& w = saved_info_.window;
    platform_.set_window(ConsoleRect{0, 0, std::min(w.right, saved_info_.cols - 1),
                                     std::min(w.bottom, saved_info_.rows - 1)});
    platform_.set_buffer_size(saved_info_.rows, saved_info_.cols);
  }

  adopt({});

  platform_.set_input_mode();
  saved_close_button_ = true;
  has_close_button_ = platform_.close_button(saved_close_button_);

  // The colour table: standard, enhanced, border, background, unselected.
  std::string_view setting = settings_.colour;
  for (int i = 0; i < 5; ++i) {
    std::size_t comma = setting.find(',');
    colours_[i] = parse_colour(setting.substr(0, comma), colours_[i]);
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
  }
  colour_index_ = 0;
  shape_ = cursor_shape::kNormal;
  started_ = true;
  flush();
  return ConsoleOpen::Ok;
}

void Screen::release() {
  if (!started_) return;
  batch_ = 0;
  flush();
  if (has_close_button_) platform_.set_close_button(saved_close_button_);
  if (info_saved_) {
    const ConsoleRect& w = saved_info_.window;
    platform_.set_buffer_size(saved_info_.rows, saved_info_.cols);
    platform_.set_window(ConsoleRect{0, 0, w.right - w.left, w.bottom - w.top});
  }
  platform_.close();
  started_ = false;
}

void Screen::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_ && !cells_.empty()) return;
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<ScreenCell> cells(total, kBlank), sent(total, kBlank);
  if (!cells_.empty()) {
    for (int r = 0; r < std::min(rows, rows_); ++r)
      for (int c = 0; c < std::min(cols, cols_); ++c) {
        const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                               static_cast<std::size_t>(c);
        cells[to] = cells_[index(r, c)];
        sent[to] = sent_[index(r, c)];
      }
  }
  cells_ = std::move(cells);
  sent_ = std::move(sent);
  rows_ = rows;
  cols_ = cols;
  // New cells are blank in both grids, so they have nothing to send.
  touched_.resize(static_cast<std::size_t>(rows), false);
}

// Takes the console's size, the contents of its window and its cursor into
// the model. After an error output, error_bytes are what was just written to
// standard error.
void Screen::adopt(std::string_view error_bytes) {
  if (output_stopped_) return;
  ConsoleInfo info;
  if (!platform_.info(info) || info.rows <= 0 || info.cols <= 0) {
    output_stopped_ = true;
    return;
  }
  const bool first = !started_;
  const int before_row = sent_row_, before_col = sent_col_;
  resize(info.rows, info.cols);

  ConsoleRect window{std::max(info.window.left, 0), std::max(info.window.top, 0),
                     std::min(info.window.right, cols_ - 1),
                     std::min(info.window.bottom, rows_ - 1)};
  if (first) {
    // What the console shows is unknown until it is read: a cell outside the
    // window, or every cell when nothing can be read, goes out at its first
    // change even when the model holds the same cell.
    for (ScreenCell& s : sent_) s.mark = cell_mark::kSendAgain;
  }
  std::vector<ConsoleCell> read;
  if (!window.empty() && platform_.read_cells(window, read) &&
      read.size() >=
          static_cast<std::size_t>(window.width()) * static_cast<std::size_t>(window.height())) {
    std::size_t i = 0;
    for (int r = window.top; r <= window.bottom; ++r)
      for (int c = window.left; c <= window.right; ++c, ++i) {
        ScreenCell cell{unicode_to_cp437(read[i].ch), read[i].attr, 0};
        cells_[index(r, c)] = cell;
        sent_[index(r, c)] = cell;
      }
  } else if (!error_bytes.empty() && before_row >= 0 &&
             (info.cursor_row != before_row || info.cursor_col != before_col)) {
    // The console cannot be read back, but its cursor moved: standard error
    // is the console. Put the text on the model the way the console showed it.
    show_error_text(error_bytes, before_row, before_col);
  }
  cursor_row_ = info.cursor_row;
  cursor_col_ = info.cursor_col;
  sent_row_ = info.cursor_row;
  sent_col_ = info.cursor_col;
}

// Text a console shows when bytes are written to it as a stream: printable
// bytes at the cursor in the clear colour, CR, LF, backspace, wrap after the
// last column and scroll at the bottom. It is already on the console, so the
// last-sent grid follows the model.
void Screen::show_error_text(std::string_view bytes, int row, int col) {
  row = std::clamp(row, 0, rows_ - 1);
  col = std::clamp(col, 0, cols_ - 1);
  auto new_line = [&] {
    col = 0;
    if (row < rows_ - 1) {
      ++row;
      return;
    }
    for (std::vector<ScreenCell>* grid : {&cells_, &sent_}) {
      std::copy(grid->begin() + cols_, grid->end(), grid->begin());
      std::fill(grid->end() - cols_, grid->end(), kBlank);
    }
  };
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case '\r': col = 0; break;
      case '\n': new_line(); break;
      case '\a': break;
      case '\b':
        if (col > 0) --col;
        break;
      default:
        cells_[index(row, col)] = ScreenCell{b, kClearColour, 0};
        sent_[index(row, col)] = cells_[index(row, col)];
        if (++col >= cols_) new_line();
        break;
    }
  }
}

// --- flush ------------------------------------------------------------------

void Screen::flush() {
  if (batch_ == 0) send_changes();
}

void Screen::send_changes() {
  if (output_stopped_) return;
  if (changed_) {
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (int r = 0; r < rows_; ++r) {
      if (!touched_[static_cast<std::size_t>(r)]) continue;
      touched_[static_cast<std::size_t>(r)] = false;
      int first = -1, last = -1;
      for (int c = 0; c < cols_; ++c) {
        const ScreenCell& now = cells_[index(r, c)];
        const ScreenCell& was = sent_[index(r, c)];
        if (now != was || (was.mark & cell_mark::kSendAgain)) {
          if (first < 0) first = c;
          last = c;
        }
      }
      if (first < 0) continue;
      top = std::min(top, r);
      bottom = r;
      left = std::min(left, first);
      right = std::max(right, last);
    }
    changed_ = false;
    if (bottom >= 0) {
      // One rectangle covers every span. Cells inside it outside the spans
      // are the same in both grids (or unknown on the console); they are sent
      // as the model holds them.
      ConsoleRect rect{left, top, right, bottom};
      std::vector<ConsoleCell> out;
      out.reserve(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()));
      for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
          ScreenCell& cell = cells_[index(r, c)];
          cell.mark = static_cast<std::uint8_t>(cell.mark & ~cell_mark::kSendAgain);
          sent_[index(r, c)] = cell;
          // Box characters go through the box code page, which is code page
          // 437 as well.
          out.push_back(
              ConsoleCell{cp437_to_unicode(static_cast<std::uint8_t>(cell.ch & 0xFF)), cell.attr});
        }
      platform_.write_cells(rect, out);
    }
  }

  const bool off = !on_screen(cursor_row_, cursor_col_);
  const int shown = off ? cursor_shape::kHidden : shape_;
  if (shown != sent_shape_) {
    const ShapeLook look = look_of(shown);
    platform_.set_cursor_shape(look.size, look.visible);
    sent_shape_ = shown;
  }
  if (shown != cursor_shape::kHidden && (cursor_row_ != sent_row_ || cursor_col_ != sent_col_)) {
    platform_.set_cursor_position(cursor_row_, cursor_col_);
    sent_row_ = cursor_row_;
    sent_col_ = cursor_col_;
  }
}

void Screen::open_batch() { ++batch_; }

void Screen::close_batch() {
  if (batch_ == 0) return;
  if (--batch_ == 0) flush();
}

// --- model operations -------------------------------------------------------

void Screen::set_cell(int row, int col, const ScreenCell& cell) {
  // The row is looked at by the next flush even when the cell is unchanged:
  // the console may not show it yet (send-again mark).
  cells_[index(row, col)] = cell;
  touched_[static_cast<std::size_t>(row)] = true;
  changed_ = true;
}

void Screen::place_cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
  flush();
}

void Screen::set_cursor_shape(int shape) {
  shape_ = shape >= cursor_shape::kHidden && shape <= cursor_shape::kSpecial2
               ? shape
               : cursor_shape::kNormal;
  flush();
}

void Screen::scroll_region(int top, int left, std::optional<int> bottom, std::optional<int> right,
                           int rows, int cols) {
  top = std::clamp(top, 0, max_row());
  left = std::clamp(left, 0, max_col());
  const int b = bottom ? std::clamp(*bottom, 0, max_row()) : max_row();
  const int r = right ? std::clamp(*right, 0, max_col()) : max_col();
  if (r >= left && b >= top) scroll(top, left, b, r, rows, cols);
  flush();
}

// Moves the cells of a region by rows up (negative: down) and cols left
// (negative: right); cells moved in from outside the region are blanks in the
// current colour. With both 0 the region is cleared.
void Screen::scroll(int top, int left, int bottom, int right, int rows, int cols) {
  const ScreenCell blank{kClearChar, current_colour(), 0};
  const int height = bottom - top + 1, width = right - left + 1;
  std::vector<ScreenCell> region;
  region.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) region.push_back(cells_[index(y, x)]);
  const bool clear = rows == 0 && cols == 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const long long sy = static_cast<long long>(y) + rows;
      const long long sx = static_cast<long long>(x) + cols;
      if (clear || sy < top || sy > bottom || sx < left || sx > right) {
        set_cell(y, x, blank);
      } else {
        const std::size_t i = static_cast<std::size_t>(sy - top) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(sx - left);
        set_cell(y, x, region[i]);
      }
    }
}

void Screen::put_bytes(int row, int col, std::uint8_t attr, std::string_view bytes) {
  for (char ch : bytes) {
    if (!on_screen(row, col)) break;
    set_cell(row, col, ScreenCell{static_cast<std::uint8_t>(ch), attr, 0});
    ++col;
  }
}

void Screen::write_at_cursor(std::string_view bytes) {
  put_bytes(cursor_row_, cursor_col_, current_colour(), bytes);
  const long long end = static_cast<long long>(cursor_col_) + static_cast<long long>(bytes.size());
  cursor_col_ = static_cast<int>(std::min<long long>(end, INT_MAX));
  flush();
}

void Screen::console_write(std::string_view bytes) {
  int row = cursor_row_, col = cursor_col_;
  if (row > max_row() || col > max_col()) {
    row = std::min(row, max_row());
    col = std::min(col, max_col());
    place_cursor(row, col);
  }

  std::string pending;
  int pending_row = row, pending_col = col;
  bool new_line = false;
  bool bell = false;

  auto send = [&] {
    if (!pending.empty()) put_bytes(pending_row, pending_col, current_colour(), pending);
    if (row > max_row()) {
      scroll(0, 0, max_row(), max_col(), row - max_row(), 0);
      row = max_row();
      col = 0;
    } else if (row < 0 && new_line) {
      scroll(0, 0, max_row(), max_col(), 1, 0);
    }
    cursor_row_ = row;
    cursor_col_ = col;
    flush();
    if (bell) {
      bell = false;
      tone(kBellFrequency, kBellTicks);
    }
    pending.clear();
    pending_row = row;
    pending_col = col;
    new_line = false;
  };

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    switch (b) {
      case 7:
        bell = true;
        send();
        break;
      case 8: {
        bool moved = false;
        if (col > 0) {
          --col;
          moved = true;
        } else if (row > 0) {
          col = max_col();
          --row;
          moved = true;
        }
        if (moved) {
          if (!pending.empty()) {
            pending.back() = ' ';
          } else {
            pending.assign(1, ' ');
            pending_row = row;
            pending_col = col;
          }
          send();
        }
        break;
      }
      case 10:
        col = 0;
        if (row >= 0) ++row;
        new_line = true;
        send();
        break;
      case 13:
        col = 0;
        if (i + 1 < bytes.size() && bytes[i + 1] == 10) {
          ++i;
          if (row >= 0) ++row;
          new_line = true;
        }
        send();
        break;
      default:
        ++col;
        if (col > max_col() || col <= 0) {
          if (col > 0) pending += b;
          col = 0;
          if (row >= 0) ++row;
          new_line = true;
          send();
        } else {
          pending += b;
          if (pending.size() >= kPendingLimit) send();
        }
        break;
    }
  }
  send();
}

void Screen::line_output(std::string_view text) {
  if (!settings_.console_output) return;
  console_write("\r\n");
  console_write(text);
}

void Screen::error_output(std::string_view bytes) {
  if (!started_) {
    platform_.write_error(bytes.data(), bytes.size());
    return;
  }
  // The console must show everything before the error text lands after it,
  // also inside an open display batch.
  const bool nested = in_error_output_;
  if (!nested) send_changes();
  in_error_output_ = true;
  platform_.write_error(bytes.data(), bytes.size());
  adopt(bytes);
  in_error_output_ = nested;
}

// --- tone -------------------------------------------------------------------

void Screen::pause(std::int64_t ms) {
  const std::int64_t end = clock_.now_ms() + ms;
  for (;;) {
    if (control_.quit_pending()) return;
    const std::int64_t left = end - clock_.now_ms();
    if (left <= 0) return;
    clock_.sleep_ms(static_cast<int>(std::min<std::int64_t>(left, kPauseMs)));
  }
}

void Screen::tone(double frequency, std::optional<double> ticks) {
  if (std::isnan(frequency)) return;
  double t = ticks && !std::isnan(*ticks) ? *ticks : 1.0;
  t = std::clamp(t, 1.0, kMaxTicks);
  const double seconds = t / kTicksPerSecond;
  frequency = std::clamp(frequency, 0.0, kMaxFrequency);
  const double ms_exact = std::min(seconds * 1000.0, static_cast<double>(INT_MAX));
  const auto ms = static_cast<int>(ms_exact);
  if (frequency >= kLowestAudible) {
    const std::int64_t began = clock_.now_ms();
    platform_.beep(static_cast<int>(frequency), ms);
    // Some platforms start the tone and return at once: the run still waits
    // until the tone has ended.
    const std::int64_t elapsed = clock_.now_ms() - began;
    if (elapsed < ms) pause(ms - elapsed);
  } else {
    pause(ms);
  }
}

// --- alert box operations ---------------------------------------------------

void Screen::put_text(int row, int col, std::uint8_t attr, std::string_view bytes) {
  put_bytes(row, col, attr, bytes);
  flush();
}

void Screen::put_box_char(int row, int col, std::uint8_t attr, std::uint8_t byte) {
  if (on_screen(row, col)) set_cell(row, col, ScreenCell{byte, attr, cell_mark::kBox});
  flush();
}

std::vector<ScreenCell> Screen::save_rect(int top, int left, int bottom, int right) const {
  std::vector<ScreenCell> out;
  if (bottom < top || right < left) return out;
  out.reserve(static_cast<std::size_t>(bottom - top + 1) *
              static_cast<std::size_t>(right - left + 1));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      out.push_back(on_screen(r, c) ? cells_[index(r, c)] : kBlank);
  return out;
}

void Screen::restore_rect(int top, int left, int bottom, int right,
                          const std::vector<ScreenCell>& cells) {
  if (bottom >= top && right >= left) {
    std::size_t i = 0;
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c, ++i) {
        if (i >= cells.size()) break;
        if (!on_screen(r, c)) continue;
        ScreenCell cell = cells[i];
        cell.mark = static_cast<std::uint8_t>(cell.mark & ~cell_mark::kSendAgain);
        set_cell(r, c, cell);
      }
  }
  flush();
}

const ScreenCell& Screen::cell(int row, int col) const {
  if (!on_screen(row, col)) throw std::out_of_range("screen cell outside the screen");
  return cells_[index(row, col)];
}

std::string Screen::row_text(int row) const {
  if (row < 0 || row >= rows_) throw std::out_of_range("screen row outside the screen");
  std::string out;
  out.reserve(static_cast<std::size_t>(cols_));
  for (int c = 0; c < cols_; ++c) out += static_cast<char>(cells_[index(row, c)].ch & 0xFF);
  return out;
}

}  // namespace kov
