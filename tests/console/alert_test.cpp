/*
 * Runs the alert box on a scripted console with a virtual clock and checks what it draws, what it
 * returns and what it leaves behind. A rig wires clock, console, screen, keyboard and box
 * together; events are queued with their times before show() is called, because show() holds the
 * only thread while it waits. During that wait the console's input count calls back into the rig,
 * which records each new screen, and the tests read the record afterwards. Tables of cases cover
 * the geometry, the events and the line prompt for tiny screens. Single tests cover cancelling,
 * writes, display batches, the cursor and suppression.
 */
#include "console/alert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_control.h"
#include "base/settings.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "support/scripted_console.h"

namespace kov {
namespace {

constexpr std::uint8_t kNormal = 79;
// highlighted() finds the chosen button by this attribute alone, so it must stay different from
// kNormal.
constexpr std::uint8_t kHighlight = 31;

// A scripted console that lets the test look at the screen every time the
// keyboard asks for input, that is while the box waits for a key.
class WatchedConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  std::function<void()> on_poll;
  // The hook runs before the count is taken, so it sees the screen as it stood before the next
  // event is read, and a break it raises is already there when the call returns.
  bool input_count(int& count) override {
    if (on_poll) on_poll();
    return ScriptedConsole::input_count(count);
  }
};

// What the operator sees while the box waits.
struct Seen {
  // The same cells from two sides: `model` is what the Screen object holds, `shown` is what has
  // reached the console. They may differ while output is held back, so the tests compare both.
  std::vector<ScreenCell> model;
  std::vector<ConsoleCell> shown;
  int batches = 0;
  bool cursor_visible = true;
  // Console writes since the rig was made, not since the last look. Tests take the difference
  // between two looks.
  std::size_t writes = 0;
};

// Screen, keyboard and alert box on a scripted console of the given size.
struct Rig {
  // The order of these members matters. They are built from top to bottom and each later one takes
  // references to earlier ones: the console needs the clock, the screen needs console, clock,
  // control and settings, and the alert needs screen and keyboard.
  ScriptedClock clock;
  WatchedConsole console;
  Settings settings;
  RunControl control;
  Screen screen;
  Keyboard keyboard;
  Alert alert;
  std::vector<Seen> seen;  // distinct screens while waiting, in order
  // Virtual time at which poll() raises one break. It is emptied when used, so a test gets a
  // single break for each value it sets.
  std::optional<std::int64_t> break_at_ms;

  Rig(int rows, int cols, std::vector<std::string> args = {})
      : console(clock, rows, cols),
        screen(console, clock, control, settings.screen),
        keyboard(console, screen, clock, control, settings.keyboard),
        alert(screen, keyboard, std::move(args)) {
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(screen.start(), ConsoleOpen::Ok);
    // Set only after the start, so input polls made while the screen starts are not recorded and
    // `seen` holds nothing but what later calls show.
    console.on_poll = [this] { poll(); };
  }

  // Called on each input count. It first raises a break that is due, then checks for a box that
  // never ends, and last records the screen if it is new.
  void poll() {
    // Compared with >= because the virtual clock can step past the exact millisecond.
    if (break_at_ms && clock.now_ms() >= *break_at_ms) {
      console.raise_break();
      break_at_ms.reset();
    }
    // A box that nothing ends would wait for ever: give up loudly.
    if (clock.now_ms() > 60000) {
      ADD_FAILURE() << "the box is still waiting after a virtual minute";
      console.raise_break();
    }
    Seen now = look();
    // Only a change from the last entry counts. A key that does nothing adds no entry, while going
    // back to an earlier screen does: Right then Left gives three entries. A change in cursor,
    // writes or console cells alone is not recorded.
    if (seen.empty() || now.model != seen.back().model || now.batches != seen.back().batches)
      seen.push_back(std::move(now));
  }

  // Copies the cells row by row, which is the order at() and the tests count on when they index
  // with row * cols + col.
  Seen look() const {
    Seen s;
    for (int r = 0; r < screen.rows(); ++r)
      for (int c = 0; c < screen.cols(); ++c) {
        s.model.push_back(screen.cell(r, c));
        s.shown.push_back(console.cell(r, c));
      }
    s.batches = screen.batch_count();
    s.cursor_visible = console.cursor_visible();
    s.writes = console.writes().size();
    return s;
  }

  // Each event arrives 100 ms after the one before, so the box is seen
  // waiting between any two of them.
  void type_slowly(const std::vector<InputEvent>& events) {
    // Starts from the present virtual time, so a second call after a finished box again puts its
    // first event 100 ms ahead. At time 0 three events arrive at 100, 200 and 300.
    std::int64_t at = clock.now_ms();
    for (const InputEvent& e : events) console.type_at(at += 100, {e});
  }

