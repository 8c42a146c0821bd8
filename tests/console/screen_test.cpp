/*
 * Exercises Screen against a scripted console, clock and run control, so that painting, cursor
 * calls, tones and error output can be checked without a real terminal. Screen keeps its own model
 * of cells and sends differences to the console; many tests therefore compare the two sides, the
 * model through screen.row_text() and the result through console.row_text() or the recorded
 * writes. Fixture wires the objects together, and most tests are tables of cases that build a new
 * Fixture per case so that no state carries over. Anything the screen should find at start, such
 * as console contents or the colour setting, has to be set up before start() runs.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/scripted_console.h"

namespace kov {
namespace {

// Screen rows come back padded to the full width, while the scripted console's rows are compared
// without trailing blanks. Cutting only the right end makes the two comparable and still shows
// leading blanks.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A started screen on a scripted console of the given size.
struct Fixture {
  // Members are built in this order and destroyed in reverse. The screen is made from the four
  // objects above it, so it has to stay last.
  ScriptedClock clock;
  ScriptedConsole console;
  RunControl control;
  Settings settings;
  Screen screen;

  // Pass start = false when a test must prepare the console or the settings first, or wants to
  // check the result of start() itself.
  explicit Fixture(int rows = 25, int cols = 80, bool start = true)
      : console(clock, rows, cols), screen(console, clock, control, settings.screen) {
    if (start) {
      EXPECT_EQ(screen.start(), ConsoleOpen::Ok);
    }
  }

  // Fills the screen with distinct rows ("abcdef", "ghijkl", ...) and forgets
  // the writes that made them.
  void fill() {
    // Runs through a-z, A-Z and 0-9 before repeating, so up to 62 cells are all different and a
    // shifted cell can be traced to its origin. A 5 by 6 screen uses 30 of them and ends with
    // "yzABCD".
    char next = 'a';
    for (int r = 0; r < screen.rows(); ++r) {
      std::string row;
      for (int c = 0; c < screen.cols(); ++c) {
        row += next;
        next = next == 'z'   ? 'A'
               : next == 'Z' ? '0'
               : next == '9' ? 'a'
                             : static_cast<char>(next + 1);
      }
      screen.put_text(r, 0, 0x07, row);
    }
    // Outside a batch each put_text is sent at once, so these writes would otherwise be counted
    // with those of the test.
    console.clear_writes();
  }

  // The rows as the screen believes them to be; compare with shown(), which holds what has reached
  // the console.
  std::vector<std::string> model() const {
    std::vector<std::string> rows;
    for (int r = 0; r < screen.rows(); ++r) rows.push_back(trimmed(screen.row_text(r)));
    return rows;
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> rows;
    for (int r = 0; r < console.rows(); ++r) rows.push_back(console.row_text(r));
    return rows;
  }
};

// --- start and release ------------------------------------------------------

TEST(ScreenStart, AdoptsSizeContentsAndCursorWithoutPainting) {
  Fixture f(30, 90, false);
  // The model stores one byte per cell: á becomes 0xA0 and ─ becomes 0xC4, but ã has no byte there
  // and is read as '?'. The check of the console row at the end would fail if start() painted this
  // lossy copy back.
  f.console.set_text(3, 0, U"Olá ã─");
  f.console.set_cell(4, 2, ConsoleCell{U'x', 0x1E});
  f.console.set_console_cursor(5, 7);
  ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);

  EXPECT_TRUE(f.screen.started());
  EXPECT_EQ(f.screen.max_row(), 29);
  EXPECT_EQ(f.screen.max_col(), 89);
  EXPECT_EQ(trimmed(f.screen.row_text(3)), "Ol\xA0 ?\xC4");
  // Counts bytes, which equals columns only because each cell is a single byte.
  EXPECT_EQ(f.screen.row_text(3).size(), 90u);
  EXPECT_EQ(f.screen.cell(4, 2), (ScreenCell{'x', 0x1E, 0}));
  EXPECT_EQ(f.screen.cursor_row(), 5);
  EXPECT_EQ(f.screen.cursor_col(), 7);
  EXPECT_EQ(f.screen.cursor_shape(), cursor_shape::kNormal);
  EXPECT_EQ(f.screen.current_colour(), 0x07);
  // Nothing is sent: the screen is not cleared and the cursor is where it was.
  EXPECT_TRUE(f.console.writes().empty());
  EXPECT_EQ(f.console.cursor_shape_calls(), 0);
  EXPECT_EQ(f.console.cursor_position_calls(), 0);
  EXPECT_TRUE(f.console.input_mode_set());
  EXPECT_TRUE(f.console.is_open());
  EXPECT_EQ(f.console.row_text(3), "Olá ã─");
}

TEST(ScreenStart, FailedOpenIsReportedAndNothingStarts) {
  const ConsoleOpen failures[] = {ConsoleOpen::NoConsole, ConsoleOpen::NoOutput,
                                  ConsoleOpen::NoInput};
  for (ConsoleOpen how : failures) {
    Fixture f(25, 80, false);
    f.console.fail_open(how);
    EXPECT_EQ(f.screen.start(), how);
    EXPECT_FALSE(f.screen.started());
    f.screen.error_output("x");  // goes straight to standard error
    EXPECT_EQ(f.console.stderr_bytes(), "x");
    // A failed open must end start() before the buffer is queried.
    EXPECT_EQ(f.console.info_calls(), 0);
  }
}

TEST(ScreenStart, UnreadableBufferInformationStopsAllOutput) {
  // Both values leave output stopped by the time start() returns, so start() depends on more than
  // one query. It still reports Ok, because the console did open.
  for (int failing_call : {1, 2}) {
    SCOPED_TRACE(failing_call);
    Fixture f(25, 80, false);
    f.console.fail_info_from(failing_call);
    ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
    EXPECT_TRUE(f.screen.output_stopped());
    f.screen.clear();
    f.screen.place_cursor(3, 4);
    f.screen.write_at_cursor("hello");
    // Row -1 would normally hide the cursor and cost a shape call; the count below proves that
    // this is suppressed too.
    f.screen.place_cursor(-1, 0);
    f.screen.error_output("err");
    // The model goes on; the console gets nothing but the error bytes.
    EXPECT_EQ(trimmed(f.screen.row_text(3)), "    hello");
    EXPECT_TRUE(f.console.writes().empty());
    EXPECT_EQ(f.console.cursor_shape_calls(), 0);
    EXPECT_EQ(f.console.cursor_position_calls(), 0);
    EXPECT_EQ(f.console.stderr_bytes(), "err");
  }
}

TEST(ScreenStart, BufferOf300RowsIsClearedWhole) {
  Fixture f(300, 80, false);
  // Rectangles are left, top, right, bottom, all inclusive, so this window shows rows 10 to 34,
  // which is 25 rows of the 300.
  f.console.set_console_window({0, 10, 79, 34});
  f.console.set_text(0, 0, U"top");
  f.console.set_text(250, 0, U"far below the window");
  ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
  EXPECT_EQ(f.screen.rows(), 300);
  // The top is pulled up to row 0 and the bottom stays at 34, which makes the window 35 rows high
  // during the run.
  EXPECT_EQ(f.console.window(), (ConsoleRect{0, 0, 79, 34}));

  f.screen.clear();
  // All 300 rows go out in a single write, including row 250, which lies outside the window.
  ASSERT_EQ(f.console.writes().size(), 1u);
  for (int r = 0; r < 300; ++r) ASSERT_EQ(f.console.row_text(r), "") << r;

  f.screen.release();
  // The window is 25 rows high again, as before the start, but now sits at the top of the buffer.
  EXPECT_EQ(f.console.window(), (ConsoleRect{0, 0, 79, 24}));
  EXPECT_FALSE(f.console.is_open());
}

TEST(ScreenStart, UnreadableConsoleIsPaintedAtTheFirstChange) {
  Fixture f(5, 10, false);
  f.console.set_text(0, 0, U"old");
  f.console.set_text(2, 0, U"keep");
  // With no contents to read, the screen cannot know what the console shows. Its model starts
  // blank, and each row counts as unknown until it is painted.
  f.console.set_readable(false);
  ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
  EXPECT_TRUE(f.console.writes().empty());

  // A change repaints its whole row: the console's row is unknown.
  f.screen.put_text(0, 5, 0x07, "x");
  ASSERT_EQ(f.console.writes().size(), 1u);
  // Only column 5 changed, yet columns 0 to 9 are sent. Sending the one cell would have left "old"
  // standing in front of it.
  EXPECT_EQ(f.console.writes()[0].rect, (ConsoleRect{0, 0, 9, 0}));
  EXPECT_EQ(f.console.row_text(0), "     x");
  EXPECT_EQ(f.console.row_text(2), "keep");

  // The model is already blank in row 2, so a plain comparison would find nothing to send; the row
  // is painted because it is still unknown, and "keep" disappears.
  f.screen.clear();
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"", "", "", "", ""}));
}

TEST(ScreenRelease, PutsTheConsoleBackAndLeavesTheText) {
  Fixture f(25, 80, false);
  // The button is off before start() and on just before release(). Ending with it off shows that
  // release() restores the state found at the start, not the latest one.
  f.console.set_close_button(false);
  ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
  f.console.set_close_button(true);  // changed behind the run's back
  // Two levels are open on purpose: release() has to send the pending text whatever the depth and
  // bring the count back to 0.
  f.screen.open_batch();
  f.screen.open_batch();
  f.screen.put_text(2, 0, 0x07, "left on screen");
  EXPECT_TRUE(f.console.writes().empty());
  f.screen.release();
  EXPECT_EQ(f.screen.batch_count(), 0);
  EXPECT_EQ(f.console.row_text(2), "left on screen");
  EXPECT_FALSE(f.console.close_button_enabled());
  EXPECT_FALSE(f.console.is_open());
  EXPECT_FALSE(f.screen.started());
  f.screen.error_output("after");
  EXPECT_EQ(f.console.stderr_bytes(), "after");
}

TEST(ScreenStart, ColourTableFromTheColourSetting) {
  struct Case {
    const char* setting;
    // Expected attribute, with the background in the high digit and the foreground in the low one.
    // "W+/B" is 7 plus 8 for bright on 1, giving 0x1F; the star in "W/N*" adds 0x80. Only the
    // first pair of a list counts here, and an empty first pair gives 0x07.
    std::uint8_t standard;
  };
  // clang-format off
  const Case cases[] = {
      {"W/N,N/W,N/N,N/N,N/W", 0x07}, {"N/W", 0x70},    {"W+/B", 0x1F}, {"GR+/N", 0x0E},
      {"BG/R", 0x43},                 {"7/1", 0x17},    {"W/N*", 0x87}, {"", 0x07},
      {",W/B", 0x07},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Fixture f(5, 10, false);
    // The screen was constructed before this assignment, so the case also relies on start()
    // reading the setting at that moment.
    f.settings.screen.colour = c.setting;
    ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
    EXPECT_EQ(f.screen.current_colour(), c.standard);
    f.screen.place_cursor(1, 1);
    f.screen.write_at_cursor("a");
    EXPECT_EQ(f.console.cell(1, 1).attr, c.standard);
  }
}

// --- flush --------------------------------------------------------------------

TEST(ScreenFlush, SendsOnlyTheChangedSpansInOneWrite) {
  struct Case {
    const char* name;
    std::function<void(Screen&)> change;
    // Expected writes in order, each as inclusive left, top, right, bottom. In "Xcde_" only
    // columns 1 and 5 differ, but a row is sent as one span from its first to its last change,
    // hence {1, 0, 5, 0}.
    std::vector<ConsoleRect> rects;
  };
  // clang-format off
  const Case cases[] = {
      {"same text again", [](Screen& s) { s.put_text(0, 0, 0x07, "abcdef"); }, {}},
      {"one cell in the middle", [](Screen& s) { s.put_text(0, 0, 0x07, "abXdef"); }, {{2, 0, 2, 0}}},
      {"first and last changed cell of a row",
       [](Screen& s) { s.put_text(0, 1, 0x07, "Xcde_"); },
       {{1, 0, 5, 0}}},
      {"colour only", [](Screen& s) { s.put_text(2, 3, 0x70, "p"); }, {{3, 2, 3, 2}}},
      {"two rows in a batch",
       [](Screen& s) {
         // The changes at row 0, column 4 and row 3, column 1 become one rectangle around both:
         // columns 1 to 4, rows 0 to 3. The 16 cells include the untouched rows 1 and 2.
         s.open_batch();
         s.put_text(0, 4, 0x07, "X");
         s.put_text(3, 1, 0x07, "Y");
         s.close_batch();
       },
       {{1, 0, 4, 3}}},
      {"nothing while a batch is open",
       [](Screen& s) {
         // The batch is deliberately left open, so the console stays behind the model and the
         // comparison at the end of the loop is skipped for this case.
         s.open_batch();
         s.put_text(0, 0, 0x07, "Z");
       },
       {}},
      {"scroll sends every row", [](Screen& s) { s.scroll_region(0, 0, std::nullopt, std::nullopt, 1); },
       {{0, 0, 5, 4}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(5, 6);
    f.fill();
    c.change(f.screen);
    std::vector<ConsoleRect> rects;
    for (const auto& w : f.console.writes()) {
      rects.push_back(w.rect);
      // A write carries each cell of its rectangle, also the unchanged ones inside it, so the
      // count must equal width times height.
      EXPECT_EQ(w.cells.size(), static_cast<std::size_t>(w.rect.width() * w.rect.height()));
    }
    EXPECT_EQ(rects, c.rects);
    // Whatever was sent, the console now shows what the model holds outside
    // an open batch.
    if (f.screen.batch_count() == 0) {
      for (int r = 0; r < 5; ++r) EXPECT_EQ(f.console.row_text(r), trimmed(f.screen.row_text(r)));
    }
  }
}

TEST(ScreenFlush, BoxCharactersAndSavedRectangles) {
  Fixture f(5, 6);
  f.fill();
  // Arguments are top, left, bottom, right, inclusive: rows 1 to 2 and columns 1 to 3 make 6
  // cells, starting with the 'h' of "ghijkl".
  const std::vector<ScreenCell> saved = f.screen.save_rect(1, 1, 2, 3);
  ASSERT_EQ(saved.size(), 6u);
  EXPECT_EQ(saved[0].ch, 'h');
  f.screen.open_batch();
  f.screen.put_box_char(1, 1, 0x1F, 0xDA);
  f.screen.put_box_char(1, 9, 0x1F, 0xBF);  // off the screen: ignored
  // Five bytes from column 2 on a screen 6 wide: the last one is cut and four are stored.
  f.screen.put_text(2, 2, 0x1F, "\xB3\xC4\xC4\xC4\xC4");
  f.screen.close_batch();
  // put_box_char also marks the cell as part of a box, unlike cells adopted at the start, which
  // carry mark 0.
  EXPECT_EQ(f.screen.cell(1, 1), (ScreenCell{0xDA, 0x1F, cell_mark::kBox}));
  EXPECT_EQ(f.console.cell(1, 1), (ConsoleCell{U'┌', 0x1F}));
  EXPECT_EQ(f.console.row_text(2), "mn│───");

  f.console.clear_writes();
  f.screen.restore_rect(1, 1, 2, 3, saved);
  EXPECT_EQ(f.console.row_text(1), "ghijkl");
  EXPECT_EQ(f.console.row_text(2), "mnop──");  // outside the rectangle: kept
  ASSERT_EQ(f.console.writes().size(), 1u);
  // The cells that really differ are column 1 in row 1 and columns 2 and 3 in row 2; the rectangle
  // around them is what gets sent.
  EXPECT_EQ(f.console.writes()[0].rect, (ConsoleRect{1, 1, 3, 2}));
}

// The steps run on one screen and build on each other, so their order matters. An off-screen
// position hides the cursor with a shape call and sends no position. A position set while the
// cursor is hidden is held back until it shows again, which is why the last step raises both
// totals.
TEST(ScreenFlush, CursorShapeAndPositionSentOnlyWhenTheyChange) {
  Fixture f(5, 10);
  struct Step {
    std::function<void(Screen&)> op;
    int shape_calls, position_calls;  // totals after the step
    bool visible;
    // The first steps keep the console's own 25, since the screen takes the shape as normal at the
    // start and sends nothing. Once it does send a normal shape, as in the last step, the size is
    // 13. Shape 9 is not a known one and also gives a visible cursor of 13.
    int size;
  };
  // clang-format off
  const Step steps[] = {
      {[](Screen& s) { s.place_cursor(2, 3); }, 0, 1, true, 25},
      {[](Screen& s) { s.place_cursor(2, 3); }, 0, 1, true, 25},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kNormal); }, 0, 1, true, 25},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kInsert); }, 1, 1, true, 50},
      {[](Screen& s) { s.place_cursor(-1, 3); }, 2, 1, false, 13},
      {[](Screen& s) { s.place_cursor(7, 30); }, 2, 1, false, 13},
      {[](Screen& s) { s.place_cursor(2, 3); }, 3, 1, true, 50},
      {[](Screen& s) { s.set_cursor_shape(9); }, 4, 1, true, 13},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kSpecial1); }, 5, 1, true, 99},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kSpecial2); }, 6, 1, true, 66},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kHidden); }, 7, 1, false, 13},
      {[](Screen& s) { s.place_cursor(4, 4); }, 7, 1, false, 13},
      {[](Screen& s) { s.set_cursor_shape(cursor_shape::kNormal); }, 8, 2, true, 13},
  };
  // clang-format on
  int n = 0;
  for (const Step& step : steps) {
    // The steps have no names, so a failure is identified by its index, counted from 0.
    SCOPED_TRACE(n++);
    step.op(f.screen);
    EXPECT_EQ(f.console.cursor_shape_calls(), step.shape_calls);
    EXPECT_EQ(f.console.cursor_position_calls(), step.position_calls);
    EXPECT_EQ(f.console.cursor_visible(), step.visible);
    EXPECT_EQ(f.console.cursor_size(), step.size);
  }
  EXPECT_EQ(f.console.cursor_row(), 4);
  EXPECT_EQ(f.console.cursor_col(), 4);
}

// --- scroll region ------------------------------------------------------------

TEST(ScreenScroll, RegionsShiftsAndClears) {
  struct Case {
    const char* name;
    int top, left;
    // No value means the last row or column of the screen. Limits outside the screen are brought
    // back to its edge, while a bottom above the top, or a right before the left, leaves
    // everything as it was.
    std::optional<int> bottom, right;
    // Positive values move the text up or left, negative ones down or right, and 0 with 0 clears
    // the region. For "up inside columns" only columns 2 and 3 of rows 1 to 3 move: "ij" gives way
    // to "op", "op" to "uv", and row 3 is left with blanks there. A shift of the region's size or
    // more, even 2147483647, simply blanks it.
    int rows, cols;
    std::vector<std::string> expected;
  };
  // Must match what fill() produces on a 5 by 6 screen.
  const std::vector<std::string> full = {"abcdef", "ghijkl", "mnopqr", "stuvwx", "yzABCD"};
  // clang-format off
  const Case cases[] = {
      {"bottom above top", 3, 0, 2, std::nullopt, 0, 0, full},
      {"right left of left", 0, 4, std::nullopt, 2, 0, 0, full},
      {"clear a region", 1, 1, 2, 3, 0, 0, {"abcdef", "g   kl", "m   qr", "stuvwx", "yzABCD"}},
      {"clear with limits applied", -5, -5, 99, 99, 0, 0, {"", "", "", "", ""}},
      {"up one line", 0, 0, std::nullopt, std::nullopt, 1, 0, {"ghijkl", "mnopqr", "stuvwx", "yzABCD", ""}},
      {"down two lines", 0, 0, std::nullopt, std::nullopt, -2, 0, {"", "", "abcdef", "ghijkl", "mnopqr"}},
      {"up inside columns", 1, 2, 3, 3, 1, 0, {"abcdef", "ghopkl", "mnuvqr", "st  wx", "yzABCD"}},
      {"left two columns", 0, 1, 1, 4, 0, 2, {"ade  f", "gjk  l", "mnopqr", "stuvwx", "yzABCD"}},
      {"right one column", 2, 0, 2, std::nullopt, 0, -1, {"abcdef", "ghijkl", " mnopq", "stuvwx", "yzABCD"}},
      {"diagonal", 0, 0, std::nullopt, std::nullopt, 1, 1, {"hijkl", "nopqr", "tuvwx", "zABCD", ""}},
      {"shift as large as the region", 1, 0, 3, std::nullopt, 3, 0, {"abcdef", "", "", "", "yzABCD"}},
      {"huge shift", 0, 0, std::nullopt, std::nullopt, 2147483647, 0, {"", "", "", "", ""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(5, 6);
    f.fill();
    f.screen.place_cursor(2, 2);
    // Taken after placing the cursor, so that a scroll that moves the console cursor and puts it
    // back would still be noticed.
    const int position_calls = f.console.cursor_position_calls();
    f.screen.scroll_region(c.top, c.left, c.bottom, c.right, c.rows, c.cols);
    EXPECT_EQ(f.model(), c.expected);
    EXPECT_EQ(f.shown(), c.expected);
    EXPECT_EQ(f.screen.cursor_row(), 2);
    EXPECT_EQ(f.screen.cursor_col(), 2);
    EXPECT_EQ(f.console.cursor_position_calls(), position_calls);
  }
}

TEST(ScreenScroll, BlanksTakeTheCurrentColour) {
  Fixture f(3, 4, false);
  f.settings.screen.colour = "W+/B";
  ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
  f.screen.clear();
  EXPECT_EQ(f.console.cell(2, 3), (ConsoleCell{U' ', 0x1F}));
}

// --- write at cursor ------------------------------------------------------------

TEST(ScreenWrite, TextIsCutAndTheCursorMovesBehindIt) {
  struct Case {
    const char* name;
    int row, col;
    std::string text;
    std::vector<std::string> expected;
    // The starting column plus the full text length, regardless of how much was stored: 3 + 6 = 9
    // in the cut case. A negative column stores nothing at all, even the bytes that would land on
    // the screen, yet -2 + 4 = 2 brings the cursor back into view.
    int cursor_col;
    bool cursor_visible;
  };
  // clang-format off
  const Case cases[] = {
      {"fits", 1, 1, "abc", {"", " abc", "", ""}, 4, true},
      {"cut at the last column", 1, 3, "abcdef", {"", "   abc", "", ""}, 9, false},
      {"ends exactly at the edge", 2, 3, "xyz", {"", "", "   xyz", ""}, 6, false},
      {"row below the screen", 4, 0, "abc", {"", "", "", ""}, 3, false},
      {"row above the screen", -1, 0, "abc", {"", "", "", ""}, 3, false},
      {"negative column", 2, -2, "abcd", {"", "", "", ""}, 2, true},
      {"control bytes are stored", 0, 0, "a\r\nb", {"a\r\nb", "", "", ""}, 4, true},
      {"empty text", 3, 5, "", {"", "", "", ""}, 5, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(4, 6);
    f.screen.place_cursor(c.row, c.col);
    f.screen.write_at_cursor(c.text);
    EXPECT_EQ(f.model(), c.expected);
    EXPECT_EQ(f.screen.cursor_row(), c.row);
    EXPECT_EQ(f.screen.cursor_col(), c.cursor_col);
    EXPECT_EQ(f.console.cursor_visible(), c.cursor_visible);
  }
}

TEST(ScreenWrite, HiddenCursorComesBackWithTheNextOperationOnScreen) {
  Fixture f(4, 6);
  f.screen.place_cursor(1, 3);
  // The cursor ends at column 3 + 6 = 9 on a screen 6 wide and is therefore hidden.
  f.screen.write_at_cursor("abcdef");
  EXPECT_FALSE(f.console.cursor_visible());
  f.screen.place_cursor(2, 0);
  EXPECT_TRUE(f.console.cursor_visible());
  EXPECT_EQ(f.console.cursor_row(), 2);
  EXPECT_EQ(f.console.cursor_col(), 0);
}

TEST(ScreenWrite, NarrowBufferCutsText) {
  Fixture f(10, 20);
  f.screen.place_cursor(9, 0);
  f.screen.write_at_cursor("Para o Processamento 2026/08 - DEPARA 06.03");
  EXPECT_EQ(f.console.row_text(9), "Para o Processamento");
  // The text has 43 bytes; 20 fit the row, but the cursor advances over all of them.
  EXPECT_EQ(f.screen.cursor_col(), 43);
}

// --- console write --------------------------------------------------------------

TEST(ScreenConsoleWrite, LineStyleOutput) {
  struct Case {
    const char* name;
    int row, col;
    std::string bytes;
    std::vector<std::string> expected;
    // Unlike write_at_cursor, console_write keeps the cursor on the screen by wrapping and
    // scrolling. A start at 9, 20 is first brought to 3, 9; the "x" fills that last cell, the wrap
    // happens at once and scrolls, and the cursor ends at 3, 0.
    int cursor_row, cursor_col;
  };
  // The screen starts as {"0123456789", "", "", "last"}.
  // clang-format off
  const Case cases[] = {
      {"continues on the next row", 1, 7, "abcdef", {"0123456789", "       abc", "def", "last"}, 2, 3},
      {"byte in the last column wraps the cursor", 1, 9, "x", {"0123456789", "         x", "", "last"}, 2, 0},
      {"CR LF on the last row scrolls", 3, 5, "\r\nhi", {"", "", "last", "hi"}, 3, 2},
      {"wrap on the last row scrolls", 3, 8, "abcd", {"", "", "last    ab", "cd"}, 3, 2},
      {"LF alone goes to column 0 of the next row", 1, 4, "a\nb", {"0123456789", "    a", "b", "last"}, 2, 1},
      {"CR alone goes back to column 0", 1, 5, "ab\rX", {"0123456789", "X    ab", "", "last"}, 1, 1},
      {"backspace blanks the byte before", 1, 3, "ab\bc", {"0123456789", "   ac", "", "last"}, 1, 5},
      {"backspace over a byte already shown", 0, 4, "\b\b", {"01  456789", "", "", "last"}, 0, 2},
      {"backspace at column 0 goes up a row", 1, 0, "\b", {"012345678", "", "", "last"}, 0, 9},
      {"backspace at the top corner does nothing", 0, 0, "\b", {"0123456789", "", "", "last"}, 0, 0},
      {"cursor beyond the screen is brought back", 9, 20, "x", {"", "", "last     x", ""}, 3, 0},
      {"long text scrolls several rows", 2, 0, "aaaaaaaaaabbbbbbbbbbcc",
       {"", "aaaaaaaaaa", "bbbbbbbbbb", "cc"}, 3, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(4, 10);
    f.screen.put_text(0, 0, 0x07, "0123456789");
    f.screen.put_text(3, 0, 0x07, "last");
    f.screen.place_cursor(c.row, c.col);
    f.screen.console_write(c.bytes);
    EXPECT_EQ(f.model(), c.expected);
    EXPECT_EQ(f.shown(), c.expected);
    EXPECT_EQ(f.screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(f.screen.cursor_col(), c.cursor_col);
    EXPECT_EQ(f.console.cursor_row(), c.cursor_row);
    EXPECT_EQ(f.console.cursor_col(), c.cursor_col);
  }
}

TEST(ScreenConsoleWrite, LineOutputOnTheLastRowScrollsWithABlankRow) {
  Fixture f(4, 10);
  f.screen.put_text(0, 0, 0x1F, "first");
  f.screen.put_text(3, 0, 0x1F, "lastline!!");
  // Column 10 is just behind the last one, the place where a text that fills the row leaves the
  // cursor.
  f.screen.place_cursor(3, 10);
  // line_output begins with a line break, so on the last row it scrolls before the text appears.
  f.screen.line_output("Confirma");
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"", "", "lastline!!", "Confirma"}));
  // The blanks of the new row take the current colour, not the 0x1F of the row above, which keeps
  // its own colour as it moves up.
  EXPECT_EQ(f.console.cell(3, 9), (ConsoleCell{U' ', 0x07}));
  EXPECT_EQ(f.console.cell(2, 0).attr, 0x1F);
  EXPECT_EQ(f.screen.cursor_row(), 3);
  EXPECT_EQ(f.screen.cursor_col(), 8);
}

TEST(ScreenConsoleWrite, LineOutputOnlyWhileConsoleOutputIsOn) {
  Fixture f(4, 10);
  // Changed after start() and still obeyed, so the switch is looked up when output is made.
  f.settings.screen.console_output = false;
  f.screen.line_output("hidden");
  EXPECT_EQ(f.model(), (std::vector<std::string>{"", "", "", ""}));
}

TEST(ScreenConsoleWrite, BellSoundsAfterTheTextIsShown) {
  Fixture f(4, 10);
  f.screen.console_write("ab\acd");
  ASSERT_EQ(f.console.tones().size(), 1u);
  EXPECT_EQ(f.console.tones()[0].frequency_hz, 700);
  EXPECT_EQ(f.console.tones()[0].duration_ms, 164);
  EXPECT_EQ(f.console.row_text(0), "abcd");
  // "ab" went out before the tone, "cd" after it.
  ASSERT_EQ(f.console.writes().size(), 2u);
  EXPECT_EQ(f.console.writes()[0].rect, (ConsoleRect{0, 0, 1, 0}));
  EXPECT_EQ(f.clock.now_ms(), 164);
}

TEST(ScreenConsoleWrite, PendingTextIsSentEvery512Bytes) {
  Fixture f(2, 1000);
  f.screen.console_write(std::string(600, 'x'));
  ASSERT_EQ(f.console.writes().size(), 2u);
  EXPECT_EQ(f.console.writes()[0].rect, (ConsoleRect{0, 0, 511, 0}));
  // 600 bytes split into 512 and 88. The row is 1000 wide so that no wrap can cause an extra
  // write.
  EXPECT_EQ(f.console.writes()[1].rect, (ConsoleRect{512, 0, 599, 0}));
  EXPECT_EQ(f.screen.cursor_col(), 600);
}

// --- tone -------------------------------------------------------------------------

// A platform whose tone returns at once.
class InstantToneConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  // Only records the call and leaves the clock alone, whereas the base class moves it on by the
  // length of the tone.
  void beep(int frequency_hz, int duration_ms) override {
    started.push_back({frequency_hz, duration_ms});
  }
  std::vector<std::pair<int, int>> started;
};

TEST(ScreenTone, FrequencyAndDurationRules) {
  struct Case {
    const char* name;
    double frequency;
    std::optional<double> ticks;
    int sounded_hz;  // 0: nothing sounded
    // A tick lasts slightly less than 55 ms, and the total is cut to whole milliseconds only after
    // multiplying: 3 ticks give 164, not 3 times 54. Missing, invalid, negative or too short
    // durations count as one tick.
    int ms;          // length of the tone or of the silent pause
  };
  const double nan = std::nan("");
  // clang-format off
  const Case cases[] = {
      {"the run's tone", 420, 10, 420, 549},
      {"no duration is one tick", 420, std::nullopt, 420, 54},
      {"duration not a number is one tick", 420, nan, 420, 54},
      {"duration below one tick", 420, 0.2, 420, 54},
      {"negative duration", 420, -7, 420, 54},
      {"the bell", 700, 3, 700, 164},
      {"frequency clamped", 40000, 1, 32767, 54},
      {"frequency truncated", 440.9, 1, 440, 54},
      {"lowest audible", 37, 1, 37, 54},
      {"below 37 Hz is a silent pause", 36.9, 10, 0, 549},
      {"negative frequency is silent", -5, 2, 0, 109},
      {"frequency not a number does nothing", nan, 10, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.screen.tone(c.frequency, c.ticks);
    if (c.sounded_hz) {
      ASSERT_EQ(f.console.tones().size(), 1u);
      EXPECT_EQ(f.console.tones()[0].frequency_hz, c.sounded_hz);
      EXPECT_EQ(f.console.tones()[0].duration_ms, c.ms);
      // The time passed inside the console's tone, so the screen must not sleep on top of it. A
      // silent pause is the reverse: no tone, and the screen sleeps the whole length itself.
      EXPECT_EQ(f.clock.total_slept_ms(), 0);
    } else {
      EXPECT_TRUE(f.console.tones().empty());
      EXPECT_EQ(f.clock.total_slept_ms(), c.ms);
    }
    EXPECT_EQ(f.clock.now_ms(), c.ms);
  }
}

TEST(ScreenTone, HugeDurationIsClamped) {
  Fixture f;
  // Far beyond what an int can hold. Converting such a double directly is undefined in C++, so the
  // limit has to be applied first.
  f.screen.tone(420, 1e300);
  ASSERT_EQ(f.console.tones().size(), 1u);
  EXPECT_EQ(f.console.tones()[0].duration_ms, 2147483647);
}

TEST(ScreenTone, WaitsWhenThePlatformToneReturnsAtOnce) {
  ScriptedClock clock;
  InstantToneConsole console(clock);
  RunControl control;
  Settings settings;
  Screen screen(console, clock, control, settings.screen);
  ASSERT_EQ(screen.start(), ConsoleOpen::Ok);
  screen.tone(420, 10);
  ASSERT_EQ(console.started.size(), 1u);
  EXPECT_EQ(console.started[0], (std::pair<int, int>{420, 549}));
  // Since the tone returned with the clock still at 0, the screen has to wait out the 549 ms
  // itself.
  EXPECT_EQ(clock.now_ms(), 549);
}

TEST(ScreenTone, SilentPauseEndsWhenAQuitIsPending) {
  Fixture f;
  f.control.request_quit();
  // 20 Hz lies below the audible limit of 37, so this would be a silent pause of 549 ms; the quit
  // requested beforehand ends it before any time passes.
  f.screen.tone(20, 10);
  EXPECT_EQ(f.clock.now_ms(), 0);
}

// --- error output -----------------------------------------------------------------

TEST(ScreenErrorOutput, StandardErrorOnTheConsoleIsAdoptedAndOutputContinuesBelow) {
  // Without reading back, the model cannot be taken from the console, yet it has to reach the same
  // rows as when it can.
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "console read back" : "console not readable");
    Fixture f(5, 30, false);
    f.console.set_readable(readable);
    f.console.set_stderr_is_console(true);
    ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
    f.screen.clear();
    f.screen.place_cursor(2, 0);
    f.screen.write_at_cursor("title");
    f.screen.place_cursor(3, 0);
    f.screen.line_output("Confirma <ENTER>.");
    // Sent piece by piece, so each one must continue where the last left the cursor: "Cancelled
    // at: " and "INKEY (0)" end up on one row.
    for (const char* piece : {"\r\n", "Cancelled at: ", "INKEY (0)", "\r\n", "__WAIT (0)", "\r\n"})
      f.screen.error_output(piece);

    // "Confirma <ENTER>." starts on row 4, because line_output breaks the line first. The three
    // line breaks then scroll three times, which lifts it to row 1 and pushes "title" off the top.
    const std::vector<std::string> after_error = {"", "Confirma <ENTER>.",
                                                  "Cancelled at: INKEY (0)", "__WAIT (0)", ""};
    EXPECT_EQ(f.shown(), after_error);
    EXPECT_EQ(f.model(), after_error);
    EXPECT_EQ(f.screen.cursor_row(), 4);
    EXPECT_EQ(f.screen.cursor_col(), 0);

    // Later output continues below and scrolls the error text along.
    f.screen.line_output("next");
    const std::vector<std::string> after_next = {"Confirma <ENTER>.", "Cancelled at: INKEY (0)",
                                                 "__WAIT (0)", "", "next"};
    EXPECT_EQ(f.model(), after_next);
    EXPECT_EQ(f.shown(), after_next);
  }
}

TEST(ScreenErrorOutput, RedirectedStandardErrorLeavesTheScreen) {
  for (bool readable : {true, false}) {
    Fixture f(5, 30, false);
    f.console.set_readable(readable);
    ASSERT_EQ(f.screen.start(), ConsoleOpen::Ok);
    f.screen.place_cursor(1, 2);
    f.screen.write_at_cursor("prompt");
    f.console.clear_writes();
    f.screen.error_output("\r\nCancelled at: INKEY (0)\r\n");
    EXPECT_EQ(f.console.stderr_bytes(), "\r\nCancelled at: INKEY (0)\r\n");
    EXPECT_EQ(trimmed(f.screen.row_text(1)), "  prompt");
    EXPECT_EQ(f.screen.cursor_row(), 1);
    // Still column 2 plus the 6 letters of "prompt": bytes that go elsewhere must not move the
    // screen's cursor.
    EXPECT_EQ(f.screen.cursor_col(), 8);
    EXPECT_TRUE(f.console.writes().empty());
  }
}

TEST(ScreenErrorOutput, ShowsPendingChangesFirstEvenInsideABatch) {
  Fixture f(5, 30);
  f.console.set_stderr_is_console(true);
  f.screen.open_batch();
  f.screen.put_text(0, 0, 0x07, "box");
  f.screen.place_cursor(2, 0);
  EXPECT_EQ(f.console.row_text(0), "");
  // The error bytes reach the console outside the model, so waiting changes have to be shown
  // first. The batch itself stays open, as the count of 1 confirms.
  f.screen.error_output("E");
  EXPECT_EQ(f.console.row_text(0), "box");
  EXPECT_EQ(f.console.row_text(2), "E");
  EXPECT_EQ(f.screen.cursor_col(), 1);
  EXPECT_EQ(f.screen.batch_count(), 1);
}

TEST(ScreenErrorOutput, ScreenFollowsABufferThatChangedSize) {
  Fixture f(5, 30);
  f.screen.put_text(1, 0, 0x07, "kept");
  // The console grows without telling the screen; the new size is picked up by the next error
  // output, and the existing text survives.
  f.console.set_buffer_size(8, 40);
  f.screen.error_output("x");
  EXPECT_EQ(f.screen.rows(), 8);
  EXPECT_EQ(f.screen.cols(), 40);
  EXPECT_EQ(trimmed(f.screen.row_text(1)), "kept");
}

TEST(ScreenModel, CellAndRowOutsideTheScreenAreRefused) {
  Fixture f(5, 6);
  EXPECT_THROW(f.screen.cell(5, 0), std::out_of_range);
  EXPECT_THROW(f.screen.cell(0, -1), std::out_of_range);
  EXPECT_THROW(f.screen.row_text(-1), std::out_of_range);
  EXPECT_EQ(f.screen.row_text(4), "      ");
  // Half of this rectangle lies beyond the last row and column, yet 4 cells are returned: the
  // result has the size asked for. Only a reversed rectangle is empty.
  EXPECT_EQ(f.screen.save_rect(4, 5, 5, 6).size(), 4u);
  EXPECT_TRUE(f.screen.save_rect(3, 3, 2, 2).empty());
}

TEST(ScreenModel, BatchCountNeverGoesBelowZero) {
  Fixture f(5, 6);
  // If this stray close took the count to -1, the open below would only bring it to 0 and the text
  // would be sent at once.
  f.screen.close_batch();
  EXPECT_EQ(f.screen.batch_count(), 0);
  f.screen.open_batch();
  f.screen.put_text(0, 0, 0x07, "a");
  EXPECT_TRUE(f.console.writes().empty());
  f.screen.close_batch();
  EXPECT_EQ(f.console.row_text(0), "a");
}

}  // namespace
}  // namespace kov
