/*
 * Drives a Keyboard from a scripted console on a virtual clock and checks what comes out at each
 * stage. Raw events become codes, wait in the type-ahead ring and are handed out by read_key, on
 * which the prompting key_wait, the cancel trace and the start-up read are tested in turn. A test
 * usually builds a rig, scripts its events and only then reads, comparing codes, screen rows,
 * stderr bytes and the time on the clock. Since the clock is virtual, the exact millisecond at
 * which a read ends can be expected.
 */
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_console.h"

namespace kov {
namespace {

// 34 characters long: the cursor tests below expect column 34 after the prompt and 35 after one
// echoed key.
constexpr const char* kPrompt = "Confirma <ENTER>. Cancela <ALT+C>.";

// A started console with its keyboard, on a virtual clock.
struct Rig {
  // The order of the members matters: they are built from top to bottom, and the screen and
  // keyboard are constructed from those above them. Destruction runs the other way, so the
  // keyboard goes first and the clock last.
  ScriptedClock clock;
  ScriptedConsole console{clock, 25, 80};
  Settings settings;
  RunControl control;
  Screen screen{console, clock, control, settings.screen};
  Keyboard keyboard{console, screen, clock, control, settings.keyboard};

  // The settings arrive by value and are moved in before the screen and keyboard are built, so a
  // test must change them before it makes the rig; a later change to its own copy has no effect
  // here.
  explicit Rig(Settings s = {}) : settings(std::move(s)) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(screen.start(), ConsoleOpen::Ok);
  }