  // A background that differs from cell to cell in character, colour and
  // box mark, so that anything the box fails to put back shows.
  void paint_background() {
    for (int r = 0; r < screen.rows(); ++r)
      for (int c = 0; c < screen.cols(); ++c) {
        // Stays within 1 to 254. Row 1, column 2 gives (7 + 6) % 254 + 1 = 14, and the letter
        // below is 'A' + 7 = 'H'.
        auto colour = static_cast<std::uint8_t>((r * 7 + c * 3) % 254 + 1);
        auto ch = static_cast<std::uint8_t>('A' + (r * 5 + c) % 26);
        if ((r + c) % 9 == 0)
          screen.put_box_char(r, c, colour, 0xCD);
        else
          screen.put_text(r, c, colour, std::string(1, static_cast<char>(ch)));
      }
    // Sends the background now, so that the console agrees with the model in the first look and a
    // write count taken afterwards does not include it.
    screen.flush();
  }

  int cols() const { return screen.cols(); }
};

const ScreenCell& at(const Rig& rig, const Seen& s, int row, int col) {
  return s.model[static_cast<std::size_t>(row * rig.cols() + col)];
}

// Which button is highlighted on the given row (1-based), 0 for none.
int highlighted(const Rig& rig, const Seen& s, int row, const std::vector<int>& starts) {
  // Looks only at the first cell of each button, the blank before its text. The first match wins,
  // so a second highlighted button would go unnoticed here; the geometry test compares whole
  // buttons.
  for (std::size_t k = 0; k < starts.size(); ++k)
    if (at(rig, s, row, starts[k]).attr == kHighlight) return static_cast<int>(k) + 1;
  return 0;
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Text without blanks, so it can be broken only where the width forces it. The alphabet starts
// again after 26: letters(30, 'A') ends in "ABCD".
std::string letters(int n, char first = 'a') {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(first + i % 26);
  return out;
}

// The semicolon ends a line. The first line is 39 columns wide and the second 13, and most
// positions in the tests below follow from the 39.
const std::string kOpenError = "Error DBFNTX/1001  Open error: s_ss.dbf;(DOS Error 2)";
// The three first letters differ, so a typed letter names exactly one option.
const std::vector<std::string> kQRD = {"Quit", "Retry", "Default"};

// --- geometry -----------------------------------------------------------------

struct Placed {
  // Zero-based screen position of the first character of the text.
  int row, col;
  std::string text;
};

struct GeometryCase {
  const char* name;
  int rows, cols;
  std::string message;
  std::vector<std::string> options;
  // Zero-based and inclusive: the frame itself lies on these rows and columns, so the box is right
  // - left + 1 columns wide.
  int top, left, bottom, right;
  std::vector<Placed> lines;
  // Column of the blank before each button's text, not of the text. The highlight starts there
  // too.
  std::vector<int> button_starts;
};

// Pads the number to two digits, so each line from "L01" to "L30" is three columns wide and they
// are all centred at the same column.
std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back((i < 10 ? "L0" : "L") + std::to_string(i));
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

std::vector<GeometryCase> geometry_cases() {
  std::vector<GeometryCase> cases;
  // Width 60 - 18 + 1 = 43, the 39 columns of the longer line plus 4. Height 6: two frame rows,
  // two lines, a blank row and the buttons.
  cases.push_back({"open_error",
                   25,
                   80,
                   kOpenError,
                   kQRD,
                   9,
                   18,
                   14,
                   60,
                   {{10, 20, "Error DBFNTX/1001  Open error: s_ss.dbf"}, {11, 33, "(DOS Error 2)"}},
                   {26, 34, 43}});
  // A lone line gets up to 4 extra columns: 51 becomes 55, and with 4 for frame and margin the box
  // is 59 wide, columns 10 to 68.
  cases.push_back({"line_of_51_widened_to_55",
                   25,
                   80,
                   "Error BASE/1003  Variable does not exist: SS_DPCNES",
                   {"Quit", "Retry"},
                   10,
                   10,
                   14,
                   68,
                   {{11, 14, "Error BASE/1003  Variable does not exist: SS_DPCNES"}},
                   {32, 40}});
  // The widening stops at 57, so 55 gains only 2. The box is 61 wide, columns 9 to 69.
  cases.push_back({"line_of_55_widened_only_to_57",
                   25,
                   80,
                   letters(55),
                   {"Quit"},
                   10,
                   9,
                   14,
                   69,
                   {{11, 12, letters(55)}},
                   {36}});
  cases.push_back(
      {"short_line_widened_by_4", 25, 80, "Hi", {"Ok"}, 10, 35, 14, 44, {{11, 39, "Hi"}}, {38}});
  // No text to set the width, so the buttons do: " Quit " takes 6 columns and the box is 6 wider,
  // 12 in all. The empty line still takes its row, which makes the height 5.
  cases.push_back(
      {"empty_message_is_one_empty_line", 25, 80, "", {"Quit"}, 10, 34, 14, 45, {}, {37}});
  // No blank lies within the first 57 columns, so the line runs on to the blank after 60 letters.
  // The box follows it: 60 + 4 = 64 columns, 8 to 71.
  cases.push_back({"late_blank_after_60_letters",
                   25,
                   80,
                   letters(60) + " " + letters(30, 'A'),
                   {"Quit"},
                   9,
                   8,
                   14,
                   71,
                   {{10, 10, letters(60)}, {11, 25, letters(30, 'A')}},
                   {37}});
  // The first blank past the preferred width is the one that counts.
  cases.push_back({"first_late_blank_counts",
                   25,
                   80,
                   letters(60) + " " + letters(5, 'A') + " " + letters(20),
                   {"Quit"},
                   9,
                   8,
                   14,
                   71,
                   {{10, 10, letters(60)}, {11, 27, letters(5, 'A') + " " + letters(20)}},
                   {37}});
  // A blank right after 57 characters still lies within the preferred width.
  cases.push_back({"blank_at_the_preferred_width_is_early",
                   25,
                   80,
                   letters(57) + " " + letters(11, 'A'),
                   {"Quit"},
                   9,
                   9,
                   14,
                   69,
                   {{10, 11, letters(57)}, {11, 34, letters(11, 'A')}},
                   {36}});
  // Same box as for a single line of 4 columns: 4 + 4 for the widening + 4 = 12 wide and 5 rows
  // high. A counted empty line would make it 6 rows high.
  cases.push_back({"trailing_line_end_adds_no_line",
                   25,
                   80,
                   "Oops;",
                   {"Quit"},
                   10,
                   34,
                   14,
                   45,
                   {{11, 38, "Oops"}},
                   {37}});
  // With no blank to break at, the line is cut at 76, the screen's 80 columns less 4. The other 24
  // letters are centred from column (80 - 24) / 2 = 28.
  cases.push_back({"hundred_without_blanks_breaks_at_76",
                   25,
                   80,
                   letters(100),
                   {"Quit"},
                   9,
                   0,
                   14,
                   79,
                   {{10, 2, letters(76)}, {11, 28, letters(100).substr(76)}},
                   {37}});
  // 11 words make 54 columns; the second line keeps the final blank (45
  // columns), which moves its centre half a column.
  cases.push_back({"twenty_words_break_after_the_eleventh",
                   25,
                   80,
                   repeat("abcd ", 20),
                   {"Quit"},
                   9,
                   11,
                   14,
                   68,
                   {{10, 13, repeat("abcd ", 10) + "abcd"}, {11, 18, repeat("abcd ", 8) + "abcd"}},
                   {37}});
  {
    GeometryCase c{"thirty_lines_on_25_rows",
                   25,
                   80,
                   join(numbered_lines(30), ";"),
                   kQRD,
                   0,
                   24,
                   24,
                   55,
                   {},
                   {27, 35, 44}};
    // Lines 1 to 22 on rows 1 to 22; row 23 holds the buttons.
    for (int i = 0; i < 22; ++i) c.lines.push_back({1 + i, 39, numbered_lines(30)[i]});
    cases.push_back(c);
  }
  cases.push_back({"line_feed_ends_a_line_like_semicolon",
                   25,
                   80,
                   "one\ntwo;three",
                   {"Quit"},
                   9,
                   34,
                   15,
                   45,
                   {{10, 39, "one"}, {11, 39, "two"}, {12, 38, "three"}},
                   {37}});
  // The empty line has no entry in `lines`, since there is no text to place. Its row 11 is checked
  // as blanks by the fill of the box, and "bottom" has to be on row 12.
  cases.push_back({"empty_line_in_the_middle",
                   25,
                   80,
                   "top;;bottom",
                   {"Quit"},
                   9,
                   34,
                   15,
                   45,
                   {{10, 39, "top"}, {12, 37, "bottom"}},
                   {37}});
  // 40 columns: widest line 36, preferred 27; the first line breaks at the
  // last blank within 27 columns.
  cases.push_back(
      {"open_error_on_40_by_10",
       10,
       40,
       kOpenError,
       kQRD,
       1,
       4,
       7,
       35,
       {{2, 9, "Error DBFNTX/1001  Open"}, {3, 13, "error: s_ss.dbf"}, {4, 14, "(DOS Error 2)"}},
       {7, 15, 24}});
  // Buttons wider than the widest line are cut at the inside of the frame.
  cases.push_back({"buttons_wider_than_the_screen",
                   25,
                   80,
                   "x",
                   {"First option", "Second option", "Third option", "Fourth option",
                    "Fifth option", "Sixth option"},
                   10,
                   0,
                   14,
                   79,
                   {{11, 40, "x"}},
                   {3, 19, 36, 52, 69, 85}});
  // The smallest screen that takes a box: 5 by 5.
  cases.push_back({"five_by_five", 5, 5, "ab", {"Q"}, 0, 0, 4, 4, {{1, 2, "a"}, {2, 2, "b"}}, {3}});
  // In the last case one column is left for text, so "ab" becomes two lines. The button starts at
  // column 3, next to the frame, and only its leading blank shows, highlighted.
  return cases;
}

class AlertGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Builds the expected screen from the background and the case's numbers, then compares it with the
// first screen recorded during the wait. Cells outside the box keep their background value in the
// expectation, which is how stray drawing is caught.
TEST_P(AlertGeometry, DrawsTheBoxCellForCellAndTouchesNothingElse) {
  const GeometryCase& g = GetParam();
  Rig rig(g.rows, g.cols);
  rig.paint_background();
  const Seen before = rig.look();
  rig.type_slowly({keys::esc()});
  ASSERT_EQ(rig.alert.show(g.message, g.options), 0);
  ASSERT_FALSE(rig.seen.empty());
  // The first recorded screen is the box as drawn, because the Esc that ends it comes 100 ms
  // later.
  const Seen& s = rig.seen.front();

  // The box as it should be: frame, blanks, lines and buttons.
  auto expected = before.model;
  // Replaces the whole cell, box mark included. A mark the background had under the box must be
  // gone while the box stands there.
  auto put = [&](int r, int c, std::uint8_t attr, std::uint8_t ch, std::uint8_t mark) {
    expected[static_cast<std::size_t>(r * g.cols + c)] = ScreenCell{ch, attr, mark};
  };
  for (int r = g.top; r <= g.bottom; ++r)
    for (int c = g.left; c <= g.right; ++c) {
      // A corner lies on two edges at once, so the corners are tested before the plain edges
      // below.
      const bool top = r == g.top, bottom = r == g.bottom, left = c == g.left, right = c == g.right;
      std::uint8_t ch = ' ';
      if (top && left)
        ch = 0xDA;
      else if (top && right)
        ch = 0xBF;
      else if (bottom && left)
        ch = 0xC0;
      else if (bottom && right)
        ch = 0xD9;
      else if (top || bottom)
        ch = 0xC4;
      else if (left || right)
        ch = 0xB3;
      const bool frame = top || bottom || left || right;
      put(r, c, kNormal, ch, frame ? cell_mark::kBox : 0);
    }
  for (const Placed& line : g.lines)
    for (std::size_t i = 0; i < line.text.size(); ++i)
      put(line.row, line.col + static_cast<int>(i), kNormal,
          static_cast<std::uint8_t>(line.text[i]), 0);
  for (std::size_t k = 0; k < g.options.size(); ++k) {
    const std::string text = " " + g.options[k] + " ";
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int col = g.button_starts[k] + static_cast<int>(i);
      // A button is cut before the right frame column. " Fifth option " starting at 69 shows up to
      // column 78, and a button starting at 85 shows nothing.
      if (col >= g.right) break;
      put(g.bottom - 1, col, k == 0 ? kHighlight : kNormal, static_cast<std::uint8_t>(text[i]), 0);
    }
  }

  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const ScreenCell& want = expected[static_cast<std::size_t>(r * g.cols + c)];
      const ScreenCell& got = at(rig, s, r, c);
      ASSERT_EQ(got.ch, want.ch) << "row " << r << " col " << c;
      ASSERT_EQ(got.attr, want.attr) << "row " << r << " col " << c;
      // Only the kBox bit is compared; other mark bits may differ without failing the test.
      ASSERT_EQ(got.mark & cell_mark::kBox, want.mark & cell_mark::kBox)
          << "row " << r << " col " << c;
      // What the model holds is on the console while the box waits.
      const ConsoleCell& shown = s.shown[static_cast<std::size_t>(r * g.cols + c)];
      ASSERT_EQ(shown.attr, want.attr) << "row " << r << " col " << c;
      // The model holds code page 437 bytes and the console Unicode, so 0xDA in the model has to
      // be '┌' on the console.
      ASSERT_EQ(shown.ch, cp437_to_unicode(static_cast<std::uint8_t>(want.ch)))
          << "row " << r << " col " << c;
    }

