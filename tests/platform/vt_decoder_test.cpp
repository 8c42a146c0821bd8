/*
 * Feeds terminal bytes to vt_decode and compares the keys, mouse reports and terminal answers that
 * come out. decode_chunks plays the platform's part: it keeps a buffer, removes the bytes each
 * result used and tells the decoder when no more will follow. describe turns each result into a
 * short string, so a case is just bytes and a list of strings. The same cases run whole and cut
 * into pieces, because the result must not depend on how the bytes arrive. VtMouseClicks is the
 * next stage, which turns mouse reports and their times into console mouse events.
 */
#include "platform/vt_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "console/keyboard.h"

namespace kov {
namespace {

// What the decoder made of some bytes, one string per result: "k<code>" for a
// key (its code after key translation), "m..." for a mouse report, "r<row>,<col>"
// for a cursor position report. Ignored bytes leave nothing.
std::string describe(const VtDecoded& d) {
  // Key codes may be negative, so F2 reads "k-1". Rows, columns and mouse positions are printed as
  // decoded, counted from 0.
  switch (d.kind) {
    case VtDecoded::Kind::Key: return "k" + std::to_string(translate_key(d.key));
    case VtDecoded::Kind::CursorReport:
      return "r" + std::to_string(d.report_row) + "," + std::to_string(d.report_col);
    // A mode report reads "p<mode>=<state>".
    case VtDecoded::Kind::ModeReport:
      return "p" + std::to_string(d.mode) + "=" + std::to_string(d.mode_state);
    case VtDecoded::Kind::Mouse: {
      // The action's numeric value is the index, so these names must stay in the order of
      // VtMouse::Action.
      static const char* kActions[] = {"press", "release", "move", "wheel+", "wheel-"};
      return std::string("m") + kActions[static_cast<int>(d.mouse.action)] + " b" +
             std::to_string(d.mouse.button) + " " + std::to_string(d.mouse.x) + "," +
             std::to_string(d.mouse.y) + " c" + std::to_string(d.mouse.control);
    }
  }
  // Reached only if kind holds none of the values above; the string then shows up in the failed
  // comparison.
  return "?";
}

// Feeds the chunks one after the other as a terminal would deliver them. Each
// chunk is decoded as far as it goes without waiting; where a pause follows
// (after every chunk when `pauses`, always after the last) the rest is
// decoded as complete, the way the platform does after its escape timeout.
std::vector<std::string> decode_chunks(const std::vector<std::string>& chunks, bool pauses,
                                       bool reports = false) {
  std::vector<std::string> out;
  std::string buffer;
  // Decodes from the front of the buffer until it is empty or the decoder wants more. Bytes left
  // over stay in the buffer, and the next chunk is added behind them.
  auto drain = [&](bool at_end) {
    for (;;) {
      VtDecodeOptions options;
      options.at_end = at_end;
      options.cursor_reports = reports;
      VtDecoded d = vt_decode(buffer, options);
      if (d.status == VtDecoded::Status::NeedMore) {
        // With at_end set, every beginning has to be settled as a key or as garbage, since no
        // later byte would complete it. An empty buffer also gives NeedMore, so an empty last
        // chunk would fail here.
        EXPECT_FALSE(at_end) << "asked for more bytes after the input ended";
        return;
      }
      // Each result must use at least one byte, as the loop moves forward only by what is erased,
      // and it can't use more than there is.
      EXPECT_GT(d.used, 0u);
      EXPECT_LE(d.used, buffer.size());
      // Ignored results add no string, but their bytes are still erased below.
      if (d.status == VtDecoded::Status::Event) out.push_back(describe(d));
      buffer.erase(0, d.used);
      if (buffer.empty()) return;
    }
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    buffer += chunks[i];
    drain(pauses || i + 1 == chunks.size());
  }
  return out;
}

// The only chunk is also the last, so at_end is set from the first call and a lone Esc comes out
// as the Esc key straight away.
std::vector<std::string> decode_whole(const std::string& bytes, bool reports = false) {
  return decode_chunks({bytes}, false, reports);
}

// One input and the strings it must give. The garbage and mouse tests use it too, and an empty
// expected list means that the bytes leave no event.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

// Key sequences of the usual terminals and the key codes they must give.
// clang-format off
const KeyCase kKeyCases[] = {
    {"letter", "a", {"k97"}},
    {"capital", "Z", {"k90"}},
    {"digit and space", "7 ", {"k55", "k32"}},
    {"accented letter in UTF-8", "\xc3\xa9", {"k130"}},
    {"character outside code page 437", "\xe2\x82\xac", {"k63"}},
    {"Enter", "\r", {"k13"}},
    {"Tab", "\t", {"k9"}},
    {"Backspace as DEL", "\x7f", {"k8"}},
    {"Backspace as BS", "\x08", {"k8"}},
    {"lone Esc", "\x1b", {"k27"}},
    {"Ctrl+C arrives as a key", "\x03", {"k3"}},
    {"Ctrl+A and Ctrl+Z", "\x01\x1a", {"k1", "k26"}},
    {"Ctrl+backslash", "\x1c", {"k28"}},
    {"Ctrl+J (line feed)", "\n", {"k10"}},
    {"Alt+C", "\x1b" "c", {"k302"}},
    {"Shift+Alt+C and Alt+C with Caps Lock", "\x1b" "C", {"k302"}},
    {"Alt+D", "\x1b" "d", {"k288"}},
    {"Alt+1", "\x1b" "1", {"k376"}},
    {"Alt+comma", "\x1b,", {"k307"}},
    {"Alt+Enter", "\x1b\r", {"k284"}},
    {"Alt+Backspace", "\x1b\x7f", {"k270"}},
    {"Alt+Esc", "\x1b\x1b", {"k257"}},
    {"Alt with an accented letter", "\x1b\xc3\xa9", {"k130"}},
    {"F1 SS3", "\x1bOP", {"k28"}},
    {"F2 SS3", "\x1bOQ", {"k-1"}},
    {"F3 SS3", "\x1bOR", {"k-2"}},
    {"F4 SS3", "\x1bOS", {"k-3"}},
    {"F1 tilde", "\x1b[11~", {"k28"}},
    {"F1 Linux console", "\x1b[[A", {"k28"}},
    {"F5 Linux console", "\x1b[[E", {"k-4"}},
    {"F5", "\x1b[15~", {"k-4"}},
    {"F6", "\x1b[17~", {"k-5"}},
    {"F10", "\x1b[21~", {"k-9"}},
    {"F11", "\x1b[23~", {"k-40"}},
    {"F12", "\x1b[24~", {"k-41"}},
    {"Ctrl+F1", "\x1b[1;5P", {"k-20"}},
    {"Shift+F1", "\x1b[1;2P", {"k-10"}},
    {"Alt+F1", "\x1b[1;3P", {"k-30"}},
    {"Ctrl+F1 old SS3 form", "\x1bO5P", {"k-20"}},
    {"Ctrl+F3 (not a cursor report)", "\x1b[1;5R", {"k-22"}},
    {"Ctrl+F12", "\x1b[24;5~", {"k-45"}},
    {"Shift+F11", "\x1b[23;2~", {"k-42"}},
    {"Ctrl+F1 rxvt", "\x1b[11^", {"k-20"}},
    {"Up", "\x1b[A", {"k5"}},
    {"Up application mode", "\x1bOA", {"k5"}},
    {"Down", "\x1b[B", {"k24"}},
    {"Right", "\x1b[C", {"k4"}},
    {"Left", "\x1b[D", {"k19"}},
    {"Ctrl+Up", "\x1b[1;5A", {"k397"}},
    {"Alt+Up", "\x1b[1;3A", {"k408"}},
    {"Ctrl+Left", "\x1b[1;5D", {"k26"}},
    {"Ctrl+Right", "\x1b[1;5C", {"k2"}},
    {"Shift+Up", "\x1b[1;2A", {"k5"}},
    {"Ctrl+Up rxvt", "\x1bOa", {"k397"}},
    {"Shift+Up rxvt", "\x1b[a", {"k5"}},
    {"Home", "\x1b[H", {"k1"}},
    {"Home tilde", "\x1b[1~", {"k1"}},
    {"Home rxvt", "\x1b[7~", {"k1"}},
    {"Ctrl+Home", "\x1b[1;5H", {"k29"}},
    {"End", "\x1b[F", {"k6"}},
    {"End tilde", "\x1b[4~", {"k6"}},
    {"Insert", "\x1b[2~", {"k22"}},
    {"Delete", "\x1b[3~", {"k7"}},
    {"Ctrl+Delete", "\x1b[3;5~", {"k403"}},
    {"Page Up", "\x1b[5~", {"k18"}},
    {"Page Down", "\x1b[6~", {"k3"}},
    {"Ctrl+Page Up", "\x1b[5;5~", {"k31"}},
    {"Alt+Page Down", "\x1b[6;3~", {"k417"}},
    {"Ctrl+Page Up rxvt", "\x1b[5^", {"k31"}},
    {"Shift+Tab", "\x1b[Z", {"k271"}},
    {"keypad Enter", "\x1bOM", {"k13"}},
    {"keypad star", "\x1bOj", {"k42"}},
    {"keypad plus", "\x1bOk", {"k43"}},
    {"keypad minus", "\x1bOm", {"k45"}},
    {"keypad slash", "\x1bOo", {"k47"}},
    {"keypad 0 and 9", "\x1bOp\x1bOy", {"k48", "k57"}},
    {"keypad point", "\x1bOn", {"k46"}},
    {"CSI u Ctrl+c", "\x1b[99;5u", {"k3"}},
    {"CSI u Alt+c", "\x1b[99;3u", {"k302"}},
    {"CSI u Shift+Alt+c", "\x1b[99;4u", {"k302"}},
    {"CSI u Alt+c with Caps Lock", "\x1b[99;67u", {"k302"}},
    {"CSI u Alt+Enter", "\x1b[13;3u", {"k284"}},
    {"modified key Ctrl+c", "\x1b[27;5;99~", {"k3"}},
    {"modified key Alt+C", "\x1b[27;3;67~", {"k302"}},
    {"keys around a sequence", "x\x1b[Ay", {"k120", "k5", "k121"}},
    {"Alt with an arrow, rxvt", "\x1b\x1b[A", {"k408"}},
};
// clang-format on

class VtDecoderKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VtDecoderKeys, GivesTheKeyCodes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(decode_whole(c.bytes), c.expected);
}

// A terminal's read may end anywhere inside a sequence: the decoder must
// wait for the rest and give the same keys.
TEST_P(VtDecoderKeys, SplitAnywhereGivesTheSameKeys) {
  const KeyCase& c = GetParam();
  // Both parts hold at least one byte, so a one-byte case skips this loop and is covered by the
  // bytewise run below. For "\x1b[A" the first split leaves a lone Esc, which must wait: taken as
  // a key, it would give k27, k91, k65 instead of k5.
  for (std::size_t split = 1; split < c.bytes.size(); ++split) {
    EXPECT_EQ(decode_chunks({c.bytes.substr(0, split), c.bytes.substr(split)}, false), c.expected)
        << "split after " << split << " bytes";
  }
  std::vector<std::string> bytewise;
  // Makes a string of one byte from each b. As pauses is false, only the last byte is decoded with
  // at_end set.
  for (char b : c.bytes) bytewise.emplace_back(1, b);
  EXPECT_EQ(decode_chunks(bytewise, false), c.expected) << "one byte at a time";
}

// Test names may hold only letters, digits and underscores and must differ from each other. Other
// characters become underscores, and the index keeps names apart that would then be equal:
// "Alt+C", the fifteenth case, becomes Alt_C_14.
INSTANTIATE_TEST_SUITE_P(Keys, VtDecoderKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p; ++p) {
                             // isalnum is undefined for negative values, which a plain char can
                             // have, hence the cast.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name + "_" + std::to_string(param_info.index);
                         });

