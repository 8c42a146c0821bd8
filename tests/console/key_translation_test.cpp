#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/keyboard.h"

namespace kov {
namespace {

constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kAlt = ctrl_state::kLeftAlt;
constexpr std::uint32_t kAltGr = ctrl_state::kRightAlt;
constexpr std::uint32_t kCtrl = ctrl_state::kLeftCtrl;
constexpr std::uint32_t kRCtrl = ctrl_state::kRightCtrl;
constexpr std::uint32_t kShift = ctrl_state::kShift;
constexpr std::uint32_t kCaps = ctrl_state::kCapsLock;
constexpr std::uint32_t kNum = ctrl_state::kNumLock;
constexpr std::uint32_t kEnh = ctrl_state::kEnhanced;

KeyEvent down(std::uint16_t vk, char32_t ch, std::uint32_t control) {
  KeyEvent k;
  k.virtual_key = vk;
  k.ch = ch;
  k.control = control;
  return k;
}

// Keys known by their virtual key, with the code of every column.
struct VirtualKeyRow {
  const char* name;
  std::uint16_t vk;
  char32_t ch;  // what the console brings along with the plain key
  int plain, alt, ctrl, shift, altgr;
};

constexpr VirtualKeyRow kVirtualKeys[] = {
    {"F1", 112, 0, 28, -30, -20, -10, -30},
    {"F2", 113, 0, -1, -31, -21, -11, -31},
    {"F3", 114, 0, -2, -32, -22, -12, -32},
    {"F4", 115, 0, -3, -33, -23, -13, -33},
    {"F5", 116, 0, -4, -34, -24, -14, -34},
    {"F6", 117, 0, -5, -35, -25, -15, -35},
    {"F7", 118, 0, -6, -36, -26, -16, -36},
    {"F8", 119, 0, -7, -37, -27, -17, -37},
    {"F9", 120, 0, -8, -38, -28, -18, -38},
    {"F10", 121, 0, -9, -39, -29, -19, -39},
    {"F11", 122, 0, -40, -46, -44, -42, -46},
    {"F12", 123, 0, -41, -47, -45, -43, -47},
    {"Up", 38, 0, 5, 408, 397, 5, 408},
    {"Down", 40, 0, 24, 416, 401, 24, 416},
    {"Left", 37, 0, 19, 411, 26, 19, 411},
    {"Right", 39, 0, 4, 413, 2, 4, 413},
    {"Insert", 45, 0, 22, 418, 402, 22, 418},
    {"Delete", 46, 0, 7, 419, 403, 7, 419},
    {"Home", 36, 0, 1, 407, 29, 1, 407},
    {"End", 35, 0, 6, 415, 23, 6, 415},
    {"PageUp", 33, 0, 18, 409, 31, 18, 409},
    {"PageDown", 34, 0, 3, 417, 30, 3, 417},
    {"Backspace", 8, 8, 8, 270, 127, 8, 270},  // Shift column empty: plain code
    {"Tab", 9, 9, 9, 421, 404, 271, 421},
    {"Esc", 27, 27, 27, 257, 27, 27, 421},  // Shift column empty: plain code
    {"Enter", 13, 13, 13, 284, 10, 13, 284},
    {"KeypadStar", 106, '*', 42, 311, 406, 42, 311},
    {"KeypadPlus", 107, '+', 43, 334, 400, 43, 334},
    {"KeypadMinus", 109, '-', 45, 330, 398, 45, 330},
    {"KeypadSlash", 111, '/', 47, 420, 405, 47, 420},
};

TEST(TranslateKey, VirtualKeysInEveryColumn) {
  for (const VirtualKeyRow& row : kVirtualKeys) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kNone)), row.plain) << "plain";
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kAlt)), row.alt) << "Alt";
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kCtrl)), row.ctrl) << "Ctrl";
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kRCtrl)), row.ctrl) << "right Ctrl";
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kShift)), row.shift) << "Shift";
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kAltGr)), row.altgr) << "AltGr";
    // Lock keys and the enhanced mark choose no column.
    EXPECT_EQ(translate_key(down(row.vk, row.ch, kCaps | kNum | kEnh)), row.plain) << "locks";
  }
}

// Scan codes (set 1) of A to Z, plus 256, are the Alt and AltGr letters.
constexpr int kAltLetters[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                 305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};

