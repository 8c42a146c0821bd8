// The Windows text console behind the console layer: the console's own screen
// ("CONOUT$") and keyboard ("CONIN$") whatever the standard handles are
// redirected to, cells read and written as rectangles of CHAR_INFO, input
// events read in batches without blocking, the control-signal handler, the
// window's close button, Beep, Sleep and raw writes to standard error.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/console_platform.h"

namespace kov {
namespace {

// The one piece of process-wide state: the control-signal handler runs on a
// thread of the platform's and can only reach a global. It stores 1 here; the
// run's thread reads and clears it through take_break().
volatile LONG g_break_signal = 0;

// Windows ends the process as soon as the handler of a close request returns,
// and at the latest about 5 s after the request. Holding the handler lets the
// run see the break at its next key read and end through its own end steps
// (tables closed, console given back); the process's exit ends this wait.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI on_control_signal(DWORD kind) {
  if (kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&g_break_signal, 1);
    if (kind == CTRL_CLOSE_EVENT) Sleep(kCloseGraceMs);
    return TRUE;
  }
  // Ctrl+C sent by another program, log-off, shut-down: the platform's default.
  return FALSE;
}

// Old console hosts refuse rectangle transfers above 64 KiB; rectangles are
// moved in bands of whole rows that stay well below that.
constexpr int kMaxCellsPerCall = 8000;

// Undocumented, but present in kernel32 of most versions: keeps the console
// host's own idea of the close button in step with the system menu.
using SetConsoleMenuCloseFn = BOOL(WINAPI*)(BOOL);

SetConsoleMenuCloseFn find_set_console_menu_close() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(kernel, "SetConsoleMenuClose");
  SetConsoleMenuCloseFn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(proc));
  std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

bool is_msys_environment() {
  wchar_t value[16] = {};
  DWORD n = GetEnvironmentVariableW(L"OSTYPE", value, 16);
  return n == 4 && std::wcscmp(value, L"msys") == 0;
}

SHORT to_short(int v) { return static_cast<SHORT>(std::clamp(v, -32768, 32767)); }

class Win32Console : public ConsolePlatform {
 public:
  ~Win32Console() override { close(); }

  ConsoleOpen open() override {
    // A shell of the MSYS family runs the program on a pseudo console whose
    // handles do not behave like a console: take a console window of our own.
    if (is_msys_environment()) FreeConsole();
    // Only has an effect when the process has no console.
    AllocConsole();

    if (GetStdHandle(STD_INPUT_HANDLE) == INVALID_HANDLE_VALUE) return ConsoleOpen::NoConsole;

    if (!handler_installed_)
      handler_installed_ = SetConsoleCtrlHandler(on_control_signal, TRUE) != 0;

    out_ = open_device(L"CONOUT$");
    if (out_ == INVALID_HANDLE_VALUE) return ConsoleOpen::NoOutput;
    in_ = open_device(L"CONIN$");
    if (in_ == INVALID_HANDLE_VALUE) return ConsoleOpen::NoInput;

    // Some console hosts only start delivering input events once the input
    // queue has been looked at; one peek wakes them and consumes nothing.
    INPUT_RECORD record;
    DWORD seen = 0;
    PeekConsoleInputW(in_, &record, 1, &seen);

    saved_close_known_ = close_button(saved_close_enabled_);
    // The console outlives the process: its cursor (hidden while the run's
    // cursor lies off the screen) is given back as it was found.
    saved_cursor_known_ = GetConsoleCursorInfo(out_, &saved_cursor_) != 0;
    return ConsoleOpen::Ok;
  }

  void close() override {
    if (saved_close_known_) {
      set_close_button(saved_close_enabled_);
      saved_close_known_ = false;
    }
    if (in_ != INVALID_HANDLE_VALUE) {
      // The console outlives the process (a shell shares it): give the shell
      // back the input mode it had.
      if (saved_mode_known_) SetConsoleMode(in_, saved_mode_);
      saved_mode_known_ = false;
      CloseHandle(in_);
      in_ = INVALID_HANDLE_VALUE;
    }
    if (out_ != INVALID_HANDLE_VALUE) {
      if (saved_cursor_known_) SetConsoleCursorInfo(out_, &saved_cursor_);
      saved_cursor_known_ = false;
      CloseHandle(out_);
      out_ = INVALID_HANDLE_VALUE;
    }
    if (handler_installed_) {
      SetConsoleCtrlHandler(on_control_signal, FALSE);
      handler_installed_ = false;
    }
  }

