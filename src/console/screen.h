// The screen side of the console layer: a model of the screen (two grids of
// cells, touched rows, a cursor with a shape, a colour table) kept in step
// with the platform's console, with the run's output operations, the error
// output and the tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_control.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/console_platform.h"

namespace kov {

// A cell of the model: a code page 437 character, a colour attribute and marks.
struct ScreenCell {
  std::uint16_t ch = ' ';
  std::uint8_t attr = 0x07;
  std::uint8_t mark = 0;
  bool operator==(const ScreenCell&) const = default;
};

namespace cell_mark {
inline constexpr std::uint8_t kBox = 0x01;        // sent through the box code page
inline constexpr std::uint8_t kSendAgain = 0x02;  // sent at the next flush even if unchanged
}  // namespace cell_mark

namespace cursor_shape {
inline constexpr int kHidden = 0;
inline constexpr int kNormal = 1;
inline constexpr int kInsert = 2;
inline constexpr int kSpecial1 = 3;
inline constexpr int kSpecial2 = 4;
}  // namespace cursor_shape

class Screen {
 public:
  Screen(ConsolePlatform& platform, Clock& clock, RunControl& control,
         const ScreenSettings& settings);

  // Takes the console and adopts its buffer, contents and cursor. Anything but
  // Ok means no console can be had; the caller reports it.
  ConsoleOpen start();
  // Gives the console back, leaving what was written on it.
  void release();
  bool started() const;
  // Whether prompts and key echoes are shown.
  bool console_output() const { return settings_.console_output; }

  int rows() const;
  int cols() const;
  int max_row() const { return rows() - 1; }
  int max_col() const { return cols() - 1; }

  int cursor_row() const;
  int cursor_col() const;
  // Sets the cursor (no limits applied; it may lie off the screen), then flushes.
  void place_cursor(int row, int col);
  int cursor_shape() const;
  void set_cursor_shape(int shape);  // above 4 counts as normal; flushes

  // Scrolls (rows/cols != 0) or clears (both 0) a region; bottom and right
  // default to the last row and column. Flushes; the cursor does not move.
  void scroll_region(int top, int left, std::optional<int> bottom, std::optional<int> right,
                     int rows = 0, int cols = 0);
  void clear() { scroll_region(0, 0, std::nullopt, std::nullopt); }

  // Puts bytes at the cursor in the current colour, cut at the right edge;
  // the cursor moves behind them (also off the screen). Flushes.
  void write_at_cursor(std::string_view bytes);
  // Line-style output with BEL, BS, CR, LF, wrap and scroll. Flushes.
  void console_write(std::string_view bytes);
  // CR LF, then the text, through console_write.
  void line_output(std::string_view text);
  // Raw bytes to standard error; afterwards the console's contents and cursor
  // are adopted again.
  void error_output(std::string_view bytes);

  // Sounds a tone; the duration is in clock ticks of 1/18.2 s (1 tick when
  // not given). Returns when the tone has ended, also on platforms whose
  // tone returns early.
  void tone(double frequency, std::optional<double> ticks = std::nullopt);

  void open_batch();
  void close_batch();
  int batch_count() const;
  // Brings the console up to date with the model (nothing while a display
  // batch is open).
  void flush();

  // Operations of the alert box: cells written with a given colour, the
  // cursor untouched, stopping at the first position off the screen.
  void put_text(int row, int col, std::uint8_t attr, std::string_view bytes);
  void put_box_char(int row, int col, std::uint8_t attr, std::uint8_t byte);
  std::vector<ScreenCell> save_rect(int top, int left, int bottom, int right) const;
  void restore_rect(int top, int left, int bottom, int right, const std::vector<ScreenCell>& cells);

  // The current colour attribute (the standard colour of the colour setting).
  std::uint8_t current_colour() const;

  // Read access to the model, for the alert box and for tests.
  const ScreenCell& cell(int row, int col) const;
  // The characters of a row as bytes (code page 437), every column of the
  // row, trailing blanks included.
  std::string row_text(int row) const;

  // True once the console's buffer information could not be read when it was
  // adopted: from then on nothing is sent to the console (the model goes on).
  bool output_stopped() const { return output_stopped_; }

 private:
  std::size_t index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(col);
  }
  bool on_screen(int row, int col) const {
    return row >= 0 && row < rows_ && col >= 0 && col < cols_;
  }
  void set_cell(int row, int col, const ScreenCell& cell);
  void resize(int rows, int cols);
  void adopt(std::string_view error_bytes);
  void show_error_text(std::string_view bytes, int row, int col);
  void scroll(int top, int left, int bottom, int right, int rows, int cols);
  void put_bytes(int row, int col, std::uint8_t attr, std::string_view bytes);
  void send_changes();
  void pause(std::int64_t ms);

  ConsolePlatform& platform_;
  Clock& clock_;
  RunControl& control_;
  const ScreenSettings& settings_;

  int rows_ = 24, cols_ = 80;
  std::vector<ScreenCell> cells_, sent_;
  std::vector<bool> touched_;
  bool changed_ = false;
  int cursor_row_ = 0, cursor_col_ = 0, shape_ = cursor_shape::kNormal;
  int sent_shape_ = cursor_shape::kNormal;
  int sent_row_ = -1, sent_col_ = -1;
  std::uint8_t colours_[5] = {0x07, 0x70, 0x00, 0x00, 0x70};
  int colour_index_ = 0;
  int batch_ = 0;
  bool started_ = false;
  bool output_stopped_ = false;  // the buffer information could not be read
  bool in_error_output_ = false;
  bool info_saved_ = false;
  ConsoleInfo saved_info_;
  bool saved_close_button_ = true;
  bool has_close_button_ = false;
};

}  // namespace kov
