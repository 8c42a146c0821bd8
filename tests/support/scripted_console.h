// A console platform held in memory, for tests: cells that can be read back,
// input events queued by the test (some only arriving after a time, to model
// typing during a wait), tones and idles recorded against a virtual clock,
// standard error captured as bytes, and a break signal the test can raise.
//
//   ScriptedClock clock;
//   ScriptedConsole console(clock, 25, 80);
//   console.type({keys::enter(), keys::enter()});
//   ... run ...
//   EXPECT_EQ(console.row_text(9), "Confirma <ENTER>. Cancela <ALT+C>.");
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console_platform.h"

namespace kov {

class ScriptedConsole : public ConsolePlatform {
 public:
  ScriptedConsole(ScriptedClock& clock, int rows = 25, int cols = 80);

  // --- ConsolePlatform ---
  ConsoleOpen open() override;
  void close() override;
  bool info(ConsoleInfo& out) override;
  void set_window(const ConsoleRect& window) override;
  void set_buffer_size(int rows, int cols) override;
  bool read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) override;
  void write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) override;
  void set_cursor_shape(int size_percent, bool visible) override;
  void set_cursor_position(int row, int col) override;
  void set_input_mode() override;
  bool input_count(int& count) override;
  int read_input(InputEvent* events, int max) override;
  bool take_break() override;
  void idle(int ms) override;
  bool close_button(bool& enabled) override;
  void set_close_button(bool enabled) override;
  void beep(int frequency_hz, int duration_ms) override;
  void write_error(const char* bytes, std::size_t length) override;

  // --- scripting ---
  // Queues input events, available at once.
  void type(const std::vector<InputEvent>& events);
  // Queues input events that become available once the virtual clock has
  // reached at_ms (typing during a tone or a wait).
  void type_at(std::int64_t at_ms, const std::vector<InputEvent>& events);
  // Sets the break flag, as Ctrl+Break or closing the window would.
  void raise_break();
  // Makes open() fail the given way.
  void fail_open(ConsoleOpen how) { open_result_ = how; }
  // A console that cannot read back its contents.
  void set_readable(bool readable) { readable_ = readable; }
  // The buffer information cannot be read from the n-th call on (0: never).
  void fail_info_from(int nth_call) { fail_info_from_ = nth_call; }
  // Text that standard error puts on the console when it is the console:
  // when true, error bytes also land on the screen at the console cursor.
  void set_stderr_is_console(bool value) { stderr_is_console_ = value; }
  // Presets what the console shows before the run takes it: a cell, a text
  // (placed as Unicode characters in colour 0x07 from the given position,
  // cut at the right edge), the cursor and the visible window.
  void set_cell(int row, int col, const ConsoleCell& cell);
  void set_text(int row, int col, std::u32string_view text);
  void set_console_cursor(int row, int col);
  void set_console_window(const ConsoleRect& window) { window_ = window; }
  // Whether the console window's close button exists (false: there is none).
  void set_has_close_button(bool value) { has_close_button_ = value; }

  // --- inspection ---
  const ConsoleCell& cell(int row, int col) const;
  // The characters of a row as UTF-8, trailing blanks removed.
  std::string row_text(int row) const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_size() const { return cursor_size_; }
  bool is_open() const { return open_; }
  bool input_mode_set() const { return input_mode_set_; }
  const std::string& stderr_bytes() const { return stderr_; }
  const ConsoleRect& window() const { return window_; }
  bool close_button_enabled() const { return close_button_; }
  bool break_pending() const { return break_; }
  // Events typed but not yet read (also those still to arrive).
  std::size_t unread_events() const { return input_.size(); }
  int info_calls() const { return info_calls_; }

  struct Tone {
    int frequency_hz;
    int duration_ms;
    std::int64_t at_ms;
  };
  const std::vector<Tone>& tones() const { return tones_; }
  // Every rectangle written, in order, with its cells.
  struct Write {
    ConsoleRect rect;
    std::vector<ConsoleCell> cells;
  };
  const std::vector<Write>& writes() const { return writes_; }
  void clear_writes() { writes_.clear(); }
  // Number of cursor shape and position calls (to check nothing redundant is sent).
  int cursor_shape_calls() const { return cursor_shape_calls_; }
  int cursor_position_calls() const { return cursor_position_calls_; }
  // Number of times the input was read or counted.
  int input_polls() const { return input_polls_; }

 private:
  struct Pending {
    std::int64_t at_ms;
    InputEvent event;
  };

  ScriptedClock& clock_;
  int rows_, cols_;
  ConsoleRect window_;
  std::vector<ConsoleCell> cells_;
  int cursor_row_ = 0, cursor_col_ = 0;
  int cursor_size_ = 25;
  bool cursor_visible_ = true;
  bool open_ = false;
  bool input_mode_set_ = false;
  bool readable_ = true;
  bool stderr_is_console_ = false;
  int fail_info_from_ = 0;
  int info_calls_ = 0;
  ConsoleOpen open_result_ = ConsoleOpen::Ok;
  bool break_ = false;
  bool close_button_ = true;
  bool has_close_button_ = true;
  std::deque<Pending> input_;
  std::string stderr_;
  std::vector<Tone> tones_;
  std::vector<Write> writes_;
  int cursor_shape_calls_ = 0;
  int cursor_position_calls_ = 0;
  int input_polls_ = 0;
};

// Builders of input events for tests: keys as the Windows console reports them.
namespace keys {
// A key event as given: virtual key, scan code, character, control state.
InputEvent raw(std::uint16_t vk, std::uint16_t scan, char32_t ch, std::uint32_t control,
               bool down = true);
InputEvent enter();
InputEvent esc();
InputEvent tab(bool shift = false);
InputEvent left();
InputEvent right();
InputEvent f(int n);  // F1 to F12
// A printable character typed plainly (letters, digits, punctuation, or a
// Unicode character such as u'é').
InputEvent ch(char32_t c);
InputEvent alt(char letter);   // Left Alt + letter (e.g. alt('c') is Alt+C)
InputEvent ctrl(char letter);  // Ctrl + letter
InputEvent key_up(char32_t c);
InputEvent mouse_move(int row, int col);
InputEvent mouse_left(int row, int col, bool double_click = false);
InputEvent mouse_release(int row, int col);
InputEvent mouse_right(int row, int col, bool double_click = false);
InputEvent mouse_wheel(int row, int col, bool forward);
// The same event held down: the console reports it once with a repeat count.
InputEvent repeated(InputEvent event, int count);
}  // namespace keys

}  // namespace kov