  // Every code the reader delivers for what has been typed, one read at a
  // time, without waiting.
  std::vector<int> drain(int accepted = accept::kAll | accept::kTerminal) {
    std::vector<int> codes;
    // A read that gives 0 is left out but does not stop the loop. At most 100 codes can be
    // collected, so a script that yields more would be cut short.
    for (int i = 0; i < 100; ++i) {
      const int code = keyboard.read_key(false, 0, accepted);
      if (code != 0) codes.push_back(code);
    }
    return codes;
  }
};

InputEvent key(std::uint16_t vk, std::uint16_t scan, bool down, std::uint32_t control,
               char32_t ch = 0) {
  // keys::raw wants the character before the control state and the down flag last. Mind the order:
  // these types convert into one another silently, so a swap would still compile.
  return keys::raw(vk, scan, ch, control, down);
}

// --- event reader -----------------------------------------------------------

TEST(EventReader, KeyDownsInOrderRepeatsHonouredKeyUpsAndModifiersYieldNothing) {
  Rig rig;
  InputEvent shift_alone = key(16, 0x2A, true, ctrl_state::kShift);
  InputEvent other;  // neither key nor mouse (focus, menu, ...)
  // A repeat count of 3 gives three codes, and a count of 0 still gives one. The key-ups, the lone
  // Shift and the event of no known kind add nothing, which leaves six codes, with F1 as 28.
  rig.console.type({keys::repeated(keys::ch('a'), 3), keys::key_up('a'), shift_alone, other,
                    keys::repeated(keys::ch('b'), 0), keys::key_up('b'), keys::enter(),
                    keys::f(1)});
  EXPECT_EQ(rig.drain(), (std::vector<int>{'a', 'a', 'a', 'b', 13, 28}));
}

// A release event carries only a position, so its code follows from the press before it: 1003
// after the left button, 1005 after the right. Presses flagged true have codes of their own, 1006
// and 1007.
TEST(EventReader, MouseCodesAndLastPosition) {
  Rig rig;
  MouseEvent middle;
  middle.buttons = mouse::kMiddleButton;
  rig.console.type({keys::mouse_move(3, 4), keys::mouse_left(5, 6), keys::mouse_release(5, 6),
                    keys::mouse_left(5, 6, true), keys::mouse_right(7, 8),
                    keys::mouse_release(7, 8), keys::mouse_right(7, 8, true),
                    keys::mouse_wheel(1, 1, true), keys::mouse_wheel(1, 1, false),
                    InputEvent::of(middle), keys::mouse_move(11, 12)});
  // Eleven events give ten codes, as the middle button yields none. The final move is not merged
  // with the first, since other codes lie between them.
  EXPECT_EQ(rig.drain(),
            (std::vector<int>{1001, 1002, 1003, 1006, 1004, 1005, 1007, 1014, 1015, 1001}));
  EXPECT_EQ(rig.keyboard.last_mouse_row(), 11);
  EXPECT_EQ(rig.keyboard.last_mouse_col(), 12);
}

// With no earlier press there is no button to name, so no code is made, yet the position of the
// release is still recorded.
TEST(EventReader, ReleaseWithoutAnyPressYieldsNothing) {
  Rig rig;
  rig.console.type({keys::mouse_release(2, 2), keys::ch('z')});
  EXPECT_EQ(rig.drain(), (std::vector<int>{'z'}));
  EXPECT_EQ(rig.keyboard.last_mouse_row(), 2);
}

// One read returns a single 'k' but has already taken 32 of the 40 events from the console, so 8
// remain there.
TEST(EventReader, ReadsAtMostOneBatchOfThirtyTwoPerLook) {
  Rig rig;
  std::vector<InputEvent> many(40, keys::ch('k'));
  rig.console.type(many);
  EXPECT_EQ(rig.keyboard.read_key(false, 0, accept::kKeyboard), 'k');
  EXPECT_EQ(rig.console.unread_events(), 8u);
}

// Alt pressed with Num Lock on, keypad digits, Alt released. Each event comes
// in a batch of its own, as when typed by hand (further apart than one idle
// pass of the key read).
struct Composition {
  Rig rig;
  std::int64_t at = 0;
  // The time grows before it is used, so the first event falls at 100 ms, the second at 200 ms,
  // and so on.
  void type(const InputEvent& e) { rig.console.type_at(at += 100, {e}); }
  void alt_down() { type(key(18, 56, true, ctrl_state::kLeftAlt | ctrl_state::kNumLock)); }
  void digit(int d) {
    // Indexed by digit, not in scan code order. Digit 7, for example, becomes virtual key 103 with
    // scan code 71.
    static constexpr std::uint16_t kScan[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    const auto vk = static_cast<std::uint16_t>(96 + d);
    type(key(vk, kScan[d], true, ctrl_state::kLeftAlt | ctrl_state::kNumLock));
    type(key(vk, kScan[d], false, ctrl_state::kLeftAlt | ctrl_state::kNumLock));
  }
  // The Alt bit is already gone from the control state when Alt is released. The numeric entry
  // mark and the character are passed in so that tests can set them apart.
  void alt_up(bool numeric_entry, char32_t ch) {
    type(key(18, 56, false, ctrl_state::kNumLock | (numeric_entry ? ctrl_state::kNumericEntry : 0u),
             ch));
  }
  // The five seconds leave room for every scripted event and let a read that finds nothing end
  // with 0 instead of waiting on.
  int read() { return rig.keyboard.read_key(true, 5, accept::kKeyboard); }
};

// 130 is the code page 437 code of the character the release brings, so the digits and the
// character agree.
TEST(KeypadComposition, AltAndKeypadDigitsEnterTheCharacter) {
  Composition c;
  c.alt_down();
  c.digit(1);
  c.digit(3);
  c.digit(0);
  c.alt_up(true, U'\u00E9');
  EXPECT_EQ(c.read(), 130);
}

TEST(KeypadComposition, ValueKeptToItsLowEightBits) {
  Composition c;
  c.alt_down();
  for (int d : {3, 0, 0}) c.digit(d);  // (30 * 10) & 255 = 44
  c.alt_up(true, U',');
  EXPECT_EQ(c.read(), 44);
}

// The digits 6 and 5 would make 65, but without the mark they are discarded and the read goes on
// to the next key.
TEST(KeypadComposition, AltReleaseWithoutNumericEntryMarkGivesNoKey) {
  Composition c;
  c.alt_down();
  c.digit(6);
  c.digit(5);
  c.alt_up(false, 0);
  c.type(keys::ch('q'));
  EXPECT_EQ(c.read(), 'q');
}

TEST(KeypadComposition, AnotherKeyEndsItAndIsTranslated) {
  Composition c;
  c.alt_down();
  // This digit must be forgotten once Alt+X arrives; if it were kept, the marked release could
  // deliver a 6 ahead of the 'q'.
  c.digit(6);
  c.type(keys::alt('x'));
  c.alt_up(true, 0);
  c.type(keys::ch('q'));
  EXPECT_EQ(c.read(), 301);
  EXPECT_EQ(c.read(), 'q');  // the Alt release no longer composes anything
}

TEST(KeypadComposition, NotStartedWithoutNumLock) {
  Composition c;
  c.type(key(18, 56, true, ctrl_state::kLeftAlt));
  c.type(key(35, 79, true, ctrl_state::kLeftAlt));  // keypad 1 under Alt is Alt+End
  c.type(key(35, 79, false, ctrl_state::kLeftAlt));
  // The release carries both Num Lock and the numeric entry mark, yet composes nothing, because no
  // composition was begun when Alt went down.
  c.alt_up(true, 0);
  EXPECT_EQ(c.read(), 415);
  EXPECT_EQ(c.read(), 0);  // the time ran out: nothing else came
}

// --- type-ahead ring --------------------------------------------------------

TEST(TypeAheadRing, HoldsSizeLessOneInOrderAcrossTheWrap) {
  // A ring of five slots holds four codes. The 21 codes put here in groups of three never fill it,
  // so none may be lost or change places as the positions wrap.
  TypeAhead ring(5);
  EXPECT_EQ(ring.capacity(), 4);
  int next_in = 1, next_out = 1;
  for (int round = 0; round < 7; ++round) {  // head and tail go round several times
    for (int i = 0; i < 3; ++i) ring.put(next_in++);
    EXPECT_EQ(ring.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.take(), next_out++);
    EXPECT_TRUE(ring.empty());
  }
  // Taking from an empty ring gives 0, the same value that read_key returns for no key.
  EXPECT_EQ(ring.take(), 0);
}

// The ring holds 49. Codes 1 to 48 stay as they are, while 49 to 60 follow one another in the last
// place, so only 60 survives there.
TEST(TypeAheadRing, WhenFullTheNewestEntryIsOverwritten) {
  TypeAhead ring(50);
  for (int code = 1; code <= 60; ++code) ring.put(code);
  EXPECT_EQ(ring.count(), 49);
  for (int code = 1; code <= 48; ++code) EXPECT_EQ(ring.take(), code);
  EXPECT_EQ(ring.take(), 60);
  EXPECT_TRUE(ring.empty());
}

// A move is merged only with a move directly before it. Seven puts leave five entries: the second
// of each pair disappears, but moves separated by another code are kept.
TEST(TypeAheadRing, ConsecutiveMouseMovesAreKeptAsOne) {
  TypeAhead ring(50);
  ring.put(key::kMouseMove);
  ring.put(key::kMouseMove);
  ring.put('a');
  ring.put(key::kMouseMove);
  ring.put(key::kMouseMove);
  ring.put(key::kMouseLeftDown);
  ring.put(key::kMouseMove);
  EXPECT_EQ(ring.count(), 5);
  for (int code :
       {key::kMouseMove, int{'a'}, key::kMouseMove, key::kMouseLeftDown, key::kMouseMove})
    EXPECT_EQ(ring.take(), code);
  // The code taken last was a move as well, so the merge must not compare with an entry that has
  // already left the ring.
  ring.put(key::kMouseMove);  // an empty ring takes a move
  EXPECT_EQ(ring.count(), 1);
}

// Sizes too small to hold anything behave like a capacity of one: 'y' takes the place of 'x'.
TEST(TypeAheadRing, TinySizesStillKeepOneEntry) {
  for (int size : {-3, 0, 1}) {
    TypeAhead ring(size);
    ring.put('x');
    ring.put('y');
    EXPECT_EQ(ring.take(), 'y') << size;
    EXPECT_TRUE(ring.empty());
  }
}

// The neighbours of the special ranges are tested too: 1000, 1017 and 1107 count as keyboard
// codes, as do negative codes such as -30.
TEST(KeyKind, CodesByKind) {
  struct Case {
    int code, kind;
  } cases[] = {
      {1001, accept::kMove},       {1011, accept::kMove},       {1016, accept::kMove},
      {1002, accept::kLeftPress},  {1006, accept::kLeftPress},  {1003, accept::kLeftRelease},
      {1004, accept::kRightPress}, {1007, accept::kRightPress}, {1005, accept::kRightRelease},
      {1008, accept::kMiddle},     {1010, accept::kMiddle},     {1014, accept::kWheel},
      {1015, accept::kWheel},      {1101, accept::kTerminal},   {1106, accept::kTerminal},
      {1000, accept::kKeyboard},   {1017, accept::kKeyboard},   {1107, accept::kKeyboard},
      {13, accept::kKeyboard},     {-30, accept::kKeyboard},    {302, accept::kKeyboard}};
  for (const Case& c : cases) EXPECT_EQ(key_kind(c.code), c.kind) << c.code;
}

// --- read key ---------------------------------------------------------------

TEST(ReadKey, KeyboardOnlyDropsMouseEntries) {
  Rig rig;
  rig.console.type(
      {keys::mouse_move(1, 1), keys::mouse_left(1, 1), keys::mouse_release(1, 1), keys::ch('x')});
  EXPECT_EQ(rig.keyboard.read_key(true, 0, accept::kKeyboard), 'x');
  // Entries of a kind not accepted are removed while the read looks for 'x', not put aside, so a
  // later read that accepts everything finds nothing.
  EXPECT_EQ(rig.keyboard.read_key(false, 0, accept::kAll), 0);  // the mouse entries are gone
}

// Dropping works for keyboard codes too: the 'x' in front of the button press is lost.
TEST(ReadKey, AcceptedMouseKindsOnly) {
  Rig rig;
  rig.console.type({keys::mouse_move(1, 1), keys::ch('x'), keys::mouse_left(2, 3)});
  EXPECT_EQ(rig.keyboard.read_key(true, 0, accept::kLeftPress), key::kMouseLeftDown);
}

// The no-wait flag overrides the five-second limit, so not even one idle pass is spent on the
// clock.
TEST(ReadKey, WithoutWaitingEndsAtOnce) {
  Rig rig;
  EXPECT_EQ(rig.keyboard.read_key(false, 5, accept::kKeyboard), 0);
  EXPECT_EQ(rig.clock.now_ms(), 0);
}

TEST(ReadKey, TimeLimitOnTheClock) {
  struct Case {
    double seconds;
    // Time passes in steps of 20 ms, so a limit is noticed at the first step on or after it: 250
    // ms ends at 260 and 10 ms at 20, while 1500 is a multiple and ends exactly.
    std::int64_t ends_at;
  } cases[] = {{1.5, 1500}, {0.25, 260}, {0.01, 20}};
  for (const Case& c : cases) {
    Rig rig;
    rig.console.type_at(100000, {keys::ch('z')});
    EXPECT_EQ(rig.keyboard.read_key(true, c.seconds, accept::kKeyboard), 0) << c.seconds;
    EXPECT_EQ(rig.clock.now_ms(), c.ends_at) << c.seconds;
  }
}

TEST(ReadKey, IdlesTwentyMillisecondsPerPassUntilAKeyArrives) {
  Rig rig;
  rig.console.type_at(730, {keys::ch('z')});
  EXPECT_EQ(rig.keyboard.read_key(true, 2, accept::kKeyboard), 'z');
  // The key comes at 730 ms, between the passes ending at 720 and 740, and is seen at the later
  // one.
  EXPECT_EQ(rig.clock.now_ms(), 740);
}

// Zero, negative and very small limits mean waiting without end, not returning at once. The key at
// 5000 ms lies on a 20 ms step, so it is seen at that very time.
TEST(ReadKey, BelowOneHundredthOfASecondThereIsNoLimit) {
  for (double seconds : {0.0, 0.005, -3.0}) {
    Rig rig;
    rig.console.type_at(5000, {keys::ch('z')});
    EXPECT_EQ(rig.keyboard.read_key(true, seconds, accept::kKeyboard), 'z') << seconds;
    EXPECT_EQ(rig.clock.now_ms(), 5000) << seconds;
  }
}

TEST(ReadKey, CancelKeysMakeTheCancelRequestAndEndWithZero) {
  struct Case {
    const char* name;
    bool use_break;
  } cases[] = {{"Alt+C", false}, {"break", true}};
  for (const Case& c : cases) {
    Rig rig;
    if (c.use_break)
      rig.console.raise_break();
    else
      rig.console.type({keys::alt('c')});
    rig.console.type({keys::ch('x')});
    EXPECT_EQ(rig.keyboard.read_key(true, 0, accept::kKeyboard), 0) << c.name;
    EXPECT_TRUE(rig.control.quit_pending()) << c.name;
    // The trace names only INKEY, the level entered by the read itself, because this rig has no
    // procedure level around it.
    EXPECT_EQ(rig.console.stderr_bytes(), "\r\nCancelled at: INKEY (0)\r\n") << c.name;
    // From now on every key read ends at once.
    EXPECT_EQ(rig.keyboard.read_key(true, 0, accept::kKeyboard), 0) << c.name;
    // The 'x' was there all along, but a pending quit comes before any input, and no time is spent
    // waiting.
    EXPECT_EQ(rig.clock.now_ms(), 0) << c.name;
  }
}

TEST(ReadKey, WithCancelDisabledTheCancelKeysAreOrdinaryKeys) {
  Settings settings;
  settings.keyboard.cancel_enabled = false;
  Rig rig(settings);
  rig.console.raise_break();
  rig.console.type({keys::alt('c')});
  // The break is now delivered as a code of its own, ahead of the typed keys, and Alt+C comes
  // through unchanged.
  EXPECT_EQ(rig.drain(), (std::vector<int>{key::kBreak, key::kAltC}));
  EXPECT_FALSE(rig.control.quit_pending());
  EXPECT_EQ(rig.console.stderr_bytes(), "");
}

TEST(ReadKey, AltDIsAnOrdinaryKey) {
  Rig rig;
  rig.console.type({keys::alt('d')});
  EXPECT_EQ(rig.keyboard.read_key(true, 0, accept::kKeyboard), key::kAltD);
}

// --- key wait ---------------------------------------------------------------

TEST(KeyWait, ShowsThePromptOnTheNextRowAndEchoesAPrintableKey) {
  Rig rig;
  // The column of 40 is ignored: the prompt starts at the left edge of row 9.
  rig.screen.place_cursor(8, 40);
  rig.console.type({keys::ch('x')});
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), "x");
  EXPECT_EQ(rig.console.row_text(9), std::string(kPrompt) + "x");
  EXPECT_EQ(rig.screen.cursor_row(), 9);
  EXPECT_EQ(rig.screen.cursor_col(), 35);
}

