/*
 * Reads the front of a terminal byte buffer and turns it into one key, mouse, cursor or mode
 * result, keeping no state between calls. vt_decode sorts by the first byte: Esc goes to
 * decode_escape, which hands "[" and "O" sequences to decode_csi and decode_ss3, while other bytes
 * become control keys or UTF-8 text. The sequence readers split off parameters and a final byte,
 * then look the key up in small tables shared by both forms. Separately, VtMouseClicks turns
 * decoded mouse reports into platform events and does keep state, the last press, so it must see
 * the reports in order.
 */
#include "platform/vt_decoder.h"

#include <array>

#include "platform/key_layout.h"

namespace kov {

namespace {

using Status = VtDecoded::Status;
using Kind = VtDecoded::Kind;

namespace kl = key_layout;

constexpr unsigned char kEsc = 0x1b;

// A default VtDecoded already has status NeedMore and used 0, so the caller keeps its bytes and
// tries again with more.
VtDecoded need_more() { return VtDecoded{}; }

VtDecoded ignored(std::size_t used) {
  VtDecoded d;
  d.status = Status::Ignored;
  d.used = used;
  return d;
}

VtDecoded key_result(std::size_t used, const KeyEvent& key) {
  VtDecoded d;
  d.status = Status::Event;
  d.kind = Kind::Key;
  d.used = used;
  d.key = key;
  return d;
}

KeyEvent make_key(std::uint16_t virtual_key, std::uint16_t scan, char32_t ch,
                  std::uint32_t control) {
  KeyEvent k;
  k.virtual_key = virtual_key;
  k.scan_code = scan;
  k.ch = ch;
  k.control = control;
  return k;
}

KeyEvent make_key(kl::Key key, char32_t ch, std::uint32_t control) {
  return make_key(key.virtual_key, key.scan, ch, control);
}

KeyEvent enter_key(std::uint32_t control) { return make_key(kl::kEnter, U'\r', control); }
KeyEvent tab_key(std::uint32_t control) { return make_key(kl::kTab, U'\t', control); }
KeyEvent backspace_key(std::uint32_t control) { return make_key(kl::kBackspace, U'\b', control); }
KeyEvent escape_key(std::uint32_t control) { return make_key(kl::kEscape, 0x1b, control); }

// A printable character typed, with the modifiers given.
KeyEvent char_key(char32_t c, std::uint32_t control) {
  // The terminal sends only the character, so Shift is worked out from where the character sits on
  // the layout and added to the modifiers passed in.
  const kl::Place p = kl::place_of(c);
  if (p.shifted) control |= ctrl_state::kShift;
  return make_key(p.key, c, control);
}

// A control byte as typed: Ctrl with a letter or symbol, or one of the keys
// whose own byte is a control code (Backspace, Tab, Enter).
KeyEvent control_byte_key(unsigned char b, std::uint32_t control) {
  switch (b) {
    case 0x08:
    case 0x7f: return backspace_key(control);
    case 0x09: return tab_key(control);
    case 0x0d: return enter_key(control);
    case 0x1b: return escape_key(control);
    case 0x00: return make_key(kl::place_of(U'2').key, 0, control | ctrl_state::kLeftCtrl);
    case 0x1c: return make_key(kl::place_of(U'\\').key, 0x1c, control | ctrl_state::kLeftCtrl);
    case 0x1d: return make_key(kl::place_of(U']').key, 0x1d, control | ctrl_state::kLeftCtrl);
    // 0x1e and 0x1f belong to "^" and "_", the shifted characters of the 6 and minus keys, hence
    // the extra Shift bit here and below.
    case 0x1e:
      return make_key(kl::place_of(U'6').key, 0x1e,
                      control | ctrl_state::kLeftCtrl | ctrl_state::kShift);
    case 0x1f:
      return make_key(kl::place_of(U'-').key, 0x1f,
                      control | ctrl_state::kLeftCtrl | ctrl_state::kShift);
    // Byte 0x03, for example, looks up the key of 'A' + 3 - 1 = 'C', while ch stays 0x03. Callers
    // pass only bytes below 0x20 or 0x7f, so nothing else gets here.
    default: {
      // 1..26: Ctrl with a letter
      return make_key(kl::place_of(static_cast<char32_t>('A' + b - 1)).key, b,
                      control | ctrl_state::kLeftCtrl);
    }
  }
}

// ---- UTF-8 ----------------------------------------------------------------

enum class Utf8 { Ok, NeedMore, Invalid };

// Decodes one character at pos. Invalid: len is the number of bytes to drop
// (the lead byte alone). NeedMore: the bytes present are a valid beginning.
Utf8 utf8_at(std::string_view s, std::size_t pos, char32_t& cp, std::size_t& len) {
  // pos must lie inside s, since the lead byte is read without a check. cp is only meaningful
  // after Ok: the other results may leave it unset or half built.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(pos);
  len = 1;
  if (b < 0x80) {
    cp = b;
    return Utf8::Ok;
  }
  // The lead byte gives the length and the top bits of cp, and lo and hi narrow the second byte.
  // For E2 82 AC, cp goes 0x02, then 0x82, then 0x20AC.
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  if (b >= 0xc2 && b <= 0xdf) {
    need = 2;
    cp = b & 0x1fu;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 3;
    cp = b & 0x0fu;
    if (b == 0xe0) lo = 0xa0;  // no overlong forms
    if (b == 0xed) hi = 0x9f;  // no surrogates
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 4;
    cp = b & 0x07u;
    if (b == 0xf0) lo = 0x90;
    if (b == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return Utf8::Invalid;
  }
  for (std::size_t i = 1; i < need; ++i) {
    // Bytes that are present are checked before running out counts as NeedMore, so F0 80 is
    // Invalid at once instead of waiting for two more bytes.
    if (pos + i >= s.size()) return Utf8::NeedMore;
    unsigned char c = byte(pos + i);
    unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xbf;
    if (c < min || c > max) return Utf8::Invalid;
    cp = (cp << 6) | (c & 0x3fu);
  }
  len = need;
  return Utf8::Ok;
}

bool is_c1(char32_t cp) { return cp >= 0x80 && cp <= 0x9f; }

// ---- sequences ------------------------------------------------------------

// Modifier parameter of xterm-style sequences (1 + bit set) to control bits.
std::uint32_t modifiers(int param) {
  // Parameter 6, for example, is 5 after the subtraction, bits 1 and 4: Shift and Ctrl. A missing
  // parameter or 1 means no modifiers; bits 8 and 16 have no counterpart here and are dropped.
  if (param < 2) return 0;
  auto bits = static_cast<unsigned>(param - 1);
  std::uint32_t c = 0;
  if (bits & 1u) c |= ctrl_state::kShift;
  if (bits & (2u | 32u)) c |= ctrl_state::kLeftAlt;  // Alt, Meta
  if (bits & 4u) c |= ctrl_state::kLeftCtrl;
  if (bits & 64u) c |= ctrl_state::kCapsLock;
  if (bits & 128u) c |= ctrl_state::kNumLock;
  return c;
}

// Numeric parameters of one sequence. count is 0 only for empty text; a lone ";" counts as two
// parameters, both 0.
struct Params {
  static constexpr std::size_t kMax = 8;
  int value[kMax] = {};
  std::size_t count = 0;
  bool malformed = false;
  // An omitted parameter and an explicit 0 both yield the fallback. Code that must tell a real 0
  // apart reads value directly.
  int at(std::size_t i, int fallback) const {
    return i < count && value[i] != 0 ? value[i] : fallback;
  }
};

// Parameters "n;n;n" (":" sub-parameters are skipped).
Params parse_params(std::string_view p) {
  Params out;
  if (p.empty()) return out;
  std::size_t i = 0;
  bool sub = false;
  out.count = 1;
  for (char c : p) {
    if (c == ';') {
      sub = false;
      // A ninth parameter ends the parse here, before i could step past the end of value.
      if (out.count == Params::kMax) {
        out.malformed = true;
        return out;
      }
      ++out.count;
      ++i;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (sub) continue;
      int& v = out.value[i];
      v = v * 10 + (c - '0');
      // Clamping after each digit keeps the product below at most 65535 * 10 + 9, so a long run of
      // digits cannot overflow int.
      if (v > 65535) v = 65535;
    } else {
      out.malformed = true;
    }
  }
  return out;
}

KeyEvent f_key(int n, std::uint32_t control) { return make_key(kl::function_key(n), 0, control); }

// kEnhanced tells the separate cursor and editing keys from the keypad keys that share their
// virtual key codes.
KeyEvent gray_key(kl::Key key, std::uint32_t control) {
  return make_key(key, 0, control | ctrl_state::kEnhanced);
}

// Keys given by a final letter: arrows, Home, End, keypad centre, F1 to F4.
bool letter_key(char final, std::uint32_t control, KeyEvent& out) {
  // An unknown letter returns false and leaves out untouched. decode_csi ignores the result
  // because its case labels admit only letters listed here; decode_ss3 relies on it to go on to
  // the keypad letters.
  switch (final) {
    case 'A': out = gray_key(kl::kUp, control); return true;
    case 'B': out = gray_key(kl::kDown, control); return true;
    case 'C': out = gray_key(kl::kRight, control); return true;
    case 'D': out = gray_key(kl::kLeft, control); return true;
    case 'H': out = gray_key(kl::kHome, control); return true;
    case 'F': out = gray_key(kl::kEnd, control); return true;
    case 'E': out = make_key(kl::kClear, 0, control); return true;
    case 'P': out = f_key(1, control); return true;
    case 'Q': out = f_key(2, control); return true;
    case 'R': out = f_key(3, control); return true;
    case 'S': out = f_key(4, control); return true;
    default: return false;
  }
}

// Keys of the "CSI n ~" form.
bool tilde_key(int n, std::uint32_t control, KeyEvent& out) {
  // The numbering skips 16 and 22, so the amount subtracted grows by one after each gap: 15 is F5,
  // 17 is 17 - 11 = F6, 21 is F10 and 23 is 23 - 12 = F11.
  switch (n) {
    case 1:
    case 7: out = gray_key(kl::kHome, control); return true;
    case 2: out = gray_key(kl::kInsert, control); return true;
    case 3: out = gray_key(kl::kDelete, control); return true;
    case 4:
    case 8: out = gray_key(kl::kEnd, control); return true;
    case 5: out = gray_key(kl::kPageUp, control); return true;
    case 6: out = gray_key(kl::kPageDown, control); return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: out = f_key(n - 10, control); return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: out = f_key(n - 11, control); return true;
    case 23:
    case 24: out = f_key(n - 12, control); return true;
    default: return false;
  }
}

// A key given by its character code and modifiers (xterm's modified keys and
// the "CSI code u" form).
bool code_key(int code, std::uint32_t control, KeyEvent& out) {
  switch (code) {
    case 13: out = enter_key(control); return true;
    case 9: out = tab_key(control); return true;
    case 27: out = escape_key(control); return true;
    case 8:
    case 127: out = backspace_key(control); return true;
    default: break;
  }
  // Remaining control codes, surrogates and values beyond Unicode are refused, and the caller then
  // drops the whole sequence.
  if (code < 32 || code > 0x10ffff || is_c1(static_cast<char32_t>(code)) ||
      (code >= 0xd800 && code <= 0xdfff)) {
    return false;
  }
  auto c = static_cast<char32_t>(code);
  // These forms may carry the unshifted letter, so 97 with Shift becomes 'A', as if the letter had
  // been typed as plain text.
  if ((control & ctrl_state::kShift) && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  out = char_key(c, control);
  out.control |= control;
  // Ctrl with a letter carries the control code as its character: 'c' is 0x63, and 0x63 & 0x1f =
  // 0x03, the same ch that control_byte_key gives for that byte. Digits and symbols keep their own
  // character.
  if ((control & ctrl_state::kLeftCtrl) && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) {
    out.ch = c & 0x1fu;
  }
  return true;
}

VtDecoded mouse_result(std::size_t used, VtMouse m) {
  VtDecoded d;
  d.status = Status::Event;
  d.kind = Kind::Mouse;
  d.used = used;
  d.mouse = m;
  return d;
}

// Mouse report with the xterm button code b (modifiers, motion and wheel
// bits included) at the 0-based position x, y.
VtDecoded mouse_report(std::size_t used, int b, int x, int y, bool release) {
  // The low two bits of b choose the button, and the higher bits change its meaning. Code 20 is 16
  // + 4 + 0: a left press with Ctrl and Shift. Positions below 0, which come from missing or too
  // small coordinates, are moved to 0.
  VtMouse m;
  m.x = x < 0 ? 0 : x;
  m.y = y < 0 ? 0 : y;
  if (b & 4) m.control |= ctrl_state::kShift;
  if (b & 8) m.control |= ctrl_state::kLeftAlt;
  if (b & 16) m.control |= ctrl_state::kLeftCtrl;
  static constexpr std::uint32_t kButtons[] = {mouse::kLeftButton, mouse::kMiddleButton,
                                               mouse::kRightButton, 0};
  int low = b & 3;
  // The wheel bit is tested before motion and release because it gives the low bits another
  // meaning: 64 is wheel forward and 65 backward, not the left and middle buttons.
  if (b & 64) {
    if (b & 128) return ignored(used);  // extra buttons 8 to 11
    if (low == 0)
      m.action = VtMouse::Action::WheelForward;
    else if (low == 1)
      m.action = VtMouse::Action::WheelBackward;
    else
      return ignored(used);  // sideways wheel
  } else if (b & 128) {
    return ignored(used);  // buttons 8 to 11
  } else if (b & 32) {
    m.action = VtMouse::Action::Move;
    // Low bits of 3 during motion mean that no button is held, which is the 0 entry: code 35 is a
    // plain move, code 32 a drag with the left button.
    m.button = kButtons[low];
  } else if (release || low == 3) {
    // Reports of the older form mark a release with low bits 3 and do not say which button it was,
    // so button stays 0 for both forms.
    m.action = VtMouse::Action::Release;
  } else {
    m.action = VtMouse::Action::Press;
    m.button = kButtons[low];
  }
  return mouse_result(used, m);
}

// The three byte classes of a control sequence, which must come in this order: parameters, then
// intermediates, then one final byte.
bool csi_param_byte(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool csi_intermediate_byte(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool csi_final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// What follows "ESC [" at index 2.
VtDecoded decode_csi(std::string_view s, const VtDecodeOptions& opt) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = s.size();
  const std::uint32_t kAlt = ctrl_state::kLeftAlt;

  if (n == 2) {
    if (opt.at_end) return key_result(2, char_key(U'[', kAlt));
    return need_more();
  }
  // The Linux console's F1 to F5: ESC [ [ A .. E.
  if (at(2) == '[') {
    if (n == 3) return opt.at_end ? ignored(3) : need_more();
    unsigned char c = at(3);
    if (c >= 'A' && c <= 'E') return key_result(4, f_key(c - 'A' + 1, 0));
    // A byte that could not end a sequence is left in the buffer, so an Esc that starts the next
    // sequence is not lost.
    return csi_final_byte(c) ? ignored(4) : ignored(3);
  }
  // Legacy mouse report: ESC [ M and three bytes.
  if (at(2) == 'M') {
    // The three bytes are raw values rather than parameters, so this form is handled before the
    // general scan. That scan would end at "M" and leave them to be read as typed text.
    if (n < 6) return opt.at_end ? ignored(n) : need_more();
    int b = at(3) - 32, x = at(4) - 33, y = at(5) - 33;
    // A button byte below 32 would make b negative, and the bit tests in mouse_report would then
    // see modifiers that were not sent.
    if (b < 0) return ignored(6);
    return mouse_report(6, b, x, y, false);
  }

  std::size_t i = 2;
  // The scan stops at the length limit whatever the buffer holds, so a long
  // sequence is cut at the same place however it was split.
  while (i < n && i < kVtMaxSequence && csi_param_byte(at(i))) ++i;
  const std::size_t params_end = i;
  while (i < n && i < kVtMaxSequence && csi_intermediate_byte(at(i))) ++i;
  // Tested before the end of the buffer, so a sequence at the limit is dropped even when more
  // bytes could follow. A final byte at index 63 is still accepted, which makes 64 bytes in all.
  if (i >= kVtMaxSequence) return ignored(kVtMaxSequence);
  if (i == n) return opt.at_end ? ignored(n) : need_more();
  const unsigned char final = at(i);
  if (!csi_final_byte(final)) {
    // Not a sequence after all: Alt with "[" when nothing followed it,
    // otherwise drop what was read and look at the odd byte afresh.
    if (i == 2) return key_result(2, char_key(U'[', kAlt));
    // In ESC [ 1 ; ESC the scan stops at index 4, so four bytes go and the second Esc starts the
    // next call.
    return ignored(i);
  }
  const std::size_t used = i + 1;
  std::string_view param_text = s.substr(2, params_end - 2);
  const bool has_intermediate = params_end != i;
  char marker = 0;
  // Only one leading marker is taken off. A second one stays in the text, where parse_params marks
  // it as malformed.
  if (!param_text.empty() && param_text[0] >= '<' && param_text[0] <= '?') {
    marker = param_text[0];
    param_text.remove_prefix(1);
  }
  Params p = parse_params(param_text);
  // This has to come before the general refusal of intermediates, as "$" is one. CSI ? 25 ; 1 $ y
  // gives mode 25 and state 1; value is read directly so that state 0 is kept.
  if (marker == '?' && final == 'y' && i == params_end + 1 && at(params_end) == '$') {
    // Answer to a private mode query: CSI ? mode ; state $ y.
    if (p.malformed || p.count != 2) return ignored(used);
    VtDecoded d;
    d.status = Status::Event;
    d.kind = Kind::ModeReport;
    d.used = used;
    d.mode = p.value[0];
    d.mode_state = p.value[1];
    return d;
  }
  if (p.malformed || has_intermediate) return ignored(used);

  if (marker == '<') {  // SGR mouse report
    if ((final != 'M' && final != 'm') || p.count != 3) return ignored(used);
    // Coordinates here count from 1: CSI < 0 ; 5 ; 3 M is a left press at x 4, y 2. A final "m" is
    // the release of the same button.
    return mouse_report(used, p.value[0], p.value[1] - 1, p.value[2] - 1, final == 'm');
  }
  if (marker != 0) return ignored(used);

  KeyEvent k;
  switch (final) {
    case 'R':
      // CSI 1 ; 5 R is ambiguous: with cursor_reports set it is row 0, column 4, otherwise it
      // falls through and becomes Ctrl+F3.
      if (opt.cursor_reports) {
        if (p.count != 2) return ignored(used);
        VtDecoded d;
        d.status = Status::Event;
        d.kind = Kind::CursorReport;
        d.used = used;
        d.report_row = p.at(0, 1) - 1;
        d.report_col = p.at(1, 1) - 1;
        return d;
      }
      [[fallthrough]];
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'E':
    case 'P':
    case 'Q':
    case 'S':
      // The first parameter may be absent, 0 or 1, and the second holds the modifiers, so both CSI
      // A and CSI 1 ; 5 A are read, the latter as Ctrl+Up.
      if (p.count > 2 || p.at(0, 1) != 1) return ignored(used);
      letter_key(static_cast<char>(final), modifiers(p.at(1, 1)), k);
      return key_result(used, k);
    case 'Z':  // Shift+Tab
      if (p.count > 2) return ignored(used);
      return key_result(used, tab_key(ctrl_state::kShift | modifiers(p.at(1, 1))));
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Shift with an arrow
      if (p.count != 0) return ignored(used);
      letter_key(static_cast<char>(final - 'a' + 'A'), ctrl_state::kShift, k);
      return key_result(used, k);
    case 'u':  // character code with modifiers
      if (p.count < 1 || p.count > 2 || !code_key(p.value[0], modifiers(p.at(1, 1)), k)) {
        return ignored(used);
      }
      return key_result(used, k);
    case '~':
    case '^':
    case '$':
    case '@': {
      // Some terminals put the modifier in the final byte, so CSI 3 ^ is Ctrl+Delete. These bits
      // are combined with those of a second parameter, if there is one.
      std::uint32_t extra = final == '^'   ? ctrl_state::kLeftCtrl
                            : final == '$' ? ctrl_state::kShift
                            : final == '@' ? (ctrl_state::kLeftCtrl | ctrl_state::kShift)
                                           : 0u;
      // The key code comes last here: CSI 27 ; 5 ; 9 ~ is Ctrl+Tab. With three parameters it would
      // fail the count test below, so it is picked out first.
      if (final == '~' && p.count == 3 && p.value[0] == 27) {  // xterm modified key
        if (!code_key(p.value[2], modifiers(p.value[1]), k)) return ignored(used);
        return key_result(used, k);
      }
      if (p.count < 1 || p.count > 2 || !tilde_key(p.value[0], extra | modifiers(p.at(1, 1)), k)) {
        return ignored(used);
      }
      return key_result(used, k);
    }
    default: return ignored(used);
  }
}

// What follows "ESC O" at index 2.
VtDecoded decode_ss3(std::string_view s, const VtDecodeOptions& opt) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = s.size();
  const KeyEvent alt_o = char_key(U'O', ctrl_state::kLeftAlt);
  if (n == 2) return opt.at_end ? key_result(2, alt_o) : need_more();
  std::size_t i = 2;
  while (i < n && i < kVtMaxSequence && at(i) >= '0' && at(i) <= ';') ++i;
  if (i >= kVtMaxSequence) return ignored(kVtMaxSequence);
  if (i == n) return opt.at_end ? ignored(n) : need_more();
  const unsigned char final = at(i);
  // As in decode_csi, the odd byte itself is left for the next call; with nothing read after "O"
  // the two bytes are Alt+O.
  if (!csi_final_byte(final)) return i == 2 ? key_result(2, alt_o) : ignored(i);
  const std::size_t used = i + 1;
  Params p = parse_params(s.substr(2, i - 2));
  if (p.malformed) return ignored(used);
  // The last parameter holds the modifiers whether or not another precedes it: ESC O 5 P and ESC O
  // 1 ; 5 P are both Ctrl+F1.
  const std::uint32_t control = modifiers(p.count == 0 ? 1 : p.value[p.count - 1]);
  KeyEvent k;
  if (letter_key(static_cast<char>(final), control, k)) return key_result(used, k);
  const std::uint32_t keypad = control;
  switch (final) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: Ctrl with an arrow
      letter_key(static_cast<char>(final - 'a' + 'A'), ctrl_state::kLeftCtrl | control, k);
      return key_result(used, k);
    // Keypad Enter and the keypad slash carry kEnhanced, which tells them from the main keys with
    // the same character.
    case 'M': k = enter_key(keypad | ctrl_state::kEnhanced); break;
    case 'I': k = tab_key(keypad); break;
    case 'j': k = make_key(kl::kMultiply, U'*', keypad); break;
    case 'k': k = make_key(kl::kAdd, U'+', keypad); break;
    case 'l': k = make_key(kl::kSeparator, U',', keypad); break;
    case 'm': k = make_key(kl::kSubtract, U'-', keypad); break;
    case 'n': k = make_key(kl::kDecimal, U'.', keypad); break;
    case 'o': k = make_key(kl::kDivide, U'/', keypad | ctrl_state::kEnhanced); break;
    // This key has no layout entry here, so both codes are 0 and only the character identifies it.
    case 'X': k = make_key(0, 0, U'=', keypad); break;
    default:
      // 'p' to 'y' are the digits 0 to 9: 'u' - 'p' = 5 gives the virtual key kNumpad0 + 5 and the
      // character '5'.
      if (final >= 'p' && final <= 'y') {
        int digit = final - 'p';
        k = make_key(static_cast<std::uint16_t>(kl::kNumpad0 + digit), kl::kKeypadScan[digit],
                     static_cast<char32_t>(U'0' + digit), keypad);
        break;
      }
      return ignored(used);
  }
  return key_result(used, k);
}

// s must start with Esc. Since Alt is sent as an Esc prefix, the second byte decides between a
// sequence, Alt with a key, and a lone Esc.
VtDecoded decode_escape(std::string_view s, const VtDecodeOptions& opt) {
  const std::size_t n = s.size();
  const std::uint32_t kAlt = ctrl_state::kLeftAlt;
  if (n == 1) return opt.at_end ? key_result(1, escape_key(0)) : need_more();
  auto c = static_cast<unsigned char>(s[1]);
  if (c == '[') return decode_csi(s, opt);
  if (c == 'O') return decode_ss3(s, opt);
  if (c == kEsc) {
    // ESC ESC: Alt+Esc, or Alt with a key sequence (rxvt), or an Esc typed
    // before a report, which is then read on its own.
    if (n == 2) return opt.at_end ? key_result(2, escape_key(kAlt)) : need_more();
    auto d = static_cast<unsigned char>(s[2]);
    if (d != '[' && d != 'O') return key_result(2, escape_key(kAlt));
    // The inner text starts at the second Esc, which is known to be followed by "[" or "O", so the
    // recursion goes one level deep at most.
    VtDecoded inner = decode_escape(s.substr(1), opt);
    if (inner.status == Status::NeedMore) return inner;
    if (inner.status == Status::Event && inner.kind == Kind::Key) {
      // The first Esc is counted too: in ESC ESC [ A the inner call uses 3 bytes, and the result
      // is Alt+Up with 4 used.
      inner.used += 1;
      inner.key.control |= kAlt;
      return inner;
    }
    // For a report or an ignored sequence only the first Esc is consumed, and the next call
    // decodes the rest from the second one.
    return key_result(1, escape_key(0));
  }
  // ESC 0x0d is Alt+Enter and ESC 0x03 is Alt+Ctrl+C.
  if (c < 0x20 || c == 0x7f) return key_result(2, control_byte_key(c, kAlt));
  char32_t cp;
  std::size_t len;
  switch (utf8_at(s, 1, cp, len)) {
    case Utf8::Ok:
      // A C1 character cannot be typed with Alt, so the Esc stands alone and the character is left
      // for the next call, which ignores it.
      if (is_c1(cp)) return key_result(1, escape_key(0));
      return key_result(1 + len, char_key(cp, kAlt));
    case Utf8::NeedMore: return opt.at_end ? key_result(1, escape_key(0)) : need_more();
    case Utf8::Invalid: break;
  }
  return key_result(1, escape_key(0));
}

}  // namespace

// Any result other than NeedMore uses at least one byte, so a caller that drops used bytes and
// calls again makes progress. With at_end set, only an empty buffer still gives NeedMore.
VtDecoded vt_decode(std::string_view bytes, const VtDecodeOptions& options) {
  if (bytes.empty()) return need_more();
  auto b = static_cast<unsigned char>(bytes[0]);
  if (b == kEsc) return decode_escape(bytes, options);
  if (b < 0x20 || b == 0x7f) return key_result(1, control_byte_key(b, 0));
  char32_t cp;
  std::size_t len;
  switch (utf8_at(bytes, 0, cp, len)) {
    case Utf8::Ok:
      if (is_c1(cp)) return ignored(len);
      return key_result(len, char_key(cp, 0));
    // NeedMore means the buffer ran out inside this character, so dropping the whole buffer drops
    // just its unfinished bytes.
    case Utf8::NeedMore: return options.at_end ? ignored(bytes.size()) : need_more();
    case Utf8::Invalid: break;
  }
  // len is 1 here: only the lead byte goes, and the byte after it is tried as a new start.
  return ignored(len);
}

MouseEvent VtMouseClicks::event(const VtMouse& report, std::int64_t now_ms) {
  MouseEvent e;
  e.x = report.x;
  e.y = report.y;
  e.control = report.control;
  switch (report.action) {
    case VtMouse::Action::Press:
      e.buttons = report.button;
      // With presses of one button on one cell at 0, 250 and 400 ms, the second is a double click
      // and the third a single one again. Only presses are compared, so moves and releases in
      // between do not break the pair.
      if (have_press_ && report.button == last_button_ && report.x == last_x_ &&
          report.y == last_y_ && now_ms - last_ms_ <= kDoubleClickMs) {
        e.flags = mouse::kDoubleClick;
        have_press_ = false;  // a third press starts afresh
      } else {
        // A press that does not complete a pair replaces the remembered one and can itself be the
        // first half of a double click.
        have_press_ = true;
        last_button_ = report.button;
        last_x_ = report.x;
        last_y_ = report.y;
        last_ms_ = now_ms;
      }
      break;
    case VtMouse::Action::Release: break;
    case VtMouse::Action::Move:
      e.buttons = report.button;
      e.flags = mouse::kMoved;
      break;
    case VtMouse::Action::WheelForward:
      e.flags = mouse::kWheeled;
      // The wheel step goes in the upper 16 bits of buttons as a signed value, as in Windows
      // console events; 0xff88 below is 65416 - 65536 = -120.
      e.buttons = 120u << 16;
      break;
    case VtMouse::Action::WheelBackward:
      e.flags = mouse::kWheeled;
      e.buttons = static_cast<std::uint32_t>(0xff88u) << 16;  // -120
      break;
  }
  return e;
}

}  // namespace kov