  // Everything the box covered is back.
  const Seen after = rig.look();
  EXPECT_EQ(after.model, before.model);
  EXPECT_EQ(after.shown, before.shown);
}

// The case name becomes part of the test name. Google Test takes only letters, digits and
// underscores there, and each name may occur once in the table.
INSTANTIATE_TEST_SUITE_P(Cases, AlertGeometry, ::testing::ValuesIn(geometry_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The report's open error as the operator sees it on a blank 80 by 25 console.
TEST(AlertBox, OpenErrorAsShownOnTheConsole) {
  Rig rig(25, 80);
  rig.screen.clear();
  rig.type_slowly({keys::enter()});
  ASSERT_EQ(rig.alert.show(kOpenError, kQRD), 1);
  ASSERT_FALSE(rig.seen.empty());

  const Seen& s = rig.seen.front();
  // Trailing blanks are dropped, so a row without text compares equal to the empty string.
  auto row_text = [&](int row) {
    std::u32string out;
    for (int c = 0; c < 80; ++c) out += s.shown[static_cast<std::size_t>(row * 80 + c)].ch;
    while (!out.empty() && out.back() == U' ') out.pop_back();
    return out;
  };
  const std::u32string pad(18, U' ');
  EXPECT_EQ(row_text(8), U"");
  EXPECT_EQ(row_text(9), pad + U"┌" + std::u32string(41, U'─') + U"┐");
  EXPECT_EQ(row_text(10), pad + U"│ Error DBFNTX/1001  Open error: s_ss.dbf │");
  EXPECT_EQ(row_text(11), pad + U"│" + std::u32string(14, U' ') + U"(DOS Error 2)" +
                              std::u32string(14, U' ') + U"│");
  EXPECT_EQ(row_text(12), pad + U"│" + std::u32string(41, U' ') + U"│");
  // 7 + 26 + 8 makes the 41 columns inside the frame. Four blanks stand between two names: one
  // from each button and a gap of two.
  EXPECT_EQ(row_text(13), pad + U"│" + std::u32string(7, U' ') + U" Quit    Retry    Default " +
                              std::u32string(8, U' ') + U"│");
  EXPECT_EQ(row_text(14), pad + U"└" + std::u32string(41, U'─') + U"┘");
  EXPECT_EQ(row_text(15), U"");
  // The highlight covers columns 26 to 31, blanks around "Quit" included. The rest of the box row
  // has the normal colour, and outside columns 18 to 60 the cleared screen's 0x07 remains.
  for (int c = 0; c < 80; ++c) {
    const std::uint8_t attr = s.shown[static_cast<std::size_t>(13 * 80 + c)].attr;
    if (c >= 26 && c <= 31)
      EXPECT_EQ(attr, kHighlight) << c;
    else if (c >= 18 && c <= 60)
      EXPECT_EQ(attr, kNormal) << c;
    else
      EXPECT_EQ(attr, 0x07) << c;
  }
  // Checks both side edges from either side: the colour must change between columns 17 and 18 and
  // between 60 and 61 on each row of the box.
  for (int r = 9; r <= 14; ++r) {
    EXPECT_EQ(s.shown[static_cast<std::size_t>(r * 80 + 17)].attr, 0x07);
    EXPECT_EQ(s.shown[static_cast<std::size_t>(r * 80 + 18)].attr, kNormal);
    EXPECT_EQ(s.shown[static_cast<std::size_t>(r * 80 + 60)].attr, kNormal);
    EXPECT_EQ(s.shown[static_cast<std::size_t>(r * 80 + 61)].attr, 0x07);
  }
  // The cursor is hidden while the box waits.
  EXPECT_FALSE(s.cursor_visible);
  EXPECT_EQ(s.batches, 0);
}

// --- events -------------------------------------------------------------------

struct EventCase {
  const char* name;
  std::vector<InputEvent> keys;
  int result;
  // Holds one entry for each recorded screen, so keys without effect leave no trace. It starts
  // with 1, and the event that ends the box adds nothing.
  std::vector<int> highlights;  // the highlighted button each time the box waits
};

// Buttons of the open error box on row 13: " Quit " 26-31, " Retry " 34-40,
// " Default " 43-51.
std::vector<EventCase> event_cases() {
  // With three buttons, Right three times gives 1, 2, 3 and then 1 again. A click counts on the
  // text only: Retry is drawn on columns 34 to 40, column 35 chooses it, and the blanks at 34 and
  // 40 do nothing. Cases for ignored events end with Enter, so the result 1 shows that the
  // highlight did not move and the box was still open.
  return {
      {"enter_chooses_the_first", {keys::enter()}, 1, {1}},
      {"space_chooses_the_highlighted", {keys::right(), keys::ch(' ')}, 2, {1, 2}},
      {"esc_gives_0", {keys::right(), keys::esc()}, 0, {1, 2}},
      {"tab_moves_right", {keys::tab(), keys::tab(), keys::enter()}, 3, {1, 2, 3}},
      {"right_wraps_to_the_first",
       {keys::right(), keys::right(), keys::right(), keys::enter()},
       1,
       {1, 2, 3, 1}},
      {"left_wraps_to_the_last", {keys::left(), keys::enter()}, 3, {1, 3}},
      {"shift_tab_moves_left", {keys::tab(true), keys::tab(true), keys::enter()}, 2, {1, 3, 2}},
      {"left_after_right", {keys::right(), keys::left(), keys::enter()}, 1, {1, 2, 1}},
      {"q_chooses_quit_while_retry_is_highlighted", {keys::right(), keys::ch('q')}, 1, {1, 2}},
      {"upper_case_letter", {keys::ch('R')}, 2, {1}},
      {"lower_case_letter", {keys::ch('d')}, 3, {1}},
      {"letter_without_option_does_nothing", {keys::ch('x'), keys::ch('1'), keys::enter()}, 1, {1}},
      {"accented_letter_does_nothing", {keys::ch(U'é'), keys::enter()}, 1, {1}},
      {"function_keys_and_ctrl_do_nothing",
       {keys::f(1), keys::f(2), keys::ctrl('q'), keys::enter()},
       1,
       {1}},
      {"click_on_retry_text", {keys::mouse_left(13, 35)}, 2, {1}},
      {"click_on_last_char_of_default", {keys::mouse_left(13, 50)}, 3, {1}},
      {"click_on_quit_while_default_highlighted",
       {keys::left(), keys::mouse_left(13, 27)},
       1,
       {1, 3}},
      {"click_on_blank_before_text",
       {keys::mouse_left(13, 34), keys::mouse_release(13, 34), keys::enter()},
       1,
       {1}},
      {"click_on_blank_after_text", {keys::mouse_left(13, 40), keys::enter()}, 1, {1}},
      {"click_between_buttons", {keys::mouse_left(13, 33), keys::enter()}, 1, {1}},
      {"click_on_the_row_above", {keys::mouse_left(12, 35), keys::enter()}, 1, {1}},
      {"click_on_the_message", {keys::mouse_left(10, 30), keys::enter()}, 1, {1}},
      {"move_over_a_button_does_nothing", {keys::mouse_move(13, 35), keys::enter()}, 1, {1}},
      {"double_click_does_nothing", {keys::mouse_left(13, 35, true), keys::enter()}, 1, {1}},
  };
}

class AlertEvents : public ::testing::TestWithParam<EventCase> {};

// Besides the choice, this checks that the box leaves cells, cursor place and cursor shape as they
// were and does not ask the run to quit.
TEST_P(AlertEvents, ChoosesAndRestores) {
  const EventCase& e = GetParam();
  Rig rig(25, 80);
  rig.paint_background();
  rig.screen.place_cursor(3, 5);
  // A shape set on purpose before the box, so that a box which merely put back a standard cursor
  // could be told apart.
  rig.screen.set_cursor_shape(cursor_shape::kInsert);
  const Seen before = rig.look();
  rig.type_slowly(e.keys);
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), e.result);

  std::vector<int> highlights;
  for (const Seen& s : rig.seen) highlights.push_back(highlighted(rig, s, 13, {26, 34, 43}));
  EXPECT_EQ(highlights, e.highlights);
  for (const Seen& s : rig.seen) {
    EXPECT_EQ(s.batches, 0);
    EXPECT_FALSE(s.cursor_visible);
  }
  const Seen after = rig.look();
  EXPECT_EQ(after.model, before.model);
  EXPECT_EQ(after.shown, before.shown);
  EXPECT_EQ(rig.screen.cursor_row(), 3);
  EXPECT_EQ(rig.screen.cursor_col(), 5);
  EXPECT_EQ(rig.screen.cursor_shape(), cursor_shape::kInsert);
  EXPECT_FALSE(rig.control.quit_pending());
}