TEST(KeyWait, WithoutPromptAsksToPressAnyKey) {
  Rig rig;
  rig.console.type({keys::enter()});
  rig.keyboard.key_wait(std::nullopt);
  EXPECT_EQ(rig.console.row_text(1), "Press any key to continue...");
}

// The result is always one byte. Codes outside the range give a zero byte: F1 is 28, F12 is -41
// and Alt+X is 301. The accented letter becomes code 130, which is byte 0x82, and is shown as the
// same letter again.
TEST(KeyWait, EchoOnlyForCodes32To255) {
  struct Case {
    const char* name;
    InputEvent event;
    std::string result;  // one byte, code page 437
    std::string shown;   // what follows the prompt on the screen (UTF-8)
    // clang-format off
  } cases[] = {
      {"letter", keys::ch('x'), "x", "x"},
      {"digit", keys::ch('7'), "7", "7"},
      {"space", keys::ch(' '), " ", ""},  // a blank at the end of the row
      {"accented letter", keys::ch(U'\u00E9'), "\x82", "\u00E9"},
      {"Enter", keys::enter(), std::string(1, '\0'), ""},
      {"F1", keys::f(1), std::string(1, '\0'), ""},
      {"Esc", keys::esc(), std::string(1, '\0'), ""},
      {"Left", keys::left(), std::string(1, '\0'), ""},
      {"Right", keys::right(), std::string(1, '\0'), ""},
      {"Ctrl+C", keys::ctrl('c'), std::string(1, '\0'), ""},
      {"Alt+X", keys::alt('x'), std::string(1, '\0'), ""},
      {"F12", keys::f(12), std::string(1, '\0'), ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Rig rig;
    rig.console.type({c.event});
    EXPECT_EQ(rig.keyboard.key_wait(kPrompt), c.result) << c.name;
    EXPECT_EQ(rig.console.row_text(1), kPrompt + c.shown) << c.name;
    // Taken from the result and not from the shown text, because a space leaves no visible trace
    // in the row but still moves the cursor.
    const int echoed = c.result[0] == '\0' ? 0 : 1;
    EXPECT_EQ(rig.screen.cursor_col(), 34 + echoed) << c.name;
    // Ctrl+C is among the cases: it answers the wait like any other key without echo and does not
    // cancel.
    EXPECT_FALSE(rig.control.quit_pending()) << c.name;
  }
}

TEST(KeyWait, MouseKeyUpsAndModifiersAloneNeverEndTheWait) {
  Rig rig;
  rig.console.type(
      {keys::mouse_move(3, 3), keys::mouse_left(3, 3), keys::mouse_release(3, 3),
       keys::mouse_wheel(3, 3, true), keys::key_up('a'), key(16, 0x2A, true, ctrl_state::kShift),
       key(17, 0x1D, true, ctrl_state::kLeftCtrl), key(18, 0x38, true, ctrl_state::kLeftAlt)});
  rig.console.type_at(4000, {keys::ch('y')});
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), "y");
  // The clock shows that nothing before the 'y' ended the wait.
  EXPECT_EQ(rig.clock.now_ms(), 4000);
}

