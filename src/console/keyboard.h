// The keyboard side of the console layer: the event reader, key translation,
// the type-ahead ring, the key read, the key wait behind the confirmations and
// the cancel keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/console_platform.h"
#include "console/screen.h"
#include "run/run_control.h"
#include "run/settings.h"

namespace kov {

// Key codes with a meaning of their own.
namespace key {
inline constexpr int kNone = 0;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kSpace = 32;
inline constexpr int kTab = 9;
inline constexpr int kShiftTab = 271;
inline constexpr int kLeft = 19;
inline constexpr int kRight = 4;
inline constexpr int kBreak = 256;
inline constexpr int kAltC = 302;
inline constexpr int kAltD = 288;
inline constexpr int kMouseMove = 1001;
inline constexpr int kMouseLeftDown = 1002;
inline constexpr int kMouseLeftUp = 1003;
inline constexpr int kMouseRightDown = 1004;
inline constexpr int kMouseRightUp = 1005;
inline constexpr int kMouseLeftDouble = 1006;
inline constexpr int kMouseRightDouble = 1007;
inline constexpr int kMouseWheelForward = 1014;
inline constexpr int kMouseWheelBackward = 1015;
}  // namespace key

// Kinds of input a key read accepts (bit set).
namespace accept {
inline constexpr int kMove = 1;
inline constexpr int kLeftPress = 2;
inline constexpr int kLeftRelease = 4;
inline constexpr int kRightPress = 8;
inline constexpr int kRightRelease = 16;
inline constexpr int kMiddle = 32;
inline constexpr int kWheel = 64;
inline constexpr int kKeyboard = 128;
inline constexpr int kAllMouse = 127;
inline constexpr int kAll = 255;
inline constexpr int kTerminal = 1024;
}  // namespace accept

class Keyboard {
 public:
  Keyboard(ConsolePlatform& platform, Screen& screen, Clock& clock, RunControl& control,
           const Settings& settings);

  // The one read of the keyboard at start-up, before the procedure's first
  // statement (a cancel key found here cancels the run).
  void startup_read();

  // Reads a key: waits (seconds 0: no limit) or not, accepting the given
  // kinds. Returns the key code, or 0 when nothing was read, the time ran out
  // or a quit is pending (for instance after a cancel request).
  int read_key(bool wait, double seconds, int accepted);

  // Shows the prompt on a new line, waits for a key (keyboard only), echoes a
  // printable key and returns its one-byte text. A cancel key ends the run at
  // once (throws RunQuit after writing the cancel trace).
  std::string key_wait(std::optional<std::string_view> prompt);

  // Writes the "Cancelled at: " trace of the active call levels to the error
  // output and requests the quit.
  void cancel_request();

  int last_mouse_row() const;
  int last_mouse_col() const;

 private:
  ConsolePlatform& platform_;
  Screen& screen_;
  Clock& clock_;
  RunControl& control_;
  const Settings& settings_;
};

// Translates a key-down event into a key code (0: no key). Pure; the keypad
// composition and repeat counts are the event reader's business.
int translate_key(const KeyEvent& event);

}  // namespace kov