INSTANTIATE_TEST_SUITE_P(Keys, AlertEvents, ::testing::ValuesIn(event_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Buttons cut at the frame can be clicked only where their text shows.
TEST(AlertBox, ClicksOnButtonsCutAtTheFrame) {
  const std::vector<std::string> six = {"First option",  "Second option", "Third option",
                                        "Fourth option", "Fifth option",  "Sixth option"};
  struct Case {
    int col;
    int result;
  };
  // " Fifth option " starts at 69 and is cut after column 78; the sixth
  // button would start at 85.
  for (const Case& c : {Case{78, 5}, Case{79, 1}, Case{86, 1}}) {
    SCOPED_TRACE(c.col);
    Rig rig(25, 80);
    rig.type_slowly({keys::mouse_left(13, c.col), keys::enter()});
    EXPECT_EQ(rig.alert.show("x", six), c.result);
  }
}

// Without options there is nothing to highlight or choose: the box shows
// the message, moves nowhere and gives 0.
TEST(AlertBox, NoOptionsGiveABoxWithoutButtons) {
  Rig rig(25, 80);
  rig.paint_background();
  const Seen before = rig.look();
  rig.type_slowly({keys::right(), keys::left(), keys::tab(true), keys::enter()});
  EXPECT_EQ(rig.alert.show("Nothing to choose", {}), 0);
  ASSERT_EQ(rig.seen.size(), 1u);
  // Row 13 is where a box with a one-line or two-line message has its buttons on 25 rows. No cell
  // in the checked columns may carry the highlight.
  for (int c = 30; c < 50; ++c) EXPECT_EQ(at(rig, rig.seen[0], 13, c).attr, kNormal) << c;
  EXPECT_EQ(rig.look().model, before.model);
}

TEST(AlertBox, KeysTypedBeforeTheBoxAreTakenInOrder) {
  Rig rig(25, 80);
  // All five events are waiting at once. Two Rights reach the third option, 'x' is ignored and
  // Enter chooses; a box that read ahead would also swallow the 'q'.
  rig.console.type({keys::right(), keys::right(), keys::ch('x'), keys::enter(), keys::ch('q')});
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 3);
  // The key after the choice stays for whoever reads next.
  EXPECT_EQ(rig.keyboard.read_key(false, 0, accept::kAll), 'q');
}

TEST(AlertBox, EachShowingStartsOnTheFirstOption) {
  Rig rig(25, 80);
  rig.type_slowly({keys::right(), keys::esc()});
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 0);
  // The first showing ended with Retry highlighted. Enter alone must now give 1, so nothing of
  // that highlight may carry over.
  rig.type_slowly({keys::enter()});
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 1);
}

