/*
 * Models a console as a row-major grid of cells, a queue of timed input events and a virtual clock
 * shared with the test. Output calls change the grid and are recorded for inspection, while input
 * calls hand out just those events whose time the clock has reached. idle() and beep() advance
 * that clock instead of waiting, which is how events queued for later become due during a run. The
 * functions in keys build the events that type() and type_at() queue. The clock is held by
 * reference and must outlive the console.
 */
#include "support/scripted_console.h"

#include <algorithm>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/key_layout.h"

namespace kov {

ScriptedConsole::ScriptedConsole(ScriptedClock& clock, int rows, int cols)
    : clock_(clock),
      rows_(rows),
      cols_(cols),
      window_{0, 0, cols - 1, rows - 1},
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {}

ConsoleOpen ScriptedConsole::open() {
  if (open_result_ != ConsoleOpen::Ok) return open_result_;
  open_ = true;
  return ConsoleOpen::Ok;
}

void ScriptedConsole::close() { open_ = false; }

bool ScriptedConsole::info(ConsoleInfo& out) {
  ++info_calls_;
  // Calls are numbered from 1 and counted even when they fail: with fail_info_from_ at 3, the
  // first two succeed and all later ones are refused.
  if (fail_info_from_ > 0 && info_calls_ >= fail_info_from_) return false;
  out.rows = rows_;
  out.cols = cols_;
  out.window = window_;
  out.cursor_row = cursor_row_;
  out.cursor_col = cursor_col_;
  return true;
}

void ScriptedConsole::set_window(const ConsoleRect& window) {
  // Like the real console, a window that does not fit the buffer is refused.
  if (window.empty() || window.left < 0 || window.top < 0 || window.right >= cols_ ||
      window.bottom >= rows_)
    return;
  window_ = window;
}

void ScriptedConsole::set_buffer_size(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  std::vector<ConsoleCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  // The overlap is copied before rows_ and cols_ change, because cell() indexes the old grid by
  // the old width while the target index uses the new one.
  for (int r = 0; r < std::min(rows, rows_); ++r)
    for (int c = 0; c < std::min(cols, cols_); ++c)
      cells[static_cast<std::size_t>(r * cols + c)] = cell(r, c);
  cells_ = std::move(cells);
  rows_ = rows;
  cols_ = cols;
  // The far edges are cut first, so that left and top can then be held to them. A window over
  // columns 50 to 79 in a buffer cut to 40 columns becomes 39 to 39, never an inverted one.
  // Growing the buffer does not widen the window.
  window_.right = std::min(window_.right, cols - 1);
  window_.bottom = std::min(window_.bottom, rows - 1);
  window_.left = std::min(window_.left, window_.right);
  window_.top = std::min(window_.top, window_.bottom);
  cursor_row_ = std::min(cursor_row_, rows - 1);
  cursor_col_ = std::min(cursor_col_, cols - 1);
}

bool ScriptedConsole::read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) {
  if (!readable_) return false;
  out.clear();
  // Positions outside the buffer yield default cells, so out keeps one entry per position of the
  // rectangle and row offsets stay valid.
  for (int r = rect.top; r <= rect.bottom; ++r)
    for (int c = rect.left; c <= rect.right; ++c)
      out.push_back(r >= 0 && r < rows_ && c >= 0 && c < cols_ ? cell(r, c) : ConsoleCell{});
  return true;
}

void ScriptedConsole::write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) {
  // The write is recorded as it was requested, before clipping.
  writes_.push_back(Write{rect, cells});
  // i advances for clipped positions too, which keeps the source aligned. For columns 78 to 81 on
  // an 80-column buffer, cells 0 and 1 land, 2 and 3 are skipped, and the next row starts at cell
  // 4.
  std::size_t i = 0;
  for (int r = rect.top; r <= rect.bottom; ++r)
    for (int c = rect.left; c <= rect.right; ++c, ++i)
      if (i < cells.size() && r >= 0 && r < rows_ && c >= 0 && c < cols_)
        cells_[static_cast<std::size_t>(r * cols_ + c)] = cells[i];
}

void ScriptedConsole::set_cursor_shape(int size_percent, bool visible) {
  ++cursor_shape_calls_;
  cursor_size_ = size_percent;
  cursor_visible_ = visible;
}

void ScriptedConsole::set_cursor_position(int row, int col) {
  ++cursor_position_calls_;
  cursor_row_ = row;
  cursor_col_ = col;
}

void ScriptedConsole::set_input_mode() { input_mode_set_ = true; }

bool ScriptedConsole::input_count(int& count) {
  ++input_polls_;
  count = 0;
  for (const Pending& p : input_) {
    // The queue is sorted by arrival time, so the first event still to come ends the count.
    if (p.at_ms > clock_.now_ms()) break;
    ++count;
  }
  return true;
}

int ScriptedConsole::read_input(InputEvent* events, int max) {
  ++input_polls_;
  int n = 0;
  while (n < max && !input_.empty() && input_.front().at_ms <= clock_.now_ms()) {
    events[n++] = input_.front().event;
    input_.pop_front();
  }
  return n;
}