TEST(TranslateKey, LettersInEveryColumnAndCase) {
  for (int i = 0; i < 26; ++i) {
    const char32_t lower = static_cast<char32_t>('a' + i);
    const char32_t upper = static_cast<char32_t>('A' + i);
    const auto vk = static_cast<std::uint16_t>('A' + i);
    SCOPED_TRACE(std::string(1, static_cast<char>(upper)));
    EXPECT_EQ(translate_key(down(vk, lower, kNone)), static_cast<int>(lower));
    EXPECT_EQ(translate_key(down(vk, upper, kShift)), static_cast<int>(upper));
    EXPECT_EQ(translate_key(down(vk, upper, kCaps)), static_cast<int>(upper));
    EXPECT_EQ(translate_key(down(vk, lower, kAlt)), kAltLetters[i]);
    EXPECT_EQ(translate_key(down(vk, upper, kAlt | kShift)), kAltLetters[i]);
    EXPECT_EQ(translate_key(down(vk, upper, kAlt | kCaps)), kAltLetters[i]);
    EXPECT_EQ(translate_key(down(vk, lower, kAltGr)), kAltLetters[i]);
    // The console brings the control character with Ctrl ...
    EXPECT_EQ(translate_key(down(vk, static_cast<char32_t>(i + 1), kCtrl)), i + 1);
    // ... and some layouts the letter itself.
    EXPECT_EQ(translate_key(down(vk, upper, kRCtrl)), i + 1);
  }
}

struct CharCase {
  const char* name;
  std::uint16_t vk;
  char32_t ch;
  std::uint32_t control;
  int code;
};

