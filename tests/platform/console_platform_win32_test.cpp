// The Windows console behind the console layer, on the console the test runs
// in (the test is skipped where the process can have none): cells and
// attributes through rectangles of any size, the cursor, the input mode and
// its return at close, and the input reader on events put into the console's
// own input queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/console_platform.h"

namespace kov {
namespace {

// console_ is the object under test. in_ is a second handle on the same console input buffer, so a
// test can queue events and read the mode without going through the layer it checks.
class Win32ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = make_system_console();
    // A skip here ends SetUp and passes over the test body, but TearDown still runs. That is why
    // in_ starts out invalid and is tested before it is closed.
    if (console_->open() != ConsoleOpen::Ok) GTEST_SKIP() << "no console for this process";
    ASSERT_TRUE(console_->info(info_));
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in_, INVALID_HANDLE_VALUE);
    // Events already waiting, such as a key typed at the console, would spoil the tests that
    // expect an empty queue and then exact counts.
    FlushConsoleInputBuffer(in_);
  }

  void TearDown() override {
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    // Two of the tests close the console themselves, so this can be a second close and has to be
    // harmless.
    console_->close();
  }

  void put_input(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  // Builds one key record. The scan code and character are stored as given, not derived from vk,
  // so the caller keeps them consistent.
  static INPUT_RECORD key(bool down, WORD vk, WORD scan, wchar_t ch, DWORD control,
                          WORD repeat = 1) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = repeat;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = control;
    return r;
  }

  std::unique_ptr<ConsolePlatform> console_;
  ConsoleInfo info_;
  HANDLE in_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32ConsoleTest, CellsComeBackAsWrittenForRectanglesOfAnySize) {
  ASSERT_GT(info_.rows, 0);
  ASSERT_GT(info_.cols, 0);
  // U+2500 and U+2593 do not fit in a byte, so a layer that kept only the low byte of a character
  // would fail the comparison.
  const char32_t chars[] = {U'A', U'\u2500', U'\u00E9', U'\u2593', U' ', U'~'};
  struct Case {
    ConsoleRect rect;
    // clang-format off
  } cases[] = {
      {{2, 1, 6, 3}},                                 // a few cells
      {{0, 0, info_.cols - 1, 0}},                    // one whole row
      {{0, 0, info_.cols - 1, info_.rows - 1}},       // the whole buffer, in bands when large
  };
  // clang-format on
  int seed = 0;
  for (const Case& c : cases) {
    // Both corners belong to the rectangle: {2, 1, 6, 3} is 5 columns by 3 rows, 15 cells.
    std::vector<ConsoleCell> cells(static_cast<std::size_t>(c.rect.width() * c.rect.height()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // The seed shifts the pattern from case to case, so cells left by the case before cannot
      // pass for new ones. Cell 0 is 'A' with attribute 0 in the first case and U+2500 with
      // attribute 1 in the second.
      cells[i].ch = chars[(i + static_cast<std::size_t>(seed)) % std::size(chars)];
      cells[i].attr = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    ++seed;
    console_->write_cells(c.rect, cells);
    std::vector<ConsoleCell> back;
    ASSERT_TRUE(console_->read_cells(c.rect, back));
    // The size is checked first because the loop below indexes back by the positions of cells.
    ASSERT_EQ(back.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      ASSERT_EQ(back[i], cells[i])
          << "cell " << i << " of " << c.rect.width() << "x" << c.rect.height();
    }
  }
}

TEST_F(Win32ConsoleTest, CursorPositionIsTheOneSet) {
  console_->set_cursor_shape(50, true);
  // Row and column differ, so an exchange of the two would show.
  console_->set_cursor_position(3, 7);
  ConsoleInfo now;
  ASSERT_TRUE(console_->info(now));
  EXPECT_EQ(now.cursor_row, 3);
  EXPECT_EQ(now.cursor_col, 7);
}

// A run whose cursor ends off the screen leaves the console's cursor hidden;
// the close gives the shell its cursor back with the size it had.
TEST_F(Win32ConsoleTest, CloseGivesTheCursorBackAsItWasFound) {
  // A handle of the test's own on the active screen buffer, so that the cursor can still be
  // queried once the layer has closed.
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  CONSOLE_CURSOR_INFO before{};
  ASSERT_TRUE(GetConsoleCursorInfo(out, &before));
  // With a cursor hidden from the start, the check for a visible one after the close would prove
  // nothing.
  ASSERT_TRUE(before.bVisible);
  // The size must differ from the one found, or a close that restores nothing would pass: 25
  // becomes 50, and 50 becomes 99.
  console_->set_cursor_shape(before.dwSize == 50 ? 99 : 50, false);
  CONSOLE_CURSOR_INFO during{};
  ASSERT_TRUE(GetConsoleCursorInfo(out, &during));
  EXPECT_FALSE(during.bVisible);
  console_->close();
  CONSOLE_CURSOR_INFO after{};
  ASSERT_TRUE(GetConsoleCursorInfo(out, &after));
  EXPECT_TRUE(after.bVisible);
  EXPECT_EQ(after.dwSize, before.dwSize);
  CloseHandle(out);
}

TEST_F(Win32ConsoleTest, InputModeIsMouseOnlyUntilClose) {
  DWORD before = 0;
  // The mode belongs to the input buffer and not to a handle, so in_ sees what console_ changes.
  ASSERT_TRUE(GetConsoleMode(in_, &before));
  console_->set_input_mode();
  DWORD during = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &during));
  // With processed input off, Ctrl+C arrives as a key event instead of being handled by the
  // system.
  EXPECT_EQ(during & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0u);
  EXPECT_NE(during & ENABLE_MOUSE_INPUT, 0u);
  console_->close();
  DWORD after = 0;
  ASSERT_TRUE(GetConsoleMode(in_, &after));
  EXPECT_EQ(after, before);
}