TEST(KeyWait, PromptOnTheLastRowScrollsTheScreenUp) {
  Rig rig;
  rig.screen.place_cursor(0, 0);
  rig.screen.write_at_cursor("top row");
  rig.screen.place_cursor(1, 0);
  rig.screen.write_at_cursor("second row");
  // There is no row below 24, so the wait must scroll by one: "top row" is lost and the others
  // move up to make space for the prompt.
  rig.screen.place_cursor(24, 0);
  rig.screen.write_at_cursor("last row");
  rig.console.type({keys::enter()});
  rig.keyboard.key_wait(kPrompt);
  EXPECT_EQ(rig.console.row_text(0), "second row");
  EXPECT_EQ(rig.console.row_text(23), "last row");
  EXPECT_EQ(rig.console.row_text(24), kPrompt);
  EXPECT_EQ(rig.console.cell(24, 79).attr, 0x07);
  EXPECT_EQ(rig.screen.cursor_row(), 24);
  EXPECT_EQ(rig.screen.cursor_col(), 34);
}

// The prompt fills columns 0 to 78 and the echo takes column 79, so the cursor moves on to the
// start of row 7.
TEST(KeyWait, LongPromptWrapsAndAnEchoInTheLastColumnWrapsTheCursor) {
  Rig rig;
  const std::string prompt(79, 'p');
  rig.screen.place_cursor(5, 0);
  rig.console.type({keys::ch('k')});
  EXPECT_EQ(rig.keyboard.key_wait(prompt), "k");
  EXPECT_EQ(rig.console.row_text(6), prompt + "k");
  EXPECT_EQ(rig.screen.cursor_row(), 7);
  EXPECT_EQ(rig.screen.cursor_col(), 0);

  // The cursor now stands on row 7, so this prompt begins on row 8; its first 80 characters fill
  // that row and the last three run over to row 9.
  const std::string longer = std::string(80, 'a') + "bcd";
  rig.console.type({keys::enter()});
  rig.keyboard.key_wait(longer);
  EXPECT_EQ(rig.console.row_text(8), std::string(80, 'a'));
  EXPECT_EQ(rig.console.row_text(9), "bcd");
  EXPECT_EQ(rig.screen.cursor_col(), 3);
}