constexpr CharCase kCharCases[] = {
    // The examples the confirmations depend on.
    {"Alt+C", 'C', 'c', kAlt, 302},
    {"AltGr+C", 'C', 'c', kAltGr, 302},
    {"AltGr+C as Windows reports it (Right Alt + Left Ctrl)", 'C', 'c', kAltGr | kCtrl, 302},
    {"Shift+Alt+C", 'C', 'C', kAlt | kShift, 302},
    {"Alt+C with Caps Lock", 'C', 'C', kAlt | kCaps, 302},
    {"Ctrl+C", 'C', 3, kCtrl, 3},
    {"Alt+D", 'D', 'd', kAlt, 288},
    {"Alt+X", 'X', 'x', kAlt, 301},
    {"space", 32, ' ', kNone, 32},
    {"Shift+1 is '!'", '1', '!', kShift, '!'},
    // Digits with Alt and AltGr.
    {"Alt+1", '1', '1', kAlt, 376},
    {"Alt+5", '5', '5', kAlt, 380},
    {"Alt+9", '9', '9', kAlt, 384},
    {"Alt+0", '0', '0', kAlt, 385},
    {"AltGr+0", '0', '0', kAltGr, 385},
    {"AltGr+7", '7', '7', kAltGr, 382},
    // Byte 127.
    {"127 plain", 0, 127, kNone, 127},
    {"Alt+127", 0, 127, kAlt, 270},
    {"AltGr+127", 0, 127, kAltGr, 270},
    {"Ctrl+127", 0, 127, kCtrl, 127},
    // Punctuation that Left Alt alone gives a code.
    {"Alt+'", 0xDE, '\'', kAlt, 296},
    {"Alt+,", 0xBC, ',', kAlt, 307},
    {"Alt+-", 0xBD, '-', kAlt, 386},
    {"Alt+.", 0xBE, '.', kAlt, 308},
    {"Alt+/", 0xBF, '/', kAlt, 309},
    {"Alt+;", 0xBA, ';', kAlt, 295},
    {"Alt+=", 0xBB, '=', kAlt, 387},
    {"Alt+[", 0xDB, '[', kAlt, 282},
    {"Alt+{", 0xDB, '{', kAlt | kShift, 282},
    {"Alt+\\", 0xDC, '\\', kAlt, 299},
    {"Alt+|", 0xDC, '|', kAlt | kShift, 299},
    {"Alt+]", 0xDD, ']', kAlt, 283},
    {"Alt+}", 0xDD, '}', kAlt | kShift, 283},
    {"Alt+^", '6', '^', kAlt | kShift, 381},
    {"Alt+`", 0xC0, '`', kAlt, 297},
    {"Alt+~", 0xC0, '~', kAlt | kShift, 297},
    {"Alt+! has no code: plain", '1', '!', kAlt | kShift, '!'},
    // AltGr has none of the punctuation codes: the character it makes is typed.
    {"AltGr+- is '-'", 0xBD, '-', kAltGr, '-'},
    {"AltGr makes '@'", 'Q', '@', kAltGr | kCtrl, '@'},
    {"AltGr makes '{'", '7', '{', kAltGr | kCtrl, '{'},
    // Ctrl with punctuation and digits.
    {"Ctrl+'", 0xDE, '\'', kCtrl, 7},
    {"Ctrl+-", 0xBD, '-', kCtrl, 398},
    {"Ctrl+2", '2', '2', kCtrl, 259},
    {"Ctrl+3", '3', '3', kCtrl, 27},
    {"Ctrl+4", '4', '4', kCtrl, 28},
    {"Ctrl+5", '5', '5', kCtrl, 29},
    {"Ctrl+6", '6', '6', kCtrl, 30},
    {"Ctrl+7", '7', '7', kCtrl, 31},
    {"Ctrl+8", '8', '8', kCtrl, 127},
    {"Ctrl+?", 0xBF, '?', kCtrl, 309},
    {"Ctrl+{", 0xDB, '{', kCtrl, 27},
    {"Ctrl+|", 0xDC, '|', kCtrl, 28},
    {"Ctrl+}", 0xDD, '}', kCtrl, 29},
    {"Ctrl+~", 0xC0, '~', kCtrl, 297},
    {"Ctrl+1 has no code: plain", '1', '1', kCtrl, '1'},
    {"Ctrl+9 has no code: plain", '9', '9', kCtrl, '9'},
    // Control characters typed with Ctrl take the row of ch + 96.
    {"ch 27 with Ctrl ('{')", 0xDB, 27, kCtrl, 27},
    {"ch 28 with Ctrl ('|')", 0xDC, 28, kCtrl, 28},
    {"ch 29 with Ctrl ('}')", 0xDD, 29, kCtrl, 29},
    {"ch 30 with Ctrl ('~')", 0xC0, 30, kCtrl, 297},
    {"ch 31 with Ctrl (byte 127)", 0xBD, 31, kCtrl, 127},
    {"ch 3 with Left Alt and Ctrl: Alt column of 'c'", 'C', 3, kAlt | kCtrl, 302},
    // ... and without Ctrl they are themselves.
    {"ch 3 without Ctrl", 0, 3, kNone, 3},
    {"ch 31 without Ctrl", 0, 31, kShift, 31},
    // Shift and Ctrl together: the character itself, Tab its own code.
    {"Shift+Ctrl+A", 'A', 1, kShift | kCtrl, 1},
    {"Shift+Ctrl+Tab", 9, 9, kShift | kCtrl, 423},
    {"Shift+Ctrl+Enter", 13, 10, kShift | kCtrl, 10},
    {"Shift+Ctrl+F1 (no ch): plain", 112, 0, kShift | kCtrl, 28},
    {"Shift+Ctrl+Up (no ch): plain", 38, 0, kShift | kRCtrl, 5},
    {"Shift+Ctrl+Alt+Home: Shift and Ctrl win", 36, 0, kShift | kCtrl | kAlt, 1},
    // Left Alt wins over AltGr and Ctrl.
    {"both Alts + F1", 112, 0, kAlt | kAltGr, -30},
    {"Left Alt + Ctrl + Up", 38, 0, kAlt | kCtrl, 408},
    {"Esc with AltGr", 27, 27, kAltGr, 421},
    // Keypad Delete under Num Lock brings a '.': typed as '.'.
    {"keypad Delete with '.'", 46, '.', kNum, '.'},
    {"keypad Delete with '.' and Alt", 46, '.', kAlt | kNum, 308},
    {"Delete without '.'", 46, 0, kEnh, 7},
    // The keypad '/' that some layouts report as the "/ ?" key with the enhanced mark.
    {"191 enhanced with '?'", 191, '?', kEnh, 47},
    {"191 enhanced with '?' and Ctrl", 191, '?', kEnh | kCtrl, 47},
    {"191 enhanced with '/'", 191, '/', kEnh, 47},
    {"191 enhanced with Alt", 191, '/', kEnh | kAlt, 420},
    {"191 enhanced with Ctrl", 191, '/', kEnh | kCtrl, 405},
    {"191 plain is the '/' character", 191, '/', kNone, '/'},
    {"191 Shift is '?'", 191, '?', kShift, '?'},
    {"111 keypad '/'", 111, '/', kNum, 47},
    // Characters beyond ASCII go through code page 437.
    {"e acute", 'E', U'\u00E9', kNone, 130},
    {"C cedilla", 'C', U'\u00C7', kShift, 128},
    {"a tilde (not in code page 437)", 'A', U'\u00E3', kNone, '?'},
    {"Euro sign", 'E', U'\u20AC', kAltGr | kCtrl, '?'},
    {"high byte with Alt stays itself", 'E', U'\u00E9', kAlt, 130},
    // No character and no key of its own: no key.
    {"Shift alone", 16, 0, kShift, 0},
    {"Ctrl alone", 17, 0, kCtrl, 0},
    {"Alt alone", 18, 0, kAlt, 0},
    {"Caps Lock", 20, 0, kCaps, 0},
    {"Ctrl+2 with no character", '2', 0, kCtrl, 0},
};

TEST(TranslateKey, CharactersAndEdgeCases) {
  for (const CharCase& c : kCharCases) {
    EXPECT_EQ(translate_key(down(c.vk, c.ch, c.control)), c.code) << c.name;
  }
}

}  // namespace
}  // namespace kov
