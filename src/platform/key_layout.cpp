/*
 * Maps a character to its US-layout key and Shift state, trying ranges before tables. For letters
 * and digits, the offset within the range gives the virtual key and indexes a scan-code table;
 * other printable characters are matched one by one.
 */
#include "platform/key_layout.h"

namespace kov::key_layout {
namespace {

// Scan codes of the letters A to Z and the digits 0 to 9.
constexpr std::uint16_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Indexed by digit value, so 0 comes first although its scan code follows that of 9.
constexpr std::uint16_t kDigitScan[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The punctuation keys: the character without and with Shift, the key.
struct Punctuation {
  char32_t plain, shifted;
  Key key;
};
// clang-format off
constexpr Punctuation kPunctuation[] = {
    {U';', U':', {186, 39}},  {U'=', U'+', {187, 13}},  {U',', U'<', {188, 51}},
    {U'-', U'_', {189, 12}},  {U'.', U'>', {190, 52}},  {U'/', U'?', kSlash},
    {U'`', U'~', {192, 41}},  {U'[', U'{', {219, 26}},  {U'\\', U'|', {220, 43}},
    {U']', U'}', {221, 27}},  {U'\'', U'"', {222, 40}},
};
// clang-format on
constexpr char32_t kShiftedDigits[] = U")!@#$%^&*(";

}  // namespace

Place place_of(char32_t c) {
  if (c >= U'a' && c <= U'z') {
    const auto i = static_cast<std::size_t>(c - U'a');
    // Both cases share the capital's code: 'c' gives i = 2, virtual key 67, scan 46.
    return {{static_cast<std::uint16_t>('A' + i), kLetterScan[i]}, false};
  }
  if (c >= U'A' && c <= U'Z') {
    const auto i = static_cast<std::size_t>(c - U'A');
    return {{static_cast<std::uint16_t>('A' + i), kLetterScan[i]}, true};
  }
  if (c >= U'0' && c <= U'9') {
    const auto i = static_cast<std::size_t>(c - U'0');
    return {{static_cast<std::uint16_t>('0' + i), kDigitScan[i]}, false};
  }
  if (c == U' ') return {kSpace, false};
  for (const auto& p : kPunctuation) {
    if (c == p.plain) return {p.key, false};
    if (c == p.shifted) return {p.key, true};
  }
  // The position is the digit: '(' at 9 gives virtual key 57, scan 10. Stopping at 10 keeps the
  // string's terminating zero from matching character 0.
  for (std::size_t i = 0; i < 10; ++i) {
    if (c == kShiftedDigits[i]) {
      return {{static_cast<std::uint16_t>('0' + i), kDigitScan[i]}, true};
    }
  }
  // Control characters such as Tab end here too.
  return {};
}

}  // namespace kov::key_layout