// Sequences nobody asked for, and bytes that are no character, are consumed
// whole and never leak out as keys.
TEST(VtDecoder, GarbageIsConsumedWithoutKeys) {
  // clang-format off
  const KeyCase cases[] = {
      {"unknown CSI final", "\x1b[99z", {}},
      {"device attributes answer", "\x1b[?1;2c", {}},
      {"bracketed paste markers", "\x1b[200~\x1b[201~", {}},
      {"focus report", "\x1b[I\x1b[O", {}},
      {"cursor report while none is awaited", "\x1b[12;40R", {}},
      {"unknown tilde key", "\x1b[99~", {}},
      {"too many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10A", {}},
      {"intermediate byte", "\x1b[1 q", {}},
      {"stray continuation bytes", "\x80\xbf", {}},
      {"bytes that never start UTF-8", "\xc0\xc1\xf5\xff", {}},
      {"overlong encoding", "\xe0\x80\xaf", {}},
      {"UTF-8 surrogate", "\xed\xa0\x80", {}},
      {"C1 control in UTF-8 (CSI)", "\xc2\x9b" "A", {"k65"}},
      {"truncated UTF-8 at the end", "\xe2\x82", {}},
      {"unfinished CSI at the end", "\x1b[1;5", {}},
      {"unfinished mouse report at the end", "\x1b[<0;10", {}},
      {"sideways wheel", "\x1b[<66;1;1M", {}},
      {"sequence broken by a control byte", "\x1b[1\x01", {"k1"}},
      {"Esc then a broken UTF-8 byte", "\x1b\xff", {"k27"}},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    // An empty list here also proves that all bytes were used, because decode_chunks stops only on
    // an empty buffer or with a failure. Where a key is expected, decoding resumed at the right
    // byte: "\x1b[1\x01" drops the first three bytes and reads the last as Ctrl+A.
    EXPECT_EQ(decode_whole(c.bytes), c.expected) << c.name;
  }
}