TEST(AlertBox, CancelWhileWaitingChoosesTheHighlightedOption) {
  Rig rig(25, 80);
  rig.paint_background();
  const Seen before = rig.look();
  rig.type_slowly({keys::right()});
  // Right arrives at 100 ms and the break at 300, so the second option is already highlighted when
  // the box is cancelled.
  rig.break_at_ms = 300;
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 2);
  EXPECT_TRUE(rig.control.quit_pending());
  EXPECT_NE(rig.console.stderr_bytes().find("Cancelled at: "), std::string::npos);
  // The cancel trace makes the screen adopt the console's contents again, so
  // the console is what must be as before.
  EXPECT_EQ(rig.look().shown, before.shown);
}

TEST(AlertBox, AltCCancelsLikeABreak) {
  Rig rig(25, 80);
  rig.type_slowly({keys::tab(), keys::tab(), keys::alt('c')});
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 3);
  EXPECT_TRUE(rig.control.quit_pending());
}

TEST(AlertBox, DrawingAndEachHighlightChangeReachTheConsoleInOneWrite) {
  Rig rig(25, 80);
  rig.paint_background();
  // Taken after the background has been flushed, so the differences below count the box's writes
  // alone: one for drawing, two for the moves and one for closing.
  const std::size_t writes_before = rig.console.writes().size();
  rig.type_slowly({keys::right(), keys::right(), keys::enter()});
  EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 3);
  ASSERT_EQ(rig.seen.size(), 3u);
  EXPECT_EQ(rig.seen[0].writes, writes_before + 1);
  EXPECT_EQ(rig.seen[1].writes, writes_before + 2);
  EXPECT_EQ(rig.seen[2].writes, writes_before + 3);
  // The closing is one write as well.
  EXPECT_EQ(rig.console.writes().size(), writes_before + 4);
}

