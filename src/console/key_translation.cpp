// Key translation: a key-down event of the console (virtual key, character,
// control-key state) becomes one key code. Keys without a character of their
// own (function keys, cursor keys, Enter, Esc, ...) are looked up by virtual
// key; everything else by its code page 437 character.
#include <array>
#include <cstdint>

#include "console/keyboard.h"
#include "platform/cp437.h"
#include "platform/key_layout.h"

namespace kov {
namespace {

// One key with its code in each column. A column holding 0 falls back to the
// plain code.
struct KeyRow {
  int plain = 0;
  int alt = 0;    // Left Alt
  int ctrl = 0;   // either Ctrl key
  int shift = 0;  // Shift alone
  int altgr = 0;  // Right Alt
};

// The virtual keys looked up by this table.
namespace vk {
namespace kl = key_layout;
inline constexpr std::uint16_t kBackspace = kl::kBackspace.virtual_key;
inline constexpr std::uint16_t kTab = kl::kTab.virtual_key;
inline constexpr std::uint16_t kEnter = kl::kEnter.virtual_key;
inline constexpr std::uint16_t kEsc = kl::kEscape.virtual_key;
inline constexpr std::uint16_t kPageUp = kl::kPageUp.virtual_key;
inline constexpr std::uint16_t kPageDown = kl::kPageDown.virtual_key;
inline constexpr std::uint16_t kEnd = kl::kEnd.virtual_key;
inline constexpr std::uint16_t kHome = kl::kHome.virtual_key;
inline constexpr std::uint16_t kLeft = kl::kLeft.virtual_key;
inline constexpr std::uint16_t kUp = kl::kUp.virtual_key;
inline constexpr std::uint16_t kRight = kl::kRight.virtual_key;
inline constexpr std::uint16_t kDown = kl::kDown.virtual_key;
inline constexpr std::uint16_t kInsert = kl::kInsert.virtual_key;
inline constexpr std::uint16_t kDelete = kl::kDelete.virtual_key;
inline constexpr std::uint16_t kMultiply = kl::kMultiply.virtual_key;
inline constexpr std::uint16_t kAdd = kl::kAdd.virtual_key;
inline constexpr std::uint16_t kSubtract = kl::kSubtract.virtual_key;
inline constexpr std::uint16_t kDivide = kl::kDivide.virtual_key;
inline constexpr std::uint16_t kF1 = kl::function_key(1).virtual_key;
inline constexpr std::uint16_t kF10 = kl::function_key(10).virtual_key;
inline constexpr std::uint16_t kF11 = kl::function_key(11).virtual_key;
inline constexpr std::uint16_t kF12 = kl::function_key(12).virtual_key;
inline constexpr std::uint16_t kSlash = kl::kSlash.virtual_key;
}  // namespace vk

// The row of a key known by its virtual key, or false when the key is looked
// up by its character instead.
bool virtual_key_row(const KeyEvent& event, int ch, KeyRow& row) {
  const std::uint16_t key = event.virtual_key;
  if (key >= vk::kF1 && key <= vk::kF10) {
    if (key == vk::kF1) {
      row = {28, -30, -20, -10, -30};
    } else {
      const int n = key - vk::kF1;  // F2 is 1
      row = {-n, -30 - n, -20 - n, -10 - n, -30 - n};
    }
    return true;
  }
  switch (key) {
    case vk::kF11: row = {-40, -46, -44, -42, -46}; return true;
    case vk::kF12: row = {-41, -47, -45, -43, -47}; return true;
    case vk::kUp: row = {5, 408, 397, 5, 408}; return true;
    case vk::kDown: row = {24, 416, 401, 24, 416}; return true;
    case vk::kLeft: row = {19, 411, 26, 19, 411}; return true;
    case vk::kRight: row = {4, 413, 2, 4, 413}; return true;
    case vk::kInsert: row = {22, 418, 402, 22, 418}; return true;
    case vk::kDelete:
      // The keypad's Delete under Num Lock brings a '.', which is typed as such.
      if (ch == '.') return false;
      row = {7, 419, 403, 7, 419};
      return true;
    case vk::kHome: row = {1, 407, 29, 1, 407}; return true;
    case vk::kEnd: row = {6, 415, 23, 6, 415}; return true;
    case vk::kPageUp: row = {18, 409, 31, 18, 409}; return true;
    case vk::kPageDown: row = {3, 417, 30, 3, 417}; return true;
    case vk::kBackspace: row = {8, 270, 127, 0, 270}; return true;
    case vk::kTab: row = {9, 421, 404, 271, 421}; return true;
    case vk::kEsc: row = {27, 257, 27, 0, 421}; return true;
    case vk::kEnter: row = {13, 284, 10, 13, 284}; return true;
    case vk::kMultiply: row = {42, 311, 406, 0, 311}; return true;
    case vk::kAdd: row = {43, 334, 400, 0, 334}; return true;
    case vk::kSubtract: row = {45, 330, 398, 0, 330}; return true;
    case vk::kDivide: row = {47, 420, 405, 0, 420}; return true;
    case vk::kSlash:
      if ((event.control & ctrl_state::kEnhanced) == 0) return false;
      row = {47, 420, 405, 0, 420};
      return true;
    default: return false;
  }
}

// Alt (and AltGr) with a letter: 256 plus the letter key's scan code in the
// PC keyboard's scan-code set 1.
// clang-format off
constexpr std::array<int, 26> kAltLetter = {
    286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,  // A..M
    305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300,  // N..Z
};
// clang-format on

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int letter_index(int c) { return (c >= 'a' ? c - 'a' : c - 'A'); }

// Codes shared by Alt and AltGr: letters, digits and byte 127.
int alt_common(int c) {
  if (is_letter(c)) return kAltLetter[static_cast<std::size_t>(letter_index(c))];
  if (c >= '1' && c <= '9') return 376 + (c - '1');
  if (c == '0') return 385;
  if (c == 127) return 270;
  return 0;
}

// Punctuation that only Left Alt gives a code of its own.
int alt_punctuation(int c) {
  switch (c) {
    case '\'': return 296;
    case ',': return 307;
    case '-': return 386;
    case '.': return 308;
    case '/': return 309;
    case ';': return 295;
    case '=': return 387;
    case '[':
    case '{': return 282;
    case '\\':
    case '|': return 299;
    case ']':
    case '}': return 283;
    case '^': return 381;
    case '`':
    case '~': return 297;
    default: return 0;
  }
}

int ctrl_code(int c) {
  if (is_letter(c)) return letter_index(c) + 1;
  switch (c) {
    case '\'': return 7;
    case '-': return 398;
    case '2': return 259;
    case '3': return 27;
    case '4': return 28;
    case '5': return 29;
    case '6': return 30;
    case '7': return 31;
    case '8': return 127;
    case '?': return 309;
    case '{': return 27;
    case '|': return 28;
    case '}': return 29;
    case '~': return 297;
    case 127: return 127;
    default: return 0;
  }
}

// The row of a character 32 to 127. Shift has no code of its own: the
// character already shows it.
KeyRow character_row(int c) {
  const int common = alt_common(c);
  KeyRow row;
  row.plain = c;
  row.alt = common != 0 ? common : alt_punctuation(c);
  row.altgr = common;
  row.ctrl = ctrl_code(c);
  row.shift = 0;
  return row;
}

int choose_column(const KeyRow& row, const KeyEvent& event, int ch) {
  const std::uint32_t state = event.control;
  const bool shift = (state & ctrl_state::kShift) != 0;
  const bool ctrl = (state & (ctrl_state::kLeftCtrl | ctrl_state::kRightCtrl)) != 0;
  int code = 0;
  if (shift && ctrl) {
    if (event.virtual_key == vk::kTab) return 423;
    code = ch;
  } else if (state & ctrl_state::kLeftAlt) {
    code = row.alt;
  } else if (state & ctrl_state::kRightAlt) {
    code = row.altgr;
  } else if (ctrl) {
    code = row.ctrl;
  } else if (shift) {
    code = row.shift;
  } else {
    code = row.plain;
  }
  return code != 0 ? code : row.plain;
}

}  // namespace

int translate_key(const KeyEvent& event) {
  const int ch = unicode_to_cp437(event.ch);

  // The keypad's '/' on layouts that report it as the main block's "/ ?" key.
  if (event.virtual_key == vk::kSlash && ch == '?' && (event.control & ctrl_state::kEnhanced) != 0)
    return '/';

  KeyRow row;
  if (virtual_key_row(event, ch, row)) return choose_column(row, event, ch);

  const bool ctrl = (event.control & (ctrl_state::kLeftCtrl | ctrl_state::kRightCtrl)) != 0;
  if (ch >= 32 && ch <= 127) return choose_column(character_row(ch), event, ch);
  // A control character typed with Ctrl (Ctrl+C brings 3): the row of the key
  // that made it, 'a' to 'z', '{', '|', '}', '~' and byte 127.
  if (ch >= 1 && ch <= 31 && ctrl) return choose_column(character_row(ch + 96), event, ch);
  return ch;  // 0 (no key), 128 to 255, or a control character without Ctrl
}

}  // namespace kov
