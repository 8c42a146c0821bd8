// The keyboard side of the console layer: the event reader, key translation,
// the type-ahead ring, the key read, the key wait behind the confirmations and
// the cancel keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_control.h"
#include "base/settings.h"
#include "console/screen.h"
#include "platform/clock.h"
#include "platform/console_platform.h"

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

// The kind of a queued entry, as an accept:: bit: mouse moves, presses,
// releases, wheel turns, terminal events, and keyboard input for every other
// code.
int key_kind(int code);

// The type-ahead queue: a ring of `size` slots with a head (next free slot)
// and a tail (next entry to take). Empty when head == tail, so it holds at
// most size - 1 entries. When full, a new entry overwrites the most recently
// stored one. A mouse move right after a stored mouse move is not stored.
class TypeAhead {
 public:
  // Sizes below 2 still keep one entry, so that key reads keep working.
  explicit TypeAhead(int size);

  void put(int code);
  // Removes and returns the oldest entry (0 when empty).
  int take();
  bool empty() const { return head_ == tail_; }
  int count() const;
  int capacity() const { return static_cast<int>(slots_.size()) - 1; }

 private:
  std::vector<int> slots_;
  std::size_t head_ = 0, tail_ = 0;
};

class Keyboard {
 public:
  Keyboard(ConsolePlatform& platform, Screen& screen, Clock& clock, RunControl& control,
           const KeyboardSettings& settings);

  // The one read of the keyboard at start-up, before the procedure's first
  // statement, when the type-ahead size is not 0. A key found here is queued;
  // a cancel key makes the cancel request under the call level "STARTUP"
  // (trace "Cancelled at: STARTUP (0)") and leaves the quit pending for the
  // caller to unwind (RunControl::check_quit).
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

  int last_mouse_row() const { return mouse_row_; }
  int last_mouse_col() const { return mouse_col_; }

  // Prompt of a key wait given none.
  static constexpr std::string_view kDefaultPrompt = "Press any key to continue...";
  // A level line of the cancel trace is cut to this many bytes.
  static constexpr std::size_t kTraceLineMax = 140;
  // Console input events read in one go.
  static constexpr int kBatchSize = 32;
  // Processor release per idle pass of a waiting key read, in ms.
  static constexpr int kIdleMs = 20;

 private:
  // Reads at most one input: the break code, a translated key or mouse event,
  // or 0 when nothing was read.
  int read_event();
  // Examines the current event of the batch (first: the batch's first event,
  // where the keypad composition is looked at).
  int examine(const InputEvent& event, bool first);
  int examine_composition(const KeyEvent& key, bool& handled);
  int translate_mouse(const MouseEvent& event);
  // Step 1 of a key read: reads one input, making the cancel request for a
  // cancel key and queueing any other code.
  void read_and_queue();

  ConsolePlatform& platform_;
  Screen& screen_;
  Clock& clock_;
  RunControl& control_;
  const KeyboardSettings& settings_;

  // Event batch and the repeats still owed for its current key-down event.
  std::vector<InputEvent> batch_;
  int batch_count_ = 0;
  int batch_index_ = 0;
  int repeat_owed_ = 0;
  int repeat_code_ = 0;

  // Alt + keypad digits character entry.
  bool composing_ = false;
  int compose_value_ = 0;

  // Mouse: last position and the last button pressed.
  enum class Button { None, Left, Right };
  int mouse_row_ = 0, mouse_col_ = 0;
  Button last_button_ = Button::None;

  TypeAhead typeahead_;
};

// Translates a key-down event into a key code (0: no key). Pure; the keypad
// composition and repeat counts are the event reader's business.
int translate_key(const KeyEvent& event);

}  // namespace kov
