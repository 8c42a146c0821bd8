/*
 * Checks the test console and the event builders that other tests type with. The keys functions
 * make finished InputEvent values, which are compared field by field with what a console would
 * report. A ScriptedConsole is built on a ScriptedClock. Queued input becomes readable once the
 * clock reaches its time, and beep and idle are what move the clock. Screen writes go into a grid
 * of cells that can be read back, and failures are switched on by hand.
 */
#include "support/scripted_console.h"

#include <gtest/gtest.h>

namespace kov {
namespace {

// Upper and lower case share a virtual key and scan code, so x and X differ only in the character
// and in kShift. Alt keeps the plain character, while Ctrl turns a letter into its control code: C
// is 67, and 67 - 64 = 3. An arrow or function key has character 0.
TEST(ScriptedConsoleKeys, EventsAsTheConsoleReportsThem) {
  struct Case {
    const char* name;
    InputEvent event;
    std::uint16_t vk, scan;
    char32_t ch;
    std::uint32_t control;
  };
  using namespace ctrl_state;
  // clang-format off
  const Case cases[] = {
      {"enter", keys::enter(), 13, 0x1C, 13, 0},
      {"esc", keys::esc(), 27, 0x01, 27, 0},
      {"shift tab", keys::tab(true), 9, 0x0F, 9, kShift},
      {"left", keys::left(), 37, 0x4B, 0, kEnhanced},
      {"F1", keys::f(1), 112, 0x3B, 0, 0},
      {"F10", keys::f(10), 121, 0x44, 0, 0},
      {"F12", keys::f(12), 123, 0x58, 0, 0},
      {"x", keys::ch(U'x'), 'X', 0x2D, U'x', 0},
      {"X", keys::ch(U'X'), 'X', 0x2D, U'X', kShift},
      {"7", keys::ch(U'7'), '7', 0x08, U'7', 0},
      {"0", keys::ch(U'0'), '0', 0x0B, U'0', 0},
      {"?", keys::ch(U'?'), 0xBF, 0x35, U'?', kShift},
      {"é", keys::ch(U'é'), 'E', 0x12, U'é', 0},
      {"alt c", keys::alt('c'), 'C', 0x2E, U'c', kLeftAlt},
      {"alt d", keys::alt('d'), 'D', 0x20, U'd', kLeftAlt},
      {"ctrl c", keys::ctrl('c'), 'C', 0x2E, 3, kLeftCtrl},
      {"ctrl z", keys::ctrl('Z'), 'Z', 0x2C, 26, kLeftCtrl},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key fields mean something only for a Key event, so a wrong kind ends the test here.
    ASSERT_EQ(c.event.kind, InputEvent::Kind::Key);
    EXPECT_TRUE(c.event.key.down);
    EXPECT_EQ(c.event.key.repeat, 1);
    EXPECT_EQ(c.event.key.virtual_key, c.vk);
    EXPECT_EQ(c.event.key.scan_code, c.scan);
    EXPECT_EQ(c.event.key.ch, c.ch);
    EXPECT_EQ(c.event.key.control, c.control);
  }
  EXPECT_FALSE(keys::key_up(U'a').key.down);
  EXPECT_EQ(keys::repeated(keys::enter(), 3).key.repeat, 3);
}

// The builders take the row first and the column second, so mouse_left(4, 10) must give y 4 and x
// 10.
TEST(ScriptedConsoleKeys, MouseEvents) {
  InputEvent press = keys::mouse_left(4, 10);
  ASSERT_EQ(press.kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(press.mouse.y, 4);
  EXPECT_EQ(press.mouse.x, 10);
  EXPECT_EQ(press.mouse.buttons, mouse::kLeftButton);
  EXPECT_EQ(press.mouse.flags, 0u);
  EXPECT_EQ(keys::mouse_left(1, 1, true).mouse.flags, mouse::kDoubleClick);
  EXPECT_EQ(keys::mouse_move(1, 1).mouse.flags, mouse::kMoved);
  InputEvent release = keys::mouse_release(1, 1);
  EXPECT_EQ(release.mouse.buttons, 0u);
  EXPECT_EQ(release.mouse.flags, 0u);
  // The wheel's direction is the sign of the upper 16 bits of buttons, which is also the sign of
  // the whole value once cast: 0xFFFF0000 becomes negative.
  EXPECT_GT(static_cast<std::int32_t>(keys::mouse_wheel(0, 0, true).mouse.buttons), 0);
  EXPECT_LT(static_cast<std::int32_t>(keys::mouse_wheel(0, 0, false).mouse.buttons), 0);
}

// Input is ordered by its due time, not by the order of the calls: b is queued first for 500, yet
// a, due at once, is read before it. Events with the same time keep their queue order, so b comes
// before c.
TEST(ScriptedConsole, InputArrivesWithTheClockInTheOrderTyped) {
  ScriptedClock clock;
  ScriptedConsole console(clock);
  console.type_at(500, {keys::ch(U'b')});
  console.type({keys::ch(U'a')});
  console.type_at(500, {keys::ch(U'c')});

  InputEvent got[8];
  int count = -1;
  ASSERT_TRUE(console.input_count(count));
  EXPECT_EQ(count, 1);
  ASSERT_EQ(console.read_input(got, 8), 1);
  EXPECT_EQ(got[0].key.ch, U'a');
  EXPECT_EQ(console.read_input(got, 8), 0);

  console.beep(420, 549);  // typing during the tone
  ASSERT_EQ(console.tones().size(), 1u);
  EXPECT_EQ(console.tones()[0].at_ms, 0);
  EXPECT_EQ(clock.now_ms(), 549);
  // Room for one event takes only b and leaves c queued for the next read.
  ASSERT_EQ(console.read_input(got, 1), 1);
  EXPECT_EQ(got[0].key.ch, U'b');
  ASSERT_EQ(console.read_input(got, 8), 1);
  EXPECT_EQ(got[0].key.ch, U'c');
  // One input_count and four read_input calls make five, so a read that finds nothing counts as
  // well.
  EXPECT_EQ(console.input_polls(), 5);

  console.idle(20);
  EXPECT_EQ(clock.now_ms(), 569);
}

TEST(ScriptedConsole, BreakFlagIsTakenOnce) {
  ScriptedClock clock;
  ScriptedConsole console(clock);
  EXPECT_FALSE(console.take_break());
  console.raise_break();
  EXPECT_TRUE(console.take_break());
  EXPECT_FALSE(console.take_break());
}

// Rectangles are left, top, right, bottom with both ends included: {2, 1, 4, 2} is three columns
// by two rows, filled row by row from six cells. row_text leaves off the blanks at the end, and
// cell takes the row first.
TEST(ScriptedConsole, CellsWrittenAndReadBack) {
  ScriptedClock clock;
  ScriptedConsole console(clock, 5, 10);
  console.write_cells(
      {2, 1, 4, 2},
      {{U'a', 0x1F}, {U'─', 0x07}, {U'c', 0x70}, {U'd', 0x07}, {U'e', 0x07}, {U'f', 0x07}});
  ASSERT_EQ(console.writes().size(), 1u);
  EXPECT_EQ(console.row_text(1), "  a─c");
  EXPECT_EQ(console.row_text(2), "  def");
  EXPECT_EQ(console.cell(1, 2).attr, 0x1F);

  std::vector<ConsoleCell> back;
  ASSERT_TRUE(console.read_cells({3, 1, 4, 1}, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], (ConsoleCell{U'─', 0x07}));
  console.set_readable(false);
  EXPECT_FALSE(console.read_cells({0, 0, 9, 4}, back));
}

TEST(ScriptedConsole, InfoFailsFromTheGivenCall) {
  ScriptedClock clock;
  ScriptedConsole console(clock, 30, 90);
  console.set_console_cursor(7, 3);
  // Calls are counted from one: the first still succeeds, and the second and all later ones fail.
  console.fail_info_from(2);
  ConsoleInfo info;
  ASSERT_TRUE(console.info(info));
  EXPECT_EQ(info.rows, 30);
  EXPECT_EQ(info.cols, 90);
  EXPECT_EQ(info.window, (ConsoleRect{0, 0, 89, 29}));
  EXPECT_EQ(info.cursor_row, 7);
  EXPECT_EQ(info.cursor_col, 3);
  EXPECT_FALSE(console.info(info));
  EXPECT_FALSE(console.info(info));
}

TEST(ScriptedConsole, StandardErrorOnTheConsoleWrapsAndScrolls) {
  ScriptedClock clock;
  ScriptedConsole console(clock, 3, 5);
  console.set_text(0, 0, U"top");
  console.set_console_cursor(1, 3);
  console.set_stderr_is_console(true);
  const std::string bytes = "ab\r\nxyz12\r\nq";
  console.write_error(bytes.data(), bytes.size());
  EXPECT_EQ(console.stderr_bytes(), bytes);
  // "xyz12" fills the last row, wraps (scrolling "top" away), then CR LF
  // scrolls again.
  EXPECT_EQ(console.row_text(0), "xyz12");
  // A full row wraps at once, without waiting for another character. The CR LF after xyz12
  // therefore starts from the row below it and leaves an empty row in between.
  EXPECT_EQ(console.row_text(1), "");
  EXPECT_EQ(console.row_text(2), "q");
  EXPECT_EQ(console.cursor_row(), 2);
  EXPECT_EQ(console.cursor_col(), 1);
}

// Without set_stderr_is_console the bytes are only recorded, and neither cells nor cursor change.
TEST(ScriptedConsole, StandardErrorElsewhereLeavesTheScreen) {
  ScriptedClock clock;
  ScriptedConsole console(clock, 3, 5);
  console.write_error("abc", 3);
  EXPECT_EQ(console.stderr_bytes(), "abc");
  EXPECT_EQ(console.row_text(0), "");
  EXPECT_EQ(console.cursor_col(), 0);
}

}  // namespace
}  // namespace kov
