#include "platform/vt_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace kov {
namespace {

std::vector<ConsoleCell> text_cells(const std::u32string& text, std::uint8_t attr = 0x07) {
  std::vector<ConsoleCell> cells;
  for (char32_t ch : text) cells.push_back(ConsoleCell{ch, attr});
  return cells;
}

// Writes text on one row from a column.
void write_text(VtOutput& out, int row, int col, const std::u32string& text,
                std::uint8_t attr = 0x07) {
  out.write_cells(ConsoleRect{col, row, col + static_cast<int>(text.size()) - 1, row},
                  text_cells(text, attr));
}

std::string row_of(const VtOutput& out, int row) {
  std::string s;
  for (int col = 0; col < out.cols(); ++col) append_utf8(s, out.cell(row, col).ch);
  return s;
}

TEST(VtOutput, ColoursMapConsoleBitsToTerminalOrder) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  // clang-format off
  const Case cases[] = {
      {0x07, "37;40"},  // light grey on black
      {0x70, "30;47"},  // black on light grey
      {0x01, "34;40"},  // blue
      {0x02, "32;40"},  // green
      {0x03, "36;40"},  // cyan
      {0x04, "31;40"},  // red
      {0x05, "35;40"},  // magenta
      {0x06, "33;40"},  // brown
      {0x08, "90;40"},  // dark grey: intensity gives the bright colours
      {0x0C, "91;40"},  // light red
      {0x1F, "97;44"},  // white on blue
      {0x4E, "93;41"},  // yellow on red
      {0x80, "30;100"},
      {0xF0, "30;107"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(vt_sgr_colours(c.attr), c.sgr) << int(c.attr);
}

TEST(VtOutput, FirstWriteSetsPositionAndFullColour) {
  VtOutput out(3, 10);
  write_text(out, 0, 0, U"Abc");
  EXPECT_EQ(out.take(), "\x1b[H\x1b[0;37;40mAbc");
  write_text(out, 2, 4, U"d", 0x1F);
  EXPECT_EQ(out.take(), "\x1b[3;5H\x1b[97;44md");
}

TEST(VtOutput, SendsNothingRedundant) {
  VtOutput out(3, 10);
  write_text(out, 0, 0, U"Abc");
  out.take();
  // The same cells again: nothing at all.
  write_text(out, 0, 0, U"Abc");
  EXPECT_EQ(out.take(), "");
  // One cell changed: a move and that cell.
  write_text(out, 0, 0, U"AXc");
  EXPECT_EQ(out.take(), "\x1b[2DX");
  // Only the foreground changes, then only the background.
  write_text(out, 1, 0, U"e", 0x0F);
  EXPECT_EQ(out.take(), "\x1b[2H\x1b[97me");
  write_text(out, 1, 1, U"f", 0x1F);
  EXPECT_EQ(out.take(), "\x1b[44mf");
  // Cursor visibility and position are sent once.
  out.set_cursor_visible(false);
  out.set_cursor_visible(false);
  out.move_cursor(1, 2);
  out.move_cursor(1, 2);
  EXPECT_EQ(out.take(), "\x1b[?25l");
}

TEST(VtOutput, ShortGapIsRewrittenRatherThanSkipped) {
  VtOutput out(1, 10);
  write_text(out, 0, 0, U"abcdef");
  out.take();
  write_text(out, 0, 0, U"aBcDef");
  EXPECT_EQ(out.take(), "\x1b[5DBcD");
}

TEST(VtOutput, BlankTailIsErased) {
  VtOutput out(2, 10);
  write_text(out, 0, 0, U"Hi        ");
  EXPECT_EQ(out.take(), "\x1b[H\x1b[0;37;40mHi\x1b[K");
  EXPECT_EQ(row_of(out, 0), "Hi        ");
  EXPECT_TRUE(out.known(0, 9));
  write_text(out, 0, 0, U"Hi        ");
  EXPECT_EQ(out.take(), "");
  // A short tail is written out; the erase takes the colour of the blanks.
  write_text(out, 1, 0, U"0123456   ");
  EXPECT_EQ(out.take(), "\x1b[2H0123456   ");
  write_text(out, 1, 0, U"          ", 0x70);
  EXPECT_EQ(out.take(), "\x1b[2H\x1b[30;47m\x1b[K");
  EXPECT_EQ(out.cell(1, 5), (ConsoleCell{U' ', 0x70}));
}

// Rows that are to be blank down to the bottom of the screen go with one
// erase of the rest of the display, from the first cell that changes; the
// shadow then holds blanks in the erase's colour everywhere it reached.
TEST(VtOutput, BlankRowsToTheBottomAreOneDisplayErase) {
  auto screen = [](int rows, int cols, const std::vector<std::u32string>& lines,
                   std::uint8_t attr) {
    std::vector<ConsoleCell> cells(static_cast<std::size_t>(rows * cols), ConsoleCell{U' ', attr});
    for (std::size_t r = 0; r < lines.size(); ++r) {
      for (std::size_t c = 0; c < lines[r].size(); ++c)
        cells[r * static_cast<std::size_t>(cols) + c].ch = lines[r][c];
    }
    return cells;
  };
  struct Case {
    const char* name;
    std::vector<std::u32string> shown;  // what the terminal shows first
    std::vector<std::u32string> next;   // the whole screen written next
    std::uint8_t attr;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"whole screen cleared", {U"abc", U"", U"", U"", U"xyz"}, {}, 0x07, "\x1b[H\x1b[J"},
      {"cleared in another colour", {U"abc", U"", U"", U"", U"xyz"}, {}, 0x70,
       "\x1b[H\x1b[30;47m\x1b[J"},
      {"a row's blank tail runs on into blank rows",
       {U"abc", U"defghij", U"", U"", U"xyz"}, {U"abc", U"de"}, 0x07, "\x1b[2;3H\x1b[J"},
      {"text on the last row: rows erased one by one",
       {U"abcdefgh", U"defghijk", U"", U"", U"xyz"}, {U"", U"", U"", U"", U"xyz"}, 0x07,
       "\x1b[H\x1b[K\x1b[B\x1b[K"},
      {"only the last row blank: a row erase", {U"abc", U"abc", U"abc", U"abc", U"xyzuvwabcd"},
       {U"abc", U"abc", U"abc", U"abc"}, 0x07, "\x1b[5H\x1b[K"},
      {"nothing to change", {U"abc"}, {U"abc"}, 0x07, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    VtOutput out(5, 10);
    out.write_cells(ConsoleRect{0, 0, 9, 4}, screen(5, 10, c.shown, 0x07));
    out.set_attr(0x07);
    out.take();
    out.write_cells(ConsoleRect{0, 0, 9, 4}, screen(5, 10, c.next, c.attr));
    EXPECT_EQ(out.take(), c.expected) << c.name;
    for (int row = 0; row < 5; ++row) {
      std::u32string want =
          row < static_cast<int>(c.next.size()) ? c.next[static_cast<std::size_t>(row)] : U"";
      want.resize(10, U' ');
      for (int col = 0; col < 10; ++col) {
        ASSERT_TRUE(out.known(row, col)) << c.name << " " << row << "," << col;
        EXPECT_EQ(out.cell(row, col), (ConsoleCell{want[static_cast<std::size_t>(col)], c.attr}))
            << c.name << " " << row << "," << col;
      }
    }
  }
}

TEST(VtOutput, CursorMovesTakeTheShortestForm) {
  struct Case {
    int row, col;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {5, 10, ""},          {5, 0, "\r"},         {5, 11, "\x1b[C"},      {5, 9, "\b"},
      {6, 10, "\x1b[B"},    {4, 10, "\x1b[A"},    {0, 0, "\x1b[H"},       {9, 0, "\x1b[10H"},
      {9, 3, "\x1b[10;4H"}, {5, 40, "\x1b[30C"},  {5, 2, "\x1b[8D"},      {8, 10, "\x1b[3B"},
  };
  // clang-format on
  for (const Case& c : cases) {
    VtOutput out(24, 80);
    out.move_cursor(5, 10);
    out.take();
    out.move_cursor(c.row, c.col);
    EXPECT_EQ(out.take(), c.expected) << c.row << "," << c.col;
  }
}

// Once it is known whether the terminal adds a carriage return to each line
// feed, a move down may go by line feeds and then across by writing again the
// cells the terminal shows, where that puts fewer bytes on the line.
TEST(VtOutput, MovesDownByLineFeedsOnceTheirEffectIsKnown) {
  struct Case {
    bool returns;
    int row, col;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {true, 3, 0, "\n"},          {false, 3, 0, "\r\n"},
      {true, 4, 1, "\n\n "},       {false, 4, 2, "\r\n\n  "},
      {true, 4, 2, "\x1b[5;3H"},   // two line feeds of two bytes each: no shorter
      {true, 8, 0, "\x1b[9H"},     {false, 5, 1, "\x1b[6;2H"},  // cells not known there
      {true, 4, 4, "\x1b[5;5H"},   // the cells on the way are not in the current colour
  };
  // clang-format on
  for (const Case& c : cases) {
    VtOutput out(10, 20);
    write_text(out, 4, 0, U"  ");
    write_text(out, 4, 2, U"ab", 0x70);
    out.set_attr(0x07);
    out.move_cursor(2, 7);
    out.take();
    out.set_line_feed_returns(c.returns);
    out.move_cursor(c.row, c.col);
    EXPECT_EQ(out.take(), c.expected) << c.returns << " " << c.row << "," << c.col;
    EXPECT_EQ(out.cursor_row(), c.row);
    EXPECT_EQ(out.cursor_col(), c.col);
  }
}

TEST(VtOutput, AfterTheLastColumnOnlyAbsoluteMoves) {
  // The terminal holds the cursor in the last column waiting to wrap; where
  // it then goes with relative moves differs between terminals.
  VtOutput out(2, 5);
  write_text(out, 0, 4, U"Z");
  out.take();
  EXPECT_TRUE(out.wrap_pending());
  out.move_cursor(0, 3);
  EXPECT_EQ(out.take(), "\x1b[1;4H");
}

TEST(VtOutput, CellsOffTheScreenAreSkipped) {
  VtOutput out(2, 4);
  out.write_cells(ConsoleRect{-2, 1, 5, 2}, text_cells(U"abcdefgh"
                                                       U"ijklmnop"));
  // Row 1 shows columns 0 to 3 ("cdef"); row 2 does not exist.
  EXPECT_EQ(row_of(out, 1), "cdef");
  EXPECT_EQ(out.take(), "\x1b[2H\x1b[0;37;40mcdef");
  // Too few cells for the rectangle: nothing is read past them.
  out.write_cells(ConsoleRect{0, 0, 3, 1}, text_cells(U"wxyz"));
  EXPECT_EQ(row_of(out, 0), "wxyz");
}

TEST(VtOutput, BoxCharactersGoOutAsTheirGlyphs) {
  VtOutput out(1, 10);
  write_text(out, 0, 0, U"\u250C\u2500\u2510\u2502\u2514\u2518");
  EXPECT_EQ(out.take(),
            "\x1b[H\x1b[0;37;40m\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xe2\x94\x82"
            "\xe2\x94\x94\xe2\x94\x98");
}

// No cell can ever put a control character on the wire, whatever it holds.
TEST(VtOutput, ControlCodePointsAreNeverSent) {
  VtOutput out(1, 12);
  const std::u32string text = {0x1b, 0x07, 0x00, 0x7f, 0x9b, 0x0a, 0x301, 0x4e00, 0x110000, 0xffff};
  write_text(out, 0, 0, text);
  EXPECT_EQ(out.take(),
            "\x1b[H\x1b[0;37;40m"
            "\xe2\x86\x90"  // ← for ESC
            "\xe2\x80\xa2"  // • for BEL
            " "             // NUL shows blank
            "\xe2\x8c\x82"  // ⌂ for DEL
            "?"             // C1 CSI
            "\xe2\x97\x99"  // ◙ for LF
            "???"           // combining, wide, beyond Unicode
            "?");           // noncharacter
  for (char32_t ch = 0; ch < 0x110100; ++ch) {
    char32_t safe = vt_safe_char(ch);
    ASSERT_FALSE(safe < 0x20 || safe == 0x7f || (safe >= 0x80 && safe <= 0x9f) ||
                 (safe >= 0xd800 && safe <= 0xdfff) || safe > 0x10ffff)
        << std::hex << static_cast<unsigned>(ch);
  }
}

TEST(VtOutput, ResizeForgetsWhatTheTerminalShows) {
  VtOutput out(2, 10);
  write_text(out, 0, 0, U"ab");
  out.take();
  out.resize(3, 12);
  EXPECT_FALSE(out.known(0, 0));
  write_text(out, 0, 0, U"ab");
  EXPECT_EQ(out.take(), "\x1b[Hab");
}

// Error output written to the same terminal: the shadow follows the text.
class VtPassThrough : public ::testing::Test {
 protected:
  VtOutput out{3, 5};
  void SetUp() override {
    for (int row = 0; row < 3; ++row) write_text(out, row, 0, U".....");
    out.set_attr(0x07);
    out.take();
  }
  std::vector<std::string> rows() const { return {row_of(out, 0), row_of(out, 1), row_of(out, 2)}; }
};

TEST_F(VtPassThrough, TextCarriageReturnAndLineFeed) {
  out.move_cursor(1, 3);
  out.take();
  EXPECT_EQ(out.pass_through("ab\r\nxyz", true), "ab\r\nxyz");
  EXPECT_EQ(rows(), (std::vector<std::string>{".....", "...ab", "xyz.."}));
  EXPECT_EQ(out.cursor_row(), 2);
  EXPECT_EQ(out.cursor_col(), 3);
  EXPECT_EQ(out.pending(), "");
}

TEST_F(VtPassThrough, WrapsAfterTheLastColumnAndScrollsAtTheBottom) {
  out.move_cursor(2, 3);
  out.pass_through("12345", true);
  EXPECT_EQ(rows(), (std::vector<std::string>{".....", "...12", "345  "}));
  EXPECT_EQ(out.cursor_row(), 2);
  EXPECT_EQ(out.cursor_col(), 3);
  EXPECT_EQ(out.cell(2, 4), (ConsoleCell{U' ', 0x07}));
  EXPECT_TRUE(out.known(2, 4));
}

TEST_F(VtPassThrough, LastColumnWaitsToWrap) {
  out.move_cursor(0, 3);
  out.pass_through("ab", true);
  EXPECT_TRUE(out.wrap_pending());
  EXPECT_EQ(out.cursor_col(), 4);
  out.pass_through("\r\n", true);
  EXPECT_FALSE(out.wrap_pending());
  EXPECT_EQ(out.cursor_row(), 1);
  EXPECT_EQ(out.cursor_col(), 0);
}

TEST_F(VtPassThrough, LineFeedKeepsTheColumnWithoutOutputProcessing) {
  out.move_cursor(0, 2);
  out.pass_through("\nx", false);
  EXPECT_EQ(rows(), (std::vector<std::string>{".....", "..x..", "....."}));
}

TEST_F(VtPassThrough, BackspaceAndBell) {
  out.move_cursor(0, 2);
  EXPECT_EQ(out.pass_through("ab\b\bc\a", true), "ab\b\bc\a");
  EXPECT_EQ(row_of(out, 0), "..cb.");
  EXPECT_EQ(out.cursor_col(), 3);
}

TEST_F(VtPassThrough, ControlAndHighBytesShowAsCodePage437) {
  out.move_cursor(0, 0);
  // ESC cannot start a sequence; 0x82 is é in code page 437; a tab becomes
  // blanks up to the next stop (here the last column).
  EXPECT_EQ(out.pass_through("\x1b\x82\t", true), "\xe2\x86\x90\xc3\xa9  ");
  EXPECT_EQ(row_of(out, 0), "\xe2\x86\x90\xc3\xa9  .");
  EXPECT_EQ(out.cursor_col(), 4);
}

TEST_F(VtPassThrough, DoesNotDisturbCollectedOutput) {
  out.move_cursor(0, 0);
  write_text(out, 1, 0, U"Q");
  const std::string before = out.pending();
  out.move_cursor(0, 0);
  const std::string with_move = out.pending();
  out.pass_through("zz", true);
  EXPECT_EQ(out.pending(), with_move);
  EXPECT_NE(before, "");
}

}  // namespace
}  // namespace kov