// The run's procedure level, at the statement of a confirmation.
struct ProcedureRig : Rig {
  // Declared in the derived struct, so the level is entered after the run control exists and left
  // before it is destroyed.
  CallScope procedure{control, "KOVILTRA", "koviltra"};
  // The line number set here is the 16 that the expected traces show for the procedure.
  ProcedureRig() { control.set_line(16); }
};

TEST(KeyWait, AltCCancelsWithTheTraceOfEveryLevel) {
  ProcedureRig rig;
  rig.screen.place_cursor(8, 0);
  rig.console.type({keys::alt('c'), keys::ch('x')});
  // The read reports a cancel only as 0 with a quit pending; the wait turns that into an
  // exception. The trace lists the innermost level first.
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  EXPECT_EQ(rig.console.stderr_bytes(),
            "\r\nCancelled at: INKEY (0)\r\n"
            "__WAIT (0) in ../../../wait\r\n"
            "KOVILTRA (16) in koviltra\r\n");
  EXPECT_TRUE(rig.control.quit_pending());
  EXPECT_EQ(rig.console.row_text(9), kPrompt);  // nothing echoed
  // ASSERT, because the next line indexes the first level and must not run on an empty list.
  ASSERT_EQ(rig.control.levels().size(), 1u);   // the wait's levels are left
  EXPECT_EQ(rig.control.levels()[0].name, "KOVILTRA");
}