// The caller's display batches: closed while the box waits so it shows, the
// same number open again afterwards.
TEST(AlertBox, DisplayBatchesOfTheCallerAreClosedAndReopened) {
  for (int caller : {0, 1, 3}) {
    SCOPED_TRACE(caller);
    Rig rig(25, 80);
    rig.paint_background();
    rig.screen.place_cursor(30, 90);  // off the screen: hidden, kept as it is
    const Seen before = rig.look();
    // Opened after the first look and before show(), so the box has to deal with one or three open
    // batches of its caller.
    for (int i = 0; i < caller; ++i) rig.screen.open_batch();
    rig.type_slowly({keys::right(), keys::enter()});
    EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 2);
    ASSERT_EQ(rig.seen.size(), 2u);
    for (const Seen& s : rig.seen) {
      EXPECT_EQ(s.batches, 0);
      // The top left corner is on the console itself, which shows that the output was not held
      // back by the caller's batches.
      EXPECT_EQ(s.shown[static_cast<std::size_t>(9 * 80 + 18)].ch, U'┌');
    }
    EXPECT_EQ(rig.screen.batch_count(), caller);
    // The batches are open again here, yet the console already has its old contents: the box must
    // be taken off the console before they are reopened.
    EXPECT_EQ(rig.look().shown, before.shown);
    EXPECT_EQ(rig.look().model, before.model);
    EXPECT_EQ(rig.screen.cursor_row(), 30);
    EXPECT_EQ(rig.screen.cursor_col(), 90);
  }
}

