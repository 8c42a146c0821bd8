// Decoding of the bytes a VT-style terminal sends for keys and mouse reports
// into the key and mouse events of the console platform interface.
//
// The decoder is pure: it looks at the start of a byte buffer and answers with
// one of three results, so the caller can feed it bytes split at any point:
//   - Event:    the first `used` bytes form a key, a mouse report or a cursor
//               position report;
//   - NeedMore: the bytes so far are the beginning of something longer (an
//               Esc that may begin a sequence, a sequence without its final
//               byte, half of a UTF-8 character); nothing is consumed;
//   - Ignored:  the first `used` bytes are garbage or a sequence this program
//               has no use for; they are consumed whole and give no key.
// When no more bytes will follow (`at_end`, the caller's short timeout after
// the last byte), the decoder never asks for more: a lone Esc is the Esc key,
// an Esc followed by a printable character is Alt with that character, and an
// unfinished sequence is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console_platform.h"

namespace kov {

// Mouse buttons, wheel and motion as the terminal reports them, positions
// counted from 0.
struct VtMouse {
  enum class Action { Press, Release, Move, WheelForward, WheelBackward };
  Action action = Action::Press;
  // For Press and Move: the button (mouse::kLeftButton, kRightButton,
  // kMiddleButton; 0 for a move with no button held).
  std::uint32_t button = 0;
  int x = 0, y = 0;
  std::uint32_t control = 0;  // ctrl_state bits of the modifiers held
};

struct VtDecoded {
  enum class Status { Event, NeedMore, Ignored };
  // ModeReport: the terminal's answer to a mode query (DECRQM): the mode
  // and its state (1 set, 2 reset, 0 unknown to the terminal).
  enum class Kind { Key, Mouse, CursorReport, ModeReport };
  Status status = Status::NeedMore;
  std::size_t used = 0;
  Kind kind = Kind::Key;
  KeyEvent key;
  VtMouse mouse;
  int report_row = 0, report_col = 0;  // cursor position report, from 0
  int mode = 0, mode_state = 0;        // mode report
};

struct VtDecodeOptions {
  // No more bytes will follow the buffer for now.
  bool at_end = false;
  // CSI row;col R is read as a cursor position report (while one is awaited)
  // rather than as F3 with modifiers.
  bool cursor_reports = false;
};

// Longest sequence the decoder waits for; anything longer is garbage.
inline constexpr std::size_t kVtMaxSequence = 64;

// Decodes the first event at the start of bytes. An empty buffer needs more.
VtDecoded vt_decode(std::string_view bytes, const VtDecodeOptions& options);

// Turns mouse reports into the platform's mouse events and recognises a
// double click: a second press of the same button at the same position
// within the double-click time.
class VtMouseClicks {
 public:
  static constexpr std::int64_t kDoubleClickMs = 300;
  MouseEvent event(const VtMouse& report, std::int64_t now_ms);

 private:
  bool have_press_ = false;
  std::uint32_t last_button_ = 0;
  int last_x_ = 0, last_y_ = 0;
  std::int64_t last_ms_ = 0;
};

}  // namespace kov