TEST(KeyWait, ShiftAltCAndCtrlBreakCancelToo) {
  struct Case {
    const char* name;
    bool use_break;
    InputEvent event;
    // clang-format off
  } cases[] = {
      {"Shift+Alt+C", false, keys::alt('C')},
      {"Ctrl+Break", true, keys::ch('x')},
  };
  // clang-format on
  for (const Case& c : cases) {
    ProcedureRig rig;
    // The break is raised while an 'x' is waiting. If the break were not noticed first, the wait
    // would return "x" and not throw.
    if (c.use_break) rig.console.raise_break();
    rig.console.type({c.event});
    EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit) << c.name;
    EXPECT_EQ(rig.console.stderr_bytes(),
              "\r\nCancelled at: INKEY (0)\r\n"
              "__WAIT (0) in ../../../wait\r\n"
              "KOVILTRA (16) in koviltra\r\n")
        << c.name;
  }
}

TEST(KeyWait, KeysTypedAheadAnswerTheWaitsInOrder) {
  ProcedureRig rig;
  // A single event with a repeat count of 2 answers two waits, so the second Enter has to be kept
  // between the calls, and Alt+C behind it.
  rig.console.type({keys::repeated(keys::enter(), 2), keys::alt('c')});
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), std::string(1, '\0'));
  rig.control.set_line(17);
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), std::string(1, '\0'));
  rig.control.set_line(18);
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  EXPECT_NE(rig.console.stderr_bytes().find("KOVILTRA (18) in koviltra\r\n"), std::string::npos);
}

