// The keyboard side of the console layer: console input events are read in
// batches, translated into key codes and queued in the type-ahead ring; the
// key read takes them from there, idling while it waits. Alt+C and the break
// signal (Ctrl+Break, closing the window) cancel the run with a trace of the
// active call levels on the error output.
#include "console/keyboard.h"

#include <cmath>
#include <limits>

namespace kov {
namespace {

constexpr std::uint16_t kVkAlt = 18;

// The digit of a keypad key known by its scan code, or -1.
int keypad_digit(std::uint16_t scan_code) {
  switch (scan_code) {
    case 82: return 0;
    case 79: return 1;
    case 80: return 2;
    case 81: return 3;
    case 75: return 4;
    case 76: return 5;
    case 77: return 6;
    case 71: return 7;
    case 72: return 8;
    case 73: return 9;
    default: return -1;
  }
}

}  // namespace

int key_kind(int code) {
  switch (code) {
    case 1001:
    case 1011:
    case 1012:
    case 1013:
    case 1016: return accept::kMove;
    case 1002:
    case 1006: return accept::kLeftPress;
    case 1003: return accept::kLeftRelease;
    case 1004:
    case 1007: return accept::kRightPress;
    case 1005: return accept::kRightRelease;
    case 1008:
    case 1009:
    case 1010: return accept::kMiddle;
    case 1014:
    case 1015: return accept::kWheel;
    default: break;
  }
  if (code >= 1101 && code <= 1106) return accept::kTerminal;
  return accept::kKeyboard;
}

// --- type-ahead ring ---

TypeAhead::TypeAhead(int size) : slots_(static_cast<std::size_t>(size < 2 ? 2 : size), 0) {}

void TypeAhead::put(int code) {
  const std::size_t n = slots_.size();
  const std::size_t newest = (head_ + n - 1) % n;
  // Consecutive mouse moves are kept as one entry.
  if (!empty() && key_kind(code) == accept::kMove && key_kind(slots_[newest]) == accept::kMove)
    return;
  const std::size_t next = (head_ + 1) % n;
  if (next == tail_) {
    slots_[newest] = code;  // full: the most recent entry gives way
    return;
  }
  slots_[head_] = code;
  head_ = next;
}

int TypeAhead::take() {
  if (empty()) return 0;
  const int code = slots_[tail_];
  tail_ = (tail_ + 1) % slots_.size();
  return code;
}

int TypeAhead::count() const {
  const std::size_t n = slots_.size();
  return static_cast<int>((head_ + n - tail_) % n);
}

// --- keyboard ---

Keyboard::Keyboard(ConsolePlatform& platform, Screen& screen, Clock& clock, RunControl& control,
                   const KeyboardSettings& settings)
    : platform_(platform),
      screen_(screen),
      clock_(clock),
      control_(control),
      settings_(settings),
      batch_(static_cast<std::size_t>(kBatchSize)),
      typeahead_(settings.typeahead) {}

int Keyboard::read_event() {
  if (platform_.take_break()) return key::kBreak;

  if (repeat_owed_ > 0) {
    const int code = repeat_code_;
    if (--repeat_owed_ == 0) ++batch_index_;
    return code;
  }

  if (batch_index_ >= batch_count_) {
    batch_count_ = 0;
    batch_index_ = 0;
    int waiting = 0;
    // A count that cannot be had counts as no input.
    if (platform_.input_count(waiting) && waiting > 0) {
      const int got = platform_.read_input(batch_.data(), kBatchSize);
      batch_count_ = got < 0 ? 0 : (got > kBatchSize ? kBatchSize : got);
    }
    if (batch_count_ == 0) return 0;
  }

  const InputEvent& event = batch_[static_cast<std::size_t>(batch_index_)];
  const int code = examine(event, batch_index_ == 0);
  if (event.kind == InputEvent::Kind::Key && event.key.down && code != 0 && event.key.repeat > 1) {
    // A held key: the same code once per call, repeat times in all.
    repeat_owed_ = event.key.repeat - 1;
    repeat_code_ = code;
  } else {
    ++batch_index_;
  }
  return code;
}

int Keyboard::examine(const InputEvent& event, bool first) {
  switch (event.kind) {
    case InputEvent::Kind::Key: {
      const KeyEvent& key = event.key;
      if (first) {
        if (composing_) {
          bool handled = false;
          const int code = examine_composition(key, handled);
          if (handled) return code;
        } else if (key.down && key.virtual_key == kVkAlt &&
                   (key.control & ctrl_state::kNumLock) != 0) {
          composing_ = true;
          compose_value_ = 0;
        }
      }
      return key.down ? translate_key(key) : 0;
    }
    case InputEvent::Kind::Mouse: return translate_mouse(event.mouse);
    case InputEvent::Kind::Other: break;
  }
  return 0;
}

// Alt held down with keypad digits typed enters the character with that
// number. Sets handled when the event belongs to the composition (it then
// yields the returned code and is not translated as a key).
int Keyboard::examine_composition(const KeyEvent& key, bool& handled) {
  const int digit = keypad_digit(key.scan_code);
  if (key.down) {
    if (key.virtual_key == kVkAlt || digit >= 0) {
      handled = true;
      return 0;
    }
    composing_ = false;  // any other key ends it and is translated as usual
    return 0;
  }
  handled = true;
  if (digit >= 0) {
    compose_value_ = ((compose_value_ * 10) & 0xFF) + digit;
    return 0;
  }
  composing_ = false;
  if (key.virtual_key == kVkAlt && (key.control & ctrl_state::kNumericEntry) != 0)
    return compose_value_ & 0xFF;
  return 0;
}

int Keyboard::translate_mouse(const MouseEvent& event) {
  mouse_row_ = event.y;
  mouse_col_ = event.x;
  if (event.flags & mouse::kMoved) return key::kMouseMove;
  if (event.flags & mouse::kWheeled) {
    const auto turn = static_cast<std::int16_t>(static_cast<std::uint16_t>(event.buttons >> 16));
    if (turn > 0) return key::kMouseWheelForward;
    if (turn < 0) return key::kMouseWheelBackward;
    return 0;
  }
  const bool double_click = (event.flags & mouse::kDoubleClick) != 0;
  if (event.buttons & mouse::kLeftButton) {
    last_button_ = Button::Left;
    return double_click ? key::kMouseLeftDouble : key::kMouseLeftDown;
  }
  if (event.buttons & mouse::kRightButton) {
    last_button_ = Button::Right;
    return double_click ? key::kMouseRightDouble : key::kMouseRightDown;
  }
  if (event.buttons == 0 && event.flags == 0) {
    if (last_button_ == Button::Left) return key::kMouseLeftUp;
    if (last_button_ == Button::Right) return key::kMouseRightUp;
  }
  return 0;
}

void Keyboard::read_and_queue() {
  const int code = read_event();
  if ((code == key::kBreak || code == key::kAltC) && settings_.cancel_enabled) {
    cancel_request();
  } else if (code != 0) {
    typeahead_.put(code);
  }
}

void Keyboard::startup_read() {
  if (settings_.typeahead == 0) return;
  CallScope level(control_, "STARTUP");
  read_and_queue();
}

int Keyboard::read_key(bool wait, double seconds, int accepted) {
  CallScope level(control_, "INKEY");

  bool limited = false;
  std::int64_t deadline = 0;
  if (wait && seconds * 100 >= 1) {
    limited = true;
    // Far-off limits are capped well inside the clock's range.
    const double ms = std::floor(seconds * 1000);
    constexpr double kMaxMs = 1e15;
    deadline = clock_.now_ms() + static_cast<std::int64_t>(ms < kMaxMs ? ms : kMaxMs);
  }

  for (;;) {
    read_and_queue();
    // After a cancel request (or any other quit) every read ends at once.
    if (control_.quit_pending()) return 0;

    if (!typeahead_.empty()) {
      const int code = typeahead_.take();
      if ((key_kind(code) & accepted) != 0) return code;
    }

    if (!wait) return 0;
    platform_.idle(kIdleMs);
    if (limited && clock_.now_ms() >= deadline) return 0;
  }
}

std::string Keyboard::key_wait(std::optional<std::string_view> prompt) {
  CallScope level(control_, "__WAIT", "../../../wait");

  if (screen_.console_output()) screen_.line_output(prompt ? *prompt : kDefaultPrompt);

  int code = read_key(true, 0, accept::kKeyboard);
  // A cancel key during the read ends the wait, and the run, at once.
  control_.check_quit();

  // No key is ever bound to an action, so every key ends the wait.
  if (code < 32 || code > 255) {
    code = 0;
  } else if (screen_.console_output()) {
    screen_.console_write(std::string(1, static_cast<char>(code)));
  }
  return std::string(1, static_cast<char>(code));
}

void Keyboard::cancel_request() {
  if (!settings_.cancel_enabled) return;

  screen_.error_output("\r\n");
  screen_.error_output("Cancelled at: ");
  const std::vector<CallLevel>& levels = control_.levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    std::string line = it->name + " (" + std::to_string(it->line) + ")";
    if (!it->module.empty()) line += " in " + it->module;
    if (line.size() > kTraceLineMax) line.resize(kTraceLineMax);
    screen_.error_output(line);
    screen_.error_output("\r\n");
  }
  control_.request_quit();
}

}  // namespace kov
