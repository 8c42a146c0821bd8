// The keyboard as the console reports it: the virtual key and scan code (PC
// keyboard, scan-code set 1) of each key, and where each printable ASCII
// character lies on a US layout. Written once here for everything that makes
// or reads key events: the terminal's decoder, the key translation and the
// scripted keyboard of the tests.
#pragma once

#include <cstdint>

namespace kov::key_layout {

// A key: its virtual key and its scan code.
struct Key {
  std::uint16_t virtual_key = 0;
  std::uint16_t scan = 0;
};

inline constexpr Key kBackspace{8, 14};
inline constexpr Key kTab{9, 15};
inline constexpr Key kClear{12, 76};  // keypad 5 without Num Lock
inline constexpr Key kEnter{13, 28};
inline constexpr Key kEscape{27, 1};
inline constexpr Key kSpace{32, 57};
inline constexpr Key kPageUp{33, 73};
inline constexpr Key kPageDown{34, 81};
inline constexpr Key kEnd{35, 79};
inline constexpr Key kHome{36, 71};
inline constexpr Key kLeft{37, 75};
inline constexpr Key kUp{38, 72};
inline constexpr Key kRight{39, 77};
inline constexpr Key kDown{40, 80};
inline constexpr Key kInsert{45, 82};
inline constexpr Key kDelete{46, 83};
inline constexpr Key kMultiply{106, 55};
inline constexpr Key kAdd{107, 78};
inline constexpr Key kSeparator{108, 83};
inline constexpr Key kSubtract{109, 74};
inline constexpr Key kDecimal{110, 83};
inline constexpr Key kDivide{111, 53};
inline constexpr Key kSlash{191, 53};  // the "/ ?" key of the main block

inline constexpr std::uint16_t kNumpad0 = 96;  // the keypad digits follow in order
inline constexpr std::uint16_t kF1 = 112;      // F1 to F12 follow in order

// Scan codes of the keypad digits 0 to 9.
inline constexpr std::uint16_t kKeypadScan[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

// Function key n (1 to 12).
constexpr Key function_key(int n) {
  return {static_cast<std::uint16_t>(kF1 + n - 1),
          static_cast<std::uint16_t>(n <= 10 ? 58 + n : 76 + n)};  // F11 87, F12 88
}

// Where a character lies: the key and whether Shift gives it.
struct Place {
  Key key;
  bool shifted = false;
};

// The key of a printable ASCII character (space included) on a US keyboard;
// a key with virtual key 0 for any other character.
Place place_of(char32_t c);

}  // namespace kov::key_layout