TEST(VtDecoder, OverlongSequenceIsDroppedAtTheLimit) {
  // A parameter string past the limit is garbage; what follows the limit is
  // decoded afresh and gives the same whether read whole or split.
  std::string bytes = "\x1b[" + std::string(kVtMaxSequence + 10, '1') + "A";
  // The string is kVtMaxSequence + 13 bytes long. After the dropped part, twelve digits and the A
  // remain and are decoded as typed keys.
  auto whole = decode_whole(bytes);
  auto split = decode_chunks({bytes.substr(0, 40), bytes.substr(40)}, false);
  EXPECT_EQ(whole, split);
  VtDecoded d = vt_decode(bytes, VtDecodeOptions{});
  EXPECT_EQ(d.status, VtDecoded::Status::Ignored);
  // The limit counts the Esc and the bracket too. The result is Ignored, not NeedMore, even though
  // at_end is not set, so an endless parameter string can't make the buffer grow without bound.
  EXPECT_EQ(d.used, kVtMaxSequence);
}

// Each part could still become a longer sequence: two Escs may be Alt+Esc or the start of Alt with
// an arrow, and "\x1b[M!" lacks two of the three bytes that follow the M. NeedMore uses no bytes,
// so the caller has to keep them all and call again with more behind them.
TEST(VtDecoder, NeedsMoreForBeginnings) {
  for (std::string part : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[<0;1;", "\xc3", "\xe2\x82",
                           "\x1b\x1b", "\x1b\x1b[", "\x1b[M!", "\x1b[["}) {
    VtDecoded d = vt_decode(part, VtDecodeOptions{});
    EXPECT_EQ(d.status, VtDecoded::Status::NeedMore) << testing::PrintToString(part);
    EXPECT_EQ(d.used, 0u);
  }
  // An empty buffer is NeedMore as well, not an error or an ignored result.
  EXPECT_EQ(vt_decode("", VtDecodeOptions{true, false}).status, VtDecoded::Status::NeedMore);
}