TEST(KeyWait, AltCTypedDuringTheToneCancelsTheSecondConfirmation) {
  ProcedureRig rig;
  rig.screen.tone(420, 10);  // 549 ms
  rig.console.type_at(100, {keys::enter()});
  rig.console.type_at(300, {keys::alt('c')});
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), std::string(1, '\0'));
  rig.control.set_line(17);
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  EXPECT_EQ(rig.console.stderr_bytes(),
            "\r\nCancelled at: INKEY (0)\r\n"
            "__WAIT (0) in ../../../wait\r\n"
            "KOVILTRA (17) in koviltra\r\n");
}

TEST(KeyWait, QuitAlreadyPendingEndsTheWaitAtOnce) {
  ProcedureRig rig;
  rig.control.request_quit();
  rig.console.type({keys::ch('x')});
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  // The prompt is written before the pending quit is noticed. No trace appears, since this quit
  // was requested directly and not by a cancel key.
  EXPECT_EQ(rig.console.row_text(1), kPrompt);
  EXPECT_EQ(rig.console.stderr_bytes(), "");
}

// --- cancel request ---------------------------------------------------------

TEST(CancelRequest, LevelLinesCutTo140Bytes) {
  Rig rig;
  CallScope outer(rig.control, std::string(150, 'N'), "m");
  // An empty module name leaves out the " in " part of the line. The outer level's name alone
  // exceeds 140 bytes, so its line number and module are cut off.
  CallScope inner(rig.control, "SHORT", "", 65535);
  rig.keyboard.cancel_request();
  EXPECT_EQ(rig.console.stderr_bytes(),
            "\r\nCancelled at: SHORT (65535)\r\n" + std::string(140, 'N') + "\r\n");
  EXPECT_TRUE(rig.control.quit_pending());
}

