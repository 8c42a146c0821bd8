// Code page 437, the character set of the screen model and of key input, and
// its conversion to and from Unicode at the console boundary.
#pragma once

#include <cstdint>
#include <string>

namespace kov {

// The glyph of a code page 437 byte. Byte 0 shows blank (a space); bytes 1 to
// 31 and 127 are their picture glyphs (☺ … ▼, ⌂), 32 to 126 ASCII and 128 to
// 255 the accented letters, box and block characters and symbols.
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte of a Unicode character. ASCII (0 to 127) maps to
// itself; the glyphs of the table map back to their byte; every other
// character becomes '?'.
std::uint8_t unicode_to_cp437(char32_t ch);

// Appends a Unicode character to a UTF-8 text.
void append_utf8(std::string& out, char32_t ch);

}  // namespace kov
