/*
 * Checks the code page 437 mapping in both directions. A round trip over the bytes 1 to 255 shows
 * that no two of them share a character. Two exchanged entries would still pass that, so tables of
 * literal pairs pin single values.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace kov {
namespace {

TEST(Cp437, EveryByteButZeroRoundTrips) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 1; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), byte) << "byte " << b;
  }
}

// The blank goes back to 0x20, so zero cannot round trip.
TEST(Cp437, ByteZeroShowsBlank) { EXPECT_EQ(cp437_to_unicode(0), U' '); }

TEST(Cp437, GlyphsOfKnownBytes) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  // clang-format off
  const Case cases[] = {
      {0x01, U'☺'}, {0x07, U'•'}, {0x0D, U'♪'}, {0x14, U'¶'}, {0x15, U'§'}, {0x1B, U'←'},
      {0x1F, U'▼'}, {'A', U'A'},  {'~', U'~'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'},
      {0x87, U'ç'}, {0x9E, U'₧'}, {0xA4, U'ñ'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'},
      {0xBF, U'┐'}, {0xC0, U'└'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD9, U'┘'},
      {0xDA, U'┌'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'}, {0xFE, U'■'},
      {0xFF, U'\u00A0'},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, UnicodeToBytes) {
  struct Case {
    char32_t ch;
    std::uint8_t byte;
  };
  // clang-format off
  const Case cases[] = {
      {U'\0', 0},   {U'\r', 13},  {U'a', 'a'},  {U'\x7F', 0x7F}, {U'é', 0x82}, {U'ç', 0x87},
      {U'Ç', 0x80}, {U'Ã', '?'},  {U'ã', '?'},  {U'õ', '?'},     {U'€', '?'},  {U'β', '?'},
      {U'😀', '?'}, {U'─', 0xC4}, {U'♥', 0x03}, {U'\u00A0', 0xFF},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(unicode_to_cp437(c.ch), c.byte) << std::hex << static_cast<std::uint32_t>(c.ch);
}

}  // namespace
}  // namespace kov