TEST(AlertBox, CursorShapeAndPositionComeBack) {
  struct Case {
    int shape;
    bool visible;
    int size;  // as the console shows it
  };
  // The hidden cursor also reports size 13, so size alone does not tell it from the normal one.
  // Visibility is checked as well.
  for (const Case& c :
       {Case{cursor_shape::kHidden, false, 13}, Case{cursor_shape::kNormal, true, 13},
        Case{cursor_shape::kSpecial2, true, 66}}) {
    const int shape = c.shape;
    const bool visible = c.visible;
    const int size = c.size;
    SCOPED_TRACE(shape);
    Rig rig(25, 80);
    rig.screen.place_cursor(12, 40);  // under the box
    rig.screen.set_cursor_shape(shape);
    rig.type_slowly({keys::enter()});
    EXPECT_EQ(rig.alert.show(kOpenError, kQRD), 1);
    EXPECT_EQ(rig.screen.cursor_shape(), shape);
    EXPECT_EQ(rig.screen.cursor_row(), 12);
    EXPECT_EQ(rig.screen.cursor_col(), 40);
    EXPECT_EQ(rig.console.cursor_visible(), visible);
    EXPECT_EQ(rig.console.cursor_size(), size);
    // The console's cursor place is compared only for a visible cursor. For a hidden one the
    // screen's own row and column, checked above, have to be right.
    if (visible) {
      EXPECT_EQ(rig.console.cursor_row(), 12);
      EXPECT_EQ(rig.console.cursor_col(), 40);
    }
  }
}

// --- line mode ----------------------------------------------------------------

struct LineModeCase {
  const char* name;
  int rows, cols;
  std::string message;
  std::vector<InputEvent> keys;
  // When set, a break is due at time 0, so the first poll raises it before a key has arrived.
  bool cancel;
  int result;
  std::vector<std::string> rows_after;  // console rows from row 0
};