// The same bytes mean different keys depending on the pause. With pauses set, the Esc is decoded
// as complete and erased before the next chunk arrives, so nothing is left for that chunk to join.
TEST(VtDecoder, EscFollowedByAPauseIsTheEscKey) {
  // Esc, a pause, then "[A": the Esc key, then "[" and "A" as typed.
  EXPECT_EQ(decode_chunks({"\x1b", "[A"}, true), (std::vector<std::string>{"k27", "k91", "k65"}));
  // Esc, a pause, then "c": Esc and a plain c, never Alt+C.
  EXPECT_EQ(decode_chunks({"\x1b", "c"}, true), (std::vector<std::string>{"k27", "k99"}));
  // Esc and "[" with nothing after them: Alt+[.
  EXPECT_EQ(decode_whole("\x1b["), (std::vector<std::string>{"k282"}));
  // Esc that begins a sequence, bytes arriving without a pause.
  EXPECT_EQ(decode_chunks({"\x1b", "[", "1;5", "A"}, false), (std::vector<std::string>{"k397"}));
}

// Looks at the key event before translate_key, which merges some of them: Alt+c and Shift+Alt+C
// both become k302, but here they differ in character and in kShift. In "\x1b[1;6B" the modifier
// is 6 = 1 + 1 for Shift + 4 for Ctrl.
TEST(VtDecoder, KeyEventsCarryKeyCharacterAndModifiers) {
  struct Case {
    std::string bytes;
    std::uint16_t vk;
    char32_t ch;
    std::uint32_t control;
  };
  // clang-format off
  const Case cases[] = {
      {"\r", 13, U'\r', 0},
      {"\x1b" "c", 'C', U'c', ctrl_state::kLeftAlt},
      {"\x1b" "C", 'C', U'C', ctrl_state::kLeftAlt | ctrl_state::kShift},
      {"\x03", 'C', 3, ctrl_state::kLeftCtrl},
      {"\x7f", 8, 8, 0},
      {"\xc3\xa9", 0, U'\u00e9', 0},
      {"\x1b[3~", 46, 0, ctrl_state::kEnhanced},
      {"\x1b[1;6B", 40, 0, ctrl_state::kEnhanced | ctrl_state::kShift | ctrl_state::kLeftCtrl},
      {".", 190, U'.', 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    VtDecoded d = vt_decode(c.bytes, VtDecodeOptions{true, false});
    ASSERT_EQ(d.status, VtDecoded::Status::Event) << testing::PrintToString(c.bytes);
    ASSERT_EQ(d.kind, VtDecoded::Kind::Key);
    // The whole input must be one key; an Esc prefix split off as a key of its own would use only
    // one byte.
    EXPECT_EQ(d.used, c.bytes.size());
    EXPECT_TRUE(d.key.down);
    EXPECT_EQ(d.key.repeat, 1);
    EXPECT_EQ(d.key.virtual_key, c.vk) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.key.ch, c.ch) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.key.control, c.control) << testing::PrintToString(c.bytes);
  }
}