bool ScriptedConsole::take_break() {
  // Reading the break clears it, so one raise_break() is reported once.
  bool b = break_;
  break_ = false;
  return b;
}

void ScriptedConsole::idle(int ms) {
  if (ms > 0) clock_.advance(ms);
}

bool ScriptedConsole::close_button(bool& enabled) {
  if (!has_close_button_) return false;
  enabled = close_button_;
  return true;
}

void ScriptedConsole::set_close_button(bool enabled) {
  if (has_close_button_) close_button_ = enabled;
}

void ScriptedConsole::beep(int frequency_hz, int duration_ms) {
  // The tone is stamped with its start time, so it must be recorded before the clock moves on.
  tones_.push_back(Tone{frequency_hz, duration_ms, clock_.now_ms()});
  if (duration_ms > 0) clock_.advance(duration_ms);
}

void ScriptedConsole::write_error(const char* bytes, std::size_t length) {
  stderr_.append(bytes, length);
  if (!stderr_is_console_) return;
  // The console shows the bytes as a terminal would, at its cursor.
  auto new_line = [this] {
    cursor_col_ = 0;
    if (cursor_row_ < rows_ - 1) {
      ++cursor_row_;
      return;
    }
    // On the bottom row the cursor stays and the contents scroll: each row moves up by one and the
    // last is blanked. The forward copy handles the overlap because its target lies before its
    // source.
    std::copy(cells_.begin() + cols_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols_, cells_.end(), ConsoleCell{});
  };
  for (std::size_t i = 0; i < length; ++i) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    // The cursor setters store any position unchecked, so it is brought into the buffer before it
    // is used as an index.
    cursor_row_ = std::clamp(cursor_row_, 0, rows_ - 1);
    cursor_col_ = std::clamp(cursor_col_, 0, cols_ - 1);
    switch (b) {
      case '\r': cursor_col_ = 0; break;
      case '\n': new_line(); break;
      case '\a': break;
      case '\b':
        if (cursor_col_ > 0) --cursor_col_;
        break;
      default:
        cells_[static_cast<std::size_t>(cursor_row_ * cols_ + cursor_col_)] =
            ConsoleCell{cp437_to_unicode(b), 0x07};
        // The wrap happens as soon as the last column is filled, so a newline right after a full
        // row leaves an empty row below it.
        if (++cursor_col_ >= cols_) new_line();
        break;
    }
  }
}

void ScriptedConsole::type(const std::vector<InputEvent>& events) { type_at(0, events); }

void ScriptedConsole::type_at(std::int64_t at_ms, const std::vector<InputEvent>& events) {
  // Kept in order of arrival; events of the same time stay in the order typed.
  auto pos = std::upper_bound(input_.begin(), input_.end(), at_ms,
                              [](std::int64_t t, const Pending& p) { return t < p.at_ms; });
  std::vector<Pending> add;
  for (const InputEvent& e : events) add.push_back(Pending{at_ms, e});
  input_.insert(pos, add.begin(), add.end());
}

void ScriptedConsole::raise_break() { break_ = true; }

void ScriptedConsole::set_cell(int row, int col, const ConsoleCell& c) {
  // Unlike write_cells(), which clips, a preset outside the buffer throws, so a mistake in a
  // test's setup shows up at once.
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell");
  cells_[static_cast<std::size_t>(row * cols_ + col)] = c;
}

void ScriptedConsole::set_text(int row, int col, std::u32string_view text) {
  for (char32_t ch : text) {
    if (col >= cols_) break;
    set_cell(row, col++, ConsoleCell{ch, 0x07});
  }
}

void ScriptedConsole::set_console_cursor(int row, int col) {
  // Not counted as a cursor position call, so presetting the cursor leaves cursor_position_calls()
  // to the code under test.
  cursor_row_ = row;
  cursor_col_ = col;
}

const ConsoleCell& ScriptedConsole::cell(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) throw std::out_of_range("cell");
  return cells_[static_cast<std::size_t>(row * cols_ + col)];
}

std::string ScriptedConsole::row_text(int row) const {
  int end = cols_;
  while (end > 0 && cell(row, end - 1).ch == U' ') --end;
  std::string out;
  for (int c = 0; c < end; ++c) append_utf8(out, cell(row, c).ch);
  return out;
}

// --- key builders ---------------------------------------------------------