std::vector<LineModeCase> line_mode_cases() {
  // The last line of the open error followed by the options. It ends in a blank, after which the
  // typed letter is echoed; cases without an echo expect the row without that blank.
  const std::string prompt = "(DOS Error 2) (Quit, Retry, Default) ";
  // The screens here have 4 rows or 4 columns, one fewer than the smallest that takes a box.
  // Enter, arrows and clicks choose nothing and only a first letter or Esc ends the prompt. On
  // four columns "ab (Quit, Retry, Default) q" simply runs on from row to row, four characters
  // each.
  return {
      {"letter_is_echoed_and_chosen",
       4,
       80,
       kOpenError,
       {keys::enter(), keys::ch('r')},
       false,
       2,
       {"Error DBFNTX/1001  Open error: s_ss.dbf", prompt + "r"}},
      {"upper_case_letter_echoed_as_typed",
       4,
       80,
       kOpenError,
       {keys::ch('x'), keys::ch('D')},
       false,
       3,
       {"Error DBFNTX/1001  Open error: s_ss.dbf", prompt + "D"}},
      {"esc_gives_0_without_echo",
       4,
       80,
       kOpenError,
       {keys::right(), keys::esc()},
       false,
       0,
       {"Error DBFNTX/1001  Open error: s_ss.dbf", prompt.substr(0, prompt.size() - 1)}},
      {"cancel_gives_1",
       4,
       80,
       kOpenError,
       {},
       true,
       1,
       {"Error DBFNTX/1001  Open error: s_ss.dbf", prompt.substr(0, prompt.size() - 1)}},
      {"click_is_ignored",
       4,
       80,
       "Oops",
       {keys::mouse_left(0, 8), keys::ch('q')},
       false,
       1,
       {"Oops (Quit, Retry, Default) q"}},
      {"message_ending_in_a_line_end",
       4,
       80,
       "Oops;",
       {keys::ch('q')},
       false,
       1,
       {"Oops", " (Quit, Retry, Default) q"}},
      {"four_columns",
       25,
       4,
       "ab",
       {keys::ch('q')},
       false,
       1,
       {"ab (", "Quit", ", Re", "try,", " Def", "ault", ") q"}},
  };
}

class AlertLineMode : public ::testing::TestWithParam<LineModeCase> {};

TEST_P(AlertLineMode, WritesThePromptAndTakesALetter) {
  const LineModeCase& l = GetParam();
  Rig rig(l.rows, l.cols);
  rig.screen.clear();
  // The prompt is written from the cursor on, so the start is fixed at the top left and rows_after
  // can count from row 0.
  rig.screen.place_cursor(0, 0);
  rig.type_slowly(l.keys);
  if (l.cancel) rig.break_at_ms = 0;
  EXPECT_EQ(rig.alert.show(l.message, kQRD), l.result);
  for (std::size_t r = 0; r < l.rows_after.size(); ++r)
    EXPECT_EQ(rig.console.row_text(static_cast<int>(r)), l.rows_after[r]) << "row " << r;
  // A cleared cell has 0x07 and the text is written in it too, so another attribute would mean
  // that box colours were used.
  for (int r = 0; r < rig.screen.rows(); ++r)
    for (int c = 0; c < rig.screen.cols(); ++c)
      ASSERT_EQ(rig.screen.cell(r, c).attr, 0x07) << "no box is drawn";
  EXPECT_EQ(rig.control.quit_pending(), l.cancel);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlertLineMode, ::testing::ValuesIn(line_mode_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// --- suppression --------------------------------------------------------------

TEST(AlertSuppression, OnlyADoubleSlashNoalertArgumentSuppresses) {
  struct Case {
    std::vector<std::string> args;
    bool suppressed;
  };
  // clang-format off
  const Case cases[] = {
      {{"//NOALERT"}, true},     {{"//noalert"}, true},       {{"//NoAlertNow"}, true},
      {{"x", "//noalert"}, true}, {{}, false},                {{"/NOALERT"}, false},
      {{"NOALERT"}, false},       {{"//NOALER"}, false},       {{"// NOALERT"}, false},
      {{"--noalert"}, false},     {{"///NOALERT"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
    Rig rig(25, 80, c.args);
    rig.paint_background();
    const Seen before = rig.look();
    rig.console.type({keys::enter()});
    // Suppressed boxes are shown twice to see that suppression lasts. Otherwise the loop stops
    // after one, since the single queued Enter is used up and a second box would have nothing to
    // end it.
    for (int showing = 0; showing < 2; ++showing) {
      const std::optional<int> result = rig.alert.show(kOpenError, kQRD);
      if (c.suppressed) {
        EXPECT_FALSE(result.has_value());
      } else {
        EXPECT_EQ(result, std::optional<int>(1));
        break;
      }
    }
    if (c.suppressed) {
      // Nothing drawn, nothing read.
      EXPECT_TRUE(rig.seen.empty());
      EXPECT_EQ(rig.console.writes().size(), before.writes);
      // The Enter typed beforehand is still waiting for the next reader.
      EXPECT_EQ(rig.keyboard.read_key(false, 0, accept::kAll), key::kEnter);
    }
    EXPECT_EQ(rig.look().model, before.model);
  }
}

}  // namespace
}  // namespace kov