// Terminals count positions from 1 and the decoder from 0, so "5;3" becomes 4,2. In the SGR form a
// final M is a press and m a release. The legacy form sends three bytes, each 32 above its value:
// "#*%" is 35, 42, 37, so 3 for a release, then column 10 and row 5, which become 9,4.
TEST(VtDecoder, MouseReports) {
  const std::uint32_t L = mouse::kLeftButton, R = mouse::kRightButton, M = mouse::kMiddleButton;
  // clang-format off
  const KeyCase cases[] = {
      {"SGR left press", "\x1b[<0;5;3M", {"mpress b" + std::to_string(L) + " 4,2 c0"}},
      {"SGR left release", "\x1b[<0;5;3m", {"mrelease b0 4,2 c0"}},
      {"SGR right press", "\x1b[<2;1;1M", {"mpress b" + std::to_string(R) + " 0,0 c0"}},
      {"SGR middle press", "\x1b[<1;80;25M", {"mpress b" + std::to_string(M) + " 79,24 c0"}},
      {"SGR drag", "\x1b[<32;6;3M", {"mmove b" + std::to_string(L) + " 5,2 c0"}},
      {"SGR wheel forward", "\x1b[<64;2;2M", {"mwheel+ b0 1,1 c0"}},
      {"SGR wheel backward", "\x1b[<65;2;2M", {"mwheel- b0 1,1 c0"}},
      {"SGR Ctrl+click", "\x1b[<16;1;1M",
       {"mpress b" + std::to_string(L) + " 0,0 c" + std::to_string(ctrl_state::kLeftCtrl)}},
      {"SGR large position", "\x1b[<0;300;200M", {"mpress b" + std::to_string(L) + " 299,199 c0"}},
      {"legacy press", "\x1b[M !!", {"mpress b" + std::to_string(L) + " 0,0 c0"}},
      {"legacy release", "\x1b[M#*%", {"mrelease b0 9,4 c0"}},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    EXPECT_EQ(decode_whole(c.bytes), c.expected) << c.name;
    // The legacy bytes are printable characters, so a decoder that gave up at a split would let
    // them through as typed keys.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      EXPECT_EQ(decode_chunks({c.bytes.substr(0, split), c.bytes.substr(split)}, false), c.expected)
          << c.name << " split after " << split;
    }
  }
}

TEST(VtDecoder, CursorReportsOnlyWhileAwaited) {
  EXPECT_EQ(decode_whole("\x1b[5;10R", true), (std::vector<std::string>{"r4,9"}));
  // The same bytes are also Ctrl+F3; while a report is awaited, the report wins.
  EXPECT_EQ(decode_whole("\x1b[1;5R", true), (std::vector<std::string>{"r0,4"}));
  // Keys typed before the answer are kept, also an Esc right before it.
  EXPECT_EQ(decode_whole("a\x1b[5;10R\r", true), (std::vector<std::string>{"k97", "r4,9", "k13"}));
  // Two Escs before a bracket can also be Alt with a key, as in "\x1b\x1b[A". Here the first one
  // has to come out alone, or the awaited answer would be lost.
  EXPECT_EQ(decode_whole("\x1b\x1b[5;10R", true), (std::vector<std::string>{"k27", "r4,9"}));
  // Not awaited: row 1 reads as Ctrl+F3, other rows are dropped.
  EXPECT_EQ(decode_whole("\x1b[1;5R", false), (std::vector<std::string>{"k-22"}));
  // Dropped whole: the digits must not appear as typed keys.
  EXPECT_EQ(decode_whole("\x1b[5;10R", false), (std::vector<std::string>{}));
}