  bool info(ConsoleInfo& out) override {
    CONSOLE_SCREEN_BUFFER_INFO csbi;
    if (out_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out_, &csbi)) return false;
    out.rows = csbi.dwSize.Y;
    out.cols = csbi.dwSize.X;
    out.window = {csbi.srWindow.Left, csbi.srWindow.Top, csbi.srWindow.Right, csbi.srWindow.Bottom};
    out.cursor_row = csbi.dwCursorPosition.Y;
    out.cursor_col = csbi.dwCursorPosition.X;
    return true;
  }

  void set_window(const ConsoleRect& window) override {
    if (out_ == INVALID_HANDLE_VALUE) return;
    SMALL_RECT r{to_short(window.left), to_short(window.top), to_short(window.right),
                 to_short(window.bottom)};
    SetConsoleWindowInfo(out_, TRUE, &r);
  }

  void set_buffer_size(int rows, int cols) override {
    if (out_ == INVALID_HANDLE_VALUE) return;
    SetConsoleScreenBufferSize(out_, COORD{to_short(cols), to_short(rows)});
  }

  bool read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) override {
    if (out_ == INVALID_HANDLE_VALUE || rect.empty()) return false;
    const int width = rect.width();
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rect.height()),
               ConsoleCell{});
    const int band = std::max(1, kMaxCellsPerCall / width);
    std::vector<CHAR_INFO> buffer;
    for (int top = rect.top; top <= rect.bottom; top += band) {
      const int bottom = std::min(rect.bottom, top + band - 1);
      const int rows = bottom - top + 1;
      buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), CHAR_INFO{});
      SMALL_RECT region{to_short(rect.left), to_short(top), to_short(rect.right), to_short(bottom)};
      if (!ReadConsoleOutputW(out_, buffer.data(), COORD{to_short(width), to_short(rows)},
                              COORD{0, 0}, &region)) {
        return false;
      }
      // The console clips the region to its buffer; only the part it read is
      // taken, at the same offsets.
      for (int r = region.Top; r <= region.Bottom; ++r) {
        for (int c = region.Left; c <= region.Right; ++c) {
          const CHAR_INFO& ci =
              buffer[static_cast<std::size_t>((r - top) * width + (c - rect.left))];
          ConsoleCell& cell =
              out[static_cast<std::size_t>((r - rect.top) * width + (c - rect.left))];
          cell.ch = static_cast<char32_t>(ci.Char.UnicodeChar);
          cell.attr = static_cast<std::uint8_t>(ci.Attributes & 0xFF);
        }
      }
    }
    return true;
  }

  void write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) override {
    if (out_ == INVALID_HANDLE_VALUE || rect.empty()) return;
    const int width = rect.width();
    if (cells.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(rect.height())) {
      return;
    }
    const int band = std::max(1, kMaxCellsPerCall / width);
    std::vector<CHAR_INFO> buffer;
    for (int top = rect.top; top <= rect.bottom; top += band) {
      const int bottom = std::min(rect.bottom, top + band - 1);
      const int rows = bottom - top + 1;
      buffer.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        const ConsoleCell& cell = cells[static_cast<std::size_t>((top - rect.top) * width) + i];
        // Cells come from code page 437, which lies wholly in the basic plane.
        buffer[i].Char.UnicodeChar =
            cell.ch <= 0xFFFF ? static_cast<WCHAR>(cell.ch) : static_cast<WCHAR>(u'?');
        buffer[i].Attributes = cell.attr;
      }
      SMALL_RECT region{to_short(rect.left), to_short(top), to_short(rect.right), to_short(bottom)};
      WriteConsoleOutputW(out_, buffer.data(), COORD{to_short(width), to_short(rows)}, COORD{0, 0},
                          &region);
    }
  }

  void set_cursor_shape(int size_percent, bool visible) override {
    if (out_ == INVALID_HANDLE_VALUE) return;
    CONSOLE_CURSOR_INFO ci{static_cast<DWORD>(std::clamp(size_percent, 1, 100)),
                           visible ? TRUE : FALSE};
    SetConsoleCursorInfo(out_, &ci);
  }

  void set_cursor_position(int row, int col) override {
    if (out_ == INVALID_HANDLE_VALUE) return;
    SetConsoleCursorPosition(out_, COORD{to_short(col), to_short(row)});
  }

  void set_input_mode() override {
    if (in_ == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (!saved_mode_known_ && GetConsoleMode(in_, &mode)) {
      saved_mode_ = mode;
      saved_mode_known_ = true;
    }
    // No line input, no echo, no processed input: Ctrl+C arrives as a key.
    SetConsoleMode(in_, ENABLE_MOUSE_INPUT);
  }

  bool input_count(int& count) override {
    DWORD n = 0;
    if (in_ == INVALID_HANDLE_VALUE || !GetNumberOfConsoleInputEvents(in_, &n)) return false;
    count = static_cast<int>(std::min<DWORD>(n, 0x7FFFFFFF));
    return true;
  }

  int read_input(InputEvent* events, int max) override {
    if (in_ == INVALID_HANDLE_VALUE || events == nullptr || max <= 0) return 0;
    // ReadConsoleInputW blocks on an empty queue: read only what is waiting.
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return 0;
    INPUT_RECORD records[kMaxBatch];
    const DWORD want = std::min<DWORD>({waiting, static_cast<DWORD>(max), kMaxBatch});
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, records, want, &got)) return 0;
    for (DWORD i = 0; i < got; ++i) events[i] = translate(records[i]);
    return static_cast<int>(got);
  }

  bool take_break() override { return InterlockedExchange(&g_break_signal, 0) != 0; }

  void idle(int ms) override {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }

  bool close_button(bool& enabled) override {
    HMENU menu = system_menu();
    if (menu == nullptr) return false;
    UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return false;
    enabled = (state & (MF_GRAYED | MF_DISABLED)) == 0;
    return true;
  }

  void set_close_button(bool enabled) override {
    HMENU menu = system_menu();
    if (menu == nullptr) return;
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    if (SetConsoleMenuCloseFn menu_close = find_set_console_menu_close()) {
      menu_close(enabled ? TRUE : FALSE);
    }
  }

  void beep(int frequency_hz, int duration_ms) override {
    if (frequency_hz <= 0 || duration_ms <= 0) return;
    Beep(static_cast<DWORD>(frequency_hz), static_cast<DWORD>(duration_ms));
  }

  void write_error(const char* bytes, std::size_t length) override {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == INVALID_HANDLE_VALUE || err == nullptr) return;
    while (length > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 0x10000));
      DWORD written = 0;
      if (!WriteFile(err, bytes, chunk, &written, nullptr) || written == 0) return;
      bytes += written;
      length -= written;
    }
  }

 private:
  static constexpr DWORD kMaxBatch = 32;

  static HANDLE open_device(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  static HMENU system_menu() {
    HWND window = GetConsoleWindow();
    if (window == nullptr) return nullptr;
    return GetSystemMenu(window, FALSE);
  }

  static InputEvent translate(const INPUT_RECORD& record) {
    if (record.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
      KeyEvent key;
      key.down = k.bKeyDown != 0;
      key.repeat = k.wRepeatCount;
      key.virtual_key = k.wVirtualKeyCode;
      key.scan_code = k.wVirtualScanCode;
      key.ch = static_cast<char32_t>(k.uChar.UnicodeChar);
      key.control = k.dwControlKeyState;
      return InputEvent::of(key);
    }
    if (record.EventType == MOUSE_EVENT) {
      const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
      MouseEvent mouse_event;
      mouse_event.x = m.dwMousePosition.X;
      mouse_event.y = m.dwMousePosition.Y;
      mouse_event.buttons = m.dwButtonState;
      mouse_event.flags = m.dwEventFlags;
      mouse_event.control = m.dwControlKeyState;
      return InputEvent::of(mouse_event);
    }
    return InputEvent{};
  }

  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  bool handler_installed_ = false;
  bool saved_close_known_ = false;
  bool saved_close_enabled_ = true;
  bool saved_mode_known_ = false;
  DWORD saved_mode_ = 0;
  bool saved_cursor_known_ = false;
  CONSOLE_CURSOR_INFO saved_cursor_{};
};

}  // namespace

std::unique_ptr<ConsolePlatform> make_system_console() { return std::make_unique<Win32Console>(); }

}  // namespace kov
