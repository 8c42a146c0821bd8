// The texts of the run's screen, and screen snapshots for checking the alert box cell by cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/run_tables.h"
#include "support/scripted_console.h"

namespace kov::test {

inline constexpr const char* kPrompt = "Confirma <ENTER>. Cancela <ALT+C>.";
inline constexpr const char* kAttention = " * * * * * * A t e n c a o * * * * * *";
inline constexpr const char* kCancelled = " Rotina Cancelada";

// Every cell of the console at one moment.
struct Snapshot {
  int rows = 0, cols = 0;
  std::vector<ConsoleCell> cells;

  static Snapshot of(const ScriptedConsole& console) {
    Snapshot s;
    s.rows = console.rows();
    s.cols = console.cols();
    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c) s.cells.push_back(console.cell(r, c));
    return s;
  }
  const ConsoleCell& at(int r, int c) const {
    return cells[static_cast<std::size_t>(r * cols + c)];
  }
};

inline constexpr std::uint8_t kBoxColour = 0x4F;        // bright white on red
inline constexpr std::uint8_t kHighlightColour = 0x1F;  // bright white on blue

// The alert box as it must stand on the screen: frame, message lines and
// buttons (each with its colour); every other cell inside is a blank.
struct ExpectedBox {
  int top, left, bottom, right;
  struct Text {
    int row, col;
    std::string text;
    std::uint8_t attr = kBoxColour;
  };
  std::vector<Text> texts;

  // The cell the box puts at (r, c), for a position inside the box.
  ConsoleCell cell(int r, int c) const {
    const bool top_row = r == top, bottom_row = r == bottom;
    const bool left_col = c == left, right_col = c == right;
    char32_t ch = U' ';
    if (top_row && left_col)
      ch = U'\u250C';
    else if (top_row && right_col)
      ch = U'\u2510';
    else if (bottom_row && left_col)
      ch = U'\u2514';
    else if (bottom_row && right_col)
      ch = U'\u2518';
    else if (top_row || bottom_row)
      ch = U'\u2500';
    else if (left_col || right_col)
      ch = U'\u2502';
    std::uint8_t attr = kBoxColour;
    for (const Text& t : texts) {
      if (t.row == r && c >= t.col && c < t.col + static_cast<int>(t.text.size())) {
        ch = static_cast<unsigned char>(t.text[static_cast<std::size_t>(c - t.col)]);
        attr = t.attr;
      }
    }
    return ConsoleCell{ch, attr};
  }
  bool contains(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }
};

// Compares a snapshot taken while the box was shown with the expected box,
// and every cell outside it with the screen under the box (the screen as it
// was before the box and after it closed). Returns the differences.
inline std::vector<std::string> box_differences(const Snapshot& shown, const ExpectedBox& box,
                                                const Snapshot& under) {
  std::vector<std::string> out;
  for (int r = 0; r < shown.rows; ++r) {
    for (int c = 0; c < shown.cols; ++c) {
      const ConsoleCell want = box.contains(r, c) ? box.cell(r, c) : under.at(r, c);
      const ConsoleCell& got = shown.at(r, c);
      if (!(got == want) && out.size() < 20) {
        out.push_back("row " + std::to_string(r) + " col " + std::to_string(c) + ": got U+" +
                      std::to_string(static_cast<unsigned>(got.ch)) + "/" +
                      std::to_string(got.attr) + ", want U+" +
                      std::to_string(static_cast<unsigned>(want.ch)) + "/" +
                      std::to_string(want.attr));
      }
    }
  }
  return out;
}

// The rows of the screen inside the box's side frame (message lines and
// buttons), each trimmed of blanks; empty rows are left out.
inline std::vector<std::string> inner_rows(const ScriptedConsole& console) {
  std::vector<std::string> rows;
  for (int r = 0; r < console.rows(); ++r) {
    std::string text = console.row_text(r);
    const std::string bar = "\u2502";  // the frame's side, in UTF-8
    const std::size_t first = text.find(bar);
    const std::size_t last = text.rfind(bar);
    if (first == std::string::npos || last == first) continue;
    std::string inside = text.substr(first + bar.size(), last - first - bar.size());
    const std::size_t b = inside.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    inside = inside.substr(b, inside.find_last_not_of(' ') - b + 1);
    rows.push_back(inside);
  }
  return rows;
}

}  // namespace kov::test
