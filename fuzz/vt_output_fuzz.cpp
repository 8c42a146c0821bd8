// Fuzzes the terminal output encoder: whatever the cells hold and whatever
// error text passes through, nothing but the encoder's own sequences reaches
// the terminal (no control byte, no C1 control, no invalid UTF-8), and the
// shadow never goes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vt_output.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every ESC must begin a sequence the encoder makes: CSI parameters and a
// final letter. Other C0 bytes only as CR, LF, BS and BEL (cursor moves and
// pass-through); no C1 control encoded in UTF-8; no DEL; valid UTF-8.
void check_stream(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) {
      check(i + 1 < s.size() && s[i + 1] == '[');
      std::size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) ++j;
      check(j < s.size() && ((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z')));
      i = j;
    } else if (b < 0x20) {
      check(b == '\r' || b == '\n' || b == '\b' || b == '\a');
    } else if (b == 0x7f) {
      check(false);
    } else if (b >= 0x80) {
      std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
      check(b >= 0xc2 && b <= 0xf4 && i + len <= s.size());
      char32_t cp = b & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
      for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        check((c & 0xc0) == 0x80);
        cp = (cp << 6) | (c & 0x3f);
      }
      check(cp >= 0xa0 && !(cp >= 0xd800 && cp <= 0xdfff) && cp <= 0x10ffff);
      i += len - 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  kov::VtOutput out(1 + data[0] % 6, 1 + data[1] % 9);
  std::size_t i = 2;
  while (i + 4 <= size) {
    const std::uint8_t op = data[i] % 5;
    const int a = static_cast<std::int8_t>(data[i + 1]) % 12;
    const int b = static_cast<std::int8_t>(data[i + 2]) % 12;
    const std::size_t n = data[i + 3] % 24;
    i += 4;
    switch (op) {
      case 0: {  // a rectangle of cells made of the next bytes
        std::vector<kov::ConsoleCell> cells;
        for (std::size_t k = 0; k < n && i + 3 <= size; ++k, i += 3) {
          char32_t ch = (static_cast<char32_t>(data[i]) << 16 |
                         static_cast<char32_t>(data[i + 1]) << 8 | data[i + 2]) %
                        0x110100;
          cells.push_back(kov::ConsoleCell{ch, data[i + 1]});
        }
        int width = 1 + static_cast<int>(n % 7);
        int height = static_cast<int>(cells.size()) / width;
        out.write_cells(kov::ConsoleRect{a, b, a + width - 1, b + height - 1}, cells);
        break;
      }
      case 1: out.move_cursor(a, b); break;
      case 2: out.set_cursor_visible(a & 1); break;
      case 3: {  // error text on the same terminal
        std::string_view text(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
        i += text.size();
        if (!out.cursor_known()) out.move_cursor(a, b);
        check_stream(out.pass_through(text, b & 1));
        check(out.cursor_row() >= 0 && out.cursor_row() < out.rows());
        check(out.cursor_col() >= 0 && out.cursor_col() < out.cols());
        break;
      }
      case 4: out.set_attr(data[i - 1]); break;
    }
  }
  check_stream(out.take());
  return 0;
}