TEST(CancelRequest, TraceOnTheConsoleStaysOnTheScreenBelowThePrompt) {
  ProcedureRig rig;
  rig.console.set_stderr_is_console(true);
  // The prompt goes to row 9, and the line break that opens the trace carries it to row 10, so the
  // prompt is not overwritten.
  rig.screen.place_cursor(8, 0);
  rig.console.type({keys::alt('c')});
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  EXPECT_EQ(rig.console.row_text(9), kPrompt);
  EXPECT_EQ(rig.console.row_text(10), "Cancelled at: INKEY (0)");
  EXPECT_EQ(rig.console.row_text(11), "__WAIT (0) in ../../../wait");
  EXPECT_EQ(rig.console.row_text(12), "KOVILTRA (16) in koviltra");
}

// --- start-up read ----------------------------------------------------------

TEST(StartupRead, AKeyFoundAtStartUpIsKeptForTheFirstWait) {
  ProcedureRig rig;
  rig.console.type({keys::ch('s'), keys::ch('t')});
  // The start-up read may take 's' from the console, but it must hand it on ahead of 't'.
  rig.keyboard.startup_read();
  EXPECT_FALSE(rig.control.quit_pending());
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), "s");
  EXPECT_EQ(rig.keyboard.key_wait(kPrompt), "t");
}

TEST(StartupRead, ACancelKeyFirstCancelsUnderTheStartUpLevel) {
  ProcedureRig rig;
  rig.console.type({keys::alt('c'), keys::enter()});
  // The start-up read does not throw: it writes its trace, leaves its own level and returns with
  // the quit pending. The next wait is what throws.
  rig.keyboard.startup_read();
  EXPECT_TRUE(rig.control.quit_pending());
  EXPECT_EQ(rig.console.stderr_bytes(),
            "\r\nCancelled at: STARTUP (0)\r\nKOVILTRA (16) in koviltra\r\n");
  ASSERT_EQ(rig.control.levels().size(), 1u);
  EXPECT_THROW(rig.keyboard.key_wait(kPrompt), RunQuit);
  EXPECT_EQ(rig.console.stderr_bytes().find("INKEY"), std::string::npos);  // no second trace
}

TEST(StartupRead, NothingIsReadWithoutTypeAhead) {
  Settings settings;
  // With no type-ahead the start-up read must not even look at the console, so the break stays
  // pending there instead of cancelling the run.
  settings.keyboard.typeahead = 0;
  Rig rig(settings);
  rig.console.raise_break();
  rig.keyboard.startup_read();
  EXPECT_FALSE(rig.control.quit_pending());
  EXPECT_TRUE(rig.console.break_pending());
}

}  // namespace
}  // namespace kov