namespace keys {
namespace {

constexpr std::uint16_t kPacket = 0xE7;  // a character without a key of its own

struct KeyCap {
  std::uint16_t vk = kPacket;
  std::uint16_t scan = 0;
  bool shift = false;
};

// Where a character lies on a US keyboard.
KeyCap key_cap(char32_t c) {
  // A virtual key of 0 means the layout has no key for the character. The accented groups are then
  // searched from index 1, past the base letter, so the recursion moves from the accented form to
  // its base: U'ç' is found in the second group and takes the key of U'c'.
  const key_layout::Place place = key_layout::place_of(c);
  if (place.key.virtual_key != 0) return {place.key.virtual_key, place.key.scan, place.shifted};
  // Accented letters are typed on the key of their base letter (a dead key
  // before it); the console reports that key with the composed character.
  // clang-format off
  constexpr std::u32string_view kAccented[] = {
      U"aáàâãäå", U"cç", U"eéèêë", U"iíìîï", U"nñ", U"oóòôõö", U"uúùûü", U"yýÿ",
      U"AÁÀÂÃÄÅ", U"CÇ", U"EÉÈÊË", U"IÍÌÎÏ", U"NÑ", U"OÓÒÔÕÖ", U"UÚÙÛÜ", U"YÝ",
  };
  // clang-format on
  for (std::u32string_view group : kAccented)
    if (group.find(c, 1) != std::u32string_view::npos) return key_cap(group[0]);
  // Characters found nowhere keep the KeyCap defaults: kPacket, scan code 0, no shift.
  return {};
}

InputEvent mouse_event(int row, int col, std::uint32_t buttons, std::uint32_t flags) {
  MouseEvent m;
  m.x = col;
  m.y = row;
  m.buttons = buttons;
  m.flags = flags;
  return InputEvent::of(m);
}

}  // namespace

InputEvent raw(std::uint16_t vk, std::uint16_t scan, char32_t c, std::uint32_t control, bool down) {
  KeyEvent k;
  k.down = down;
  k.virtual_key = vk;
  k.scan_code = scan;
  k.ch = c;
  k.control = control;
  return InputEvent::of(k);
}

static InputEvent raw(key_layout::Key key, char32_t c, std::uint32_t control) {
  return raw(key.virtual_key, key.scan, c, control);
}

InputEvent enter() { return raw(key_layout::kEnter, 13, 0); }
InputEvent esc() { return raw(key_layout::kEscape, 27, 0); }
InputEvent tab(bool shift) { return raw(key_layout::kTab, 9, shift ? ctrl_state::kShift : 0); }
InputEvent left() { return raw(key_layout::kLeft, 0, ctrl_state::kEnhanced); }
InputEvent right() { return raw(key_layout::kRight, 0, ctrl_state::kEnhanced); }

InputEvent f(int n) {
  if (n < 1 || n > 12) throw std::out_of_range("function key");
  return raw(key_layout::function_key(n), 0, 0);
}

InputEvent ch(char32_t c) {
  // These control characters have keys of their own and are not looked up as printable ones.
  switch (c) {
    case 13: return enter();
    case 27: return esc();
    case 9: return tab();
    case 8: return raw(key_layout::kBackspace, 8, 0);
    default: break;
  }
  KeyCap k = key_cap(c);
  return raw(k.vk, k.scan, c, k.shift ? ctrl_state::kShift : 0);
}

InputEvent alt(char letter) {
  // The cast through unsigned char keeps a negative char from widening into a huge char32_t.
  KeyCap k = key_cap(static_cast<unsigned char>(letter));
  return raw(k.vk, k.scan, static_cast<unsigned char>(letter),
             ctrl_state::kLeftAlt | (k.shift ? ctrl_state::kShift : 0));
}

InputEvent ctrl(char letter) {
  auto upper = static_cast<char32_t>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  KeyCap k = key_cap(upper);
  // Letters give their control character: 'c' becomes 'C' (67), and 67 - 64 is 3. Other characters
  // give 0. Shift is not reported even though the key is looked up by its capital.
  char32_t c = upper >= U'A' && upper <= U'Z' ? upper - 64 : 0;
  return raw(k.vk, k.scan, c, ctrl_state::kLeftCtrl);
}

InputEvent key_up(char32_t c) {
  InputEvent e = ch(c);
  e.key.down = false;
  return e;
}

InputEvent mouse_move(int row, int col) { return mouse_event(row, col, 0, mouse::kMoved); }

InputEvent mouse_left(int row, int col, bool double_click) {
  return mouse_event(row, col, mouse::kLeftButton, double_click ? mouse::kDoubleClick : 0);
}

InputEvent mouse_release(int row, int col) { return mouse_event(row, col, 0, 0); }

InputEvent mouse_right(int row, int col, bool double_click) {
  return mouse_event(row, col, mouse::kRightButton, double_click ? mouse::kDoubleClick : 0);
}

InputEvent mouse_wheel(int row, int col, bool forward) {
  // The turn sits in the high 16 bits as a signed value: forward gives 0x00780000, backward
  // 0xFF880000. Going through an unsigned type keeps the shift well defined.
  std::uint32_t turn = forward ? 120u : static_cast<std::uint32_t>(-120);
  return mouse_event(row, col, turn << 16, mouse::kWheeled);
}

InputEvent repeated(InputEvent event, int count) {
  // The queue still holds a single event whatever the count, which must fit in 16 bits.
  event.key.repeat = static_cast<std::uint16_t>(count);
  return event;
}

}  // namespace keys
}  // namespace kov
