// The narrow interface between the console layer and the platform's text
// console: screen buffer, cells, cursor, input events, break signal, close
// button, tone, idle and raw standard error. The Windows console implements it
// directly; a POSIX terminal maps it onto VT sequences; tests script it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kov {

// A rectangle of cells in absolute buffer coordinates, edges inclusive.
struct ConsoleRect {
  int left = 0, top = 0, right = -1, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool empty() const { return right < left || bottom < top; }
  bool operator==(const ConsoleRect&) const = default;
};

// Screen-buffer information: buffer size, the visible window and the cursor.
struct ConsoleInfo {
  int rows = 0, cols = 0;  // buffer height and width
  ConsoleRect window;
  int cursor_row = 0, cursor_col = 0;
};

// One cell as the platform holds it: a Unicode character and an attribute
// (bits 0-3 foreground blue 1, green 2, red 4, intensity 8; bits 4-7 the same
// for the background).
struct ConsoleCell {
  char32_t ch = U' ';
  std::uint8_t attr = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

// Control-key state bits of key and mouse events.
namespace ctrl_state {
inline constexpr std::uint32_t kRightAlt = 0x0001;
inline constexpr std::uint32_t kLeftAlt = 0x0002;
inline constexpr std::uint32_t kRightCtrl = 0x0004;
inline constexpr std::uint32_t kLeftCtrl = 0x0008;
inline constexpr std::uint32_t kShift = 0x0010;
inline constexpr std::uint32_t kNumLock = 0x0020;
inline constexpr std::uint32_t kScrollLock = 0x0040;
inline constexpr std::uint32_t kCapsLock = 0x0080;
inline constexpr std::uint32_t kEnhanced = 0x0100;
// Set on the Alt release that ends an Alt+keypad-digits character entry.
inline constexpr std::uint32_t kNumericEntry = 0x04000000;
}  // namespace ctrl_state

// Mouse button state bits and event flags.
namespace mouse {
inline constexpr std::uint32_t kLeftButton = 0x0001;
inline constexpr std::uint32_t kRightButton = 0x0002;
inline constexpr std::uint32_t kMiddleButton = 0x0004;
inline constexpr std::uint32_t kMoved = 0x0001;
inline constexpr std::uint32_t kDoubleClick = 0x0002;
inline constexpr std::uint32_t kWheeled = 0x0004;
// For a wheel event, a positive value in the high 16 bits of the button state
// is a forward turn, a negative one backward.
}  // namespace mouse

struct KeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  char32_t ch = 0;  // Unicode character, 0 for none
  std::uint32_t control = 0;
};

struct MouseEvent {
  int x = 0, y = 0;  // column and row
  std::uint32_t buttons = 0;
  std::uint32_t flags = 0;
  std::uint32_t control = 0;
};

struct InputEvent {
  enum class Kind { Key, Mouse, Other };
  Kind kind = Kind::Other;
  KeyEvent key;
  MouseEvent mouse;

  static InputEvent of(const KeyEvent& k) {
    InputEvent e;
    e.kind = Kind::Key;
    e.key = k;
    return e;
  }
  static InputEvent of(const MouseEvent& m) {
    InputEvent e;
    e.kind = Kind::Mouse;
    e.mouse = m;
    return e;
  }
};

// Result of taking the console at start.
enum class ConsoleOpen {
  Ok,
  NoConsole,  // no standard input / no console at all: "Can't allocate console"
  NoOutput,   // the screen cannot be opened: "Can't allocate console (output)"
  NoInput,    // the keyboard cannot be opened: "Can't allocate console (input)"
};

class ConsolePlatform {
 public:
  virtual ~ConsolePlatform() = default;

  // Takes the console: gets one if the process has none, opens the screen and
  // the keyboard of the console itself (never the redirected standard
  // streams) and installs the break-signal handler.
  virtual ConsoleOpen open() = 0;
  // Gives the console back: handler removed, modes restored, handles closed.
  virtual void close() = 0;

  virtual bool info(ConsoleInfo& out) = 0;
  virtual void set_window(const ConsoleRect& window) = 0;
  virtual void set_buffer_size(int rows, int cols) = 0;

  // Reads the cells of a rectangle, row by row. Returns false when the
  // console cannot read back its contents.
  virtual bool read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) = 0;
  // Writes the cells of a rectangle, row by row, in one call. Failures are
  // ignored.
  virtual void write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) = 0;

  // Cursor size in percent of the cell and visibility; position.
  virtual void set_cursor_shape(int size_percent, bool visible) = 0;
  virtual void set_cursor_position(int row, int col) = 0;

  // Mouse input only: no line input, no echo, no processed input (Ctrl+C
  // arrives as a key).
  virtual void set_input_mode() = 0;

  // Number of input events waiting; false when the count cannot be had.
  virtual bool input_count(int& count) = 0;
  // Reads up to max waiting events without blocking; returns how many.
  virtual int read_input(InputEvent* events, int max) = 0;
  // Reads and clears the break flag set by the break-signal handler (Ctrl+Break
  // or the console window's close request).
  virtual bool take_break() = 0;
  // Releases the processor for up to ms milliseconds; may return early when
  // input arrives.
  virtual void idle(int ms) = 0;

  // State of the console window's close button, read at start and put back
  // at release. Returns false where there is no such button.
  virtual bool close_button(bool& enabled) = 0;
  virtual void set_close_button(bool enabled) = 0;

  // Sounds a tone and returns when it has ended.
  virtual void beep(int frequency_hz, int duration_ms) = 0;

  // Raw bytes to the process's standard error; failures are ignored.
  virtual void write_error(const char* bytes, std::size_t length) = 0;
};

// The console of the machine the program runs on.
std::unique_ptr<ConsolePlatform> make_system_console();

}  // namespace kov