TEST_F(Win32ConsoleTest, ReaderTakesWaitingEventsWithTheirDetailsAndNeverBlocks) {
  InputEvent events[40];
  // Starting at -1 shows that the call stored a count, as 0 is the expected answer.
  int count = -1;
  ASSERT_TRUE(console_->input_count(count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(console_->read_input(events, 32), 0);  // an empty queue returns at once

  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  mouse.Event.MouseEvent.dwMousePosition = COORD{12, 4};
  mouse.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  mouse.Event.MouseEvent.dwEventFlags = DOUBLE_CLICK;
  mouse.Event.MouseEvent.dwControlKeyState = SHIFT_PRESSED;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  put_input(
      {key(true, 'C', 46, L'c', LEFT_ALT_PRESSED, 2), key(false, 'C', 46, L'c', 0), mouse, focus});

  ASSERT_TRUE(console_->input_count(count));
  // The key pressed with a repeat count of 2 is one record, so four events wait, not five.
  EXPECT_EQ(count, 4);
  ASSERT_EQ(console_->read_input(events, 32), 4);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::Key);
  EXPECT_TRUE(events[0].key.down);
  EXPECT_EQ(events[0].key.repeat, 2);
  EXPECT_EQ(events[0].key.virtual_key, 'C');
  EXPECT_EQ(events[0].key.scan_code, 46);
  EXPECT_EQ(events[0].key.ch, U'c');
  EXPECT_EQ(events[0].key.control, ctrl_state::kLeftAlt);
  EXPECT_EQ(events[1].kind, InputEvent::Kind::Key);
  EXPECT_FALSE(events[1].key.down);
  EXPECT_EQ(events[2].kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(events[2].mouse.x, 12);
  EXPECT_EQ(events[2].mouse.y, 4);
  // Only namespaces and types are looked up before ::, so mouse:: is not taken for the local
  // record named mouse.
  EXPECT_EQ(events[2].mouse.buttons, mouse::kLeftButton);
  EXPECT_EQ(events[2].mouse.flags, mouse::kDoubleClick);
  EXPECT_EQ(events[2].mouse.control, ctrl_state::kShift);
  // The focus event is handed on, not dropped, so input_count and read_input agree on the number.
  EXPECT_EQ(events[3].kind, InputEvent::Kind::Other);
}

TEST_F(Win32ConsoleTest, ReaderTakesAtMostOneBatchAndAtMostWhatIsAsked) {
  std::vector<INPUT_RECORD> keys(40, key(true, 'A', 30, L'a', 0));
  put_input(keys);
  InputEvent events[40];
  // One call takes at most 32 events, even with room for 40. The 8 left then go as 5 and 3, and
  // the last call finds none.
  EXPECT_EQ(console_->read_input(events, 40), 32);
  EXPECT_EQ(console_->read_input(events, 5), 5);
  EXPECT_EQ(console_->read_input(events, 40), 3);
  EXPECT_EQ(console_->read_input(events, 40), 0);
}

}  // namespace
}  // namespace kov