// Mode reports are recognised without any option, unlike cursor reports, as these calls leave
// reports false.
TEST(VtDecoder, ModeReports) {
  EXPECT_EQ(decode_whole("\x1b[?1036;2$y\x1b[?1039;1$y"),
            (std::vector<std::string>{"p1036=2", "p1039=1"}));
  // The parameters, the $ and the final y may arrive apart, and none of them is decoded before the
  // y is there.
  EXPECT_EQ(decode_chunks({"\x1b[?1036", ";2$", "y"}, false),
            (std::vector<std::string>{"p1036=2"}));
  // Malformed answers give nothing; an ANSI mode answer is not asked for.
  EXPECT_EQ(decode_whole("\x1b[?1036$y\x1b[?1;2;3$y\x1b[4;2$y"), (std::vector<std::string>{}));
}

TEST(VtMouseClicks, DoubleClickIsASecondPressInPlaceAndInTime) {
  VtMouse press;
  press.action = VtMouse::Action::Press;
  press.button = mouse::kLeftButton;
  press.x = 3;
  press.y = 4;
  VtMouse release = press;
  release.action = VtMouse::Action::Release;
  release.button = 0;

  // A report, its time in milliseconds and the flags and buttons that the resulting event must
  // have.
  struct Step {
    VtMouse report;
    std::int64_t at;
    std::uint32_t flags;
    std::uint32_t buttons;
  };
  VtMouse elsewhere = press;
  elsewhere.x = 4;
  VtMouse right = press;
  right.button = mouse::kRightButton;
  // clang-format off
  const Step steps[] = {
      {press, 0, 0, mouse::kLeftButton},
      {release, 50, 0, 0},
      {press, 200, mouse::kDoubleClick, mouse::kLeftButton},  // within 300 ms
      {release, 250, 0, 0},
      {press, 300, 0, mouse::kLeftButton},  // a third press is a new click
      {press, 700, 0, mouse::kLeftButton},  // too late for a double click
      {elsewhere, 750, 0, mouse::kLeftButton},  // another cell
      {right, 800, 0, mouse::kRightButton},     // another button
      {right, 900, mouse::kDoubleClick, mouse::kRightButton},
  };
  // clang-format on
  VtMouseClicks clicks;
  // All steps go through the one clicks object, so their order matters: each press is judged
  // against the press before it. The press at 200 pairs with the one at 0. The press at 300 comes
  // only 100 ms later but stays single, because that pair is already used up. The press at 700 is
  // 400 ms after it, too late. The right presses at 800 and 900 pair without a release between
  // them.
  for (const Step& s : steps) {
    MouseEvent e = clicks.event(s.report, s.at);
    EXPECT_EQ(e.flags, s.flags) << "at " << s.at;
    EXPECT_EQ(e.buttons, s.buttons) << "at " << s.at;
    EXPECT_EQ(e.x, s.report.x);
    EXPECT_EQ(e.y, s.report.y);
  }
}

TEST(VtMouseClicks, MovesAndWheel) {
  VtMouseClicks clicks;
  VtMouse m;
  m.action = VtMouse::Action::Move;
  m.button = 0;
  // A move is flagged as such even with no button held.
  EXPECT_EQ(clicks.event(m, 0).flags, mouse::kMoved);
  m.action = VtMouse::Action::WheelForward;
  MouseEvent forward = clicks.event(m, 0);
  EXPECT_EQ(forward.flags, mouse::kWheeled);
  // The direction is the sign of the upper half of buttons. The shift alone gives an unsigned
  // number, so 0xFFFF would read as 65535; the 16-bit cast makes it -1.
  EXPECT_GT(static_cast<std::int16_t>(forward.buttons >> 16), 0);
  m.action = VtMouse::Action::WheelBackward;
  MouseEvent backward = clicks.event(m, 0);
  EXPECT_LT(static_cast<std::int16_t>(backward.buttons >> 16), 0);
}

}  // namespace
}  // namespace kov
