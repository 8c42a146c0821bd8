// The console message box and its line-mode fallback.
#include "console/alert.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace kov {

namespace {

// Only the ASCII letters have an upper-case form of their own; every other
// byte, accented letters of code page 437 included, stands for itself.
unsigned char upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool is_line_end(char c) { return c == ';' || c == '\n'; }

// Floor division for the centring formulas (the numerators are never
// negative on a box that fits, but the rounding must not depend on that).
int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Cuts the message into display lines. A line breaks at the last blank within
// the preferred width once it passes that width; failing such a blank, at the
// first blank beyond it once it passes the widest width; failing that, hard at
// the widest width. The scan resumes right after a blank where a line broke.
std::vector<std::string> break_lines(std::string_view message, std::size_t widest,
                                     std::size_t preferred) {
  constexpr std::size_t kNone = std::string::npos;
  std::vector<std::string> lines;
  std::string line;
  std::size_t early = kNone, late = kNone;
  auto end_line = [&](std::size_t length) {
    line.resize(length);
    lines.push_back(std::move(line));
    line.clear();
    early = late = kNone;
  };

  std::size_t i = 0;
  while (i < message.size()) {
    const char c = message[i];
    if (is_line_end(c)) {
      end_line(line.size());
      ++i;
      continue;
    }
    if (c == ' ') {
      if (line.size() <= preferred) {
        early = line.size();
      } else if (line.size() <= widest && late == kNone) {
        late = line.size();
      }
    }
    line.push_back(c);
    ++i;
    if (line.size() > preferred && early != kNone) {
      i -= line.size() - early - 1;  // go on with the character after the blank
      end_line(early);
    } else if (line.size() > widest) {
      if (late != kNone) {
        i -= line.size() - late - 1;
        end_line(late);
      } else {
        --i;  // the character just added begins the next line
        end_line(widest);
      }
    }
  }
  // A message that ends with a line end has no empty line after it; an empty
  // message still gives one (empty) line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

// Geometry of one showing.
struct Alert::Box {
  int top = 0, left = 0, bottom = 0, right = 0;
  int inner_width = 0;   // W
  int button_width = 0;  // sum of option length + 4, at most the widest line
  int button_row() const { return bottom - 1; }
  int first_button_col() const { return left + floor_div(inner_width - button_width, 2) + 3; }
};

Alert::Alert(Screen& screen, Keyboard& keyboard, std::vector<std::string> args)
    : screen_(screen), keyboard_(keyboard), args_(std::move(args)) {}

bool Alert::suppressed() {
  if (!suppressed_) {
    static constexpr std::string_view kWord = "NOALERT";
    bool found = false;
    for (const std::string& arg : args_) {
      if (arg.size() < 2 + kWord.size() || arg[0] != '/' || arg[1] != '/') continue;
      bool match = true;
      for (std::size_t k = 0; k < kWord.size(); ++k) {
        if (upper(static_cast<unsigned char>(arg[2 + k])) != static_cast<unsigned char>(kWord[k])) {
          match = false;
          break;
        }
      }
      if (match) {
        found = true;
        break;
      }
    }
    suppressed_ = found;
  }
  return *suppressed_;
}

std::optional<int> Alert::show(std::string_view message, const std::vector<std::string>& options) {
  if (suppressed()) return std::nullopt;
  // The console of this system places the cursor anywhere on the screen; a
  // box needs room for its frame and at least one line and one column.
  if (screen_.rows() > 4 && screen_.cols() > 4) return show_box(message, options);
  return show_line_mode(message, options);
}

void Alert::draw_buttons(const Box& box, const std::vector<std::string>& options, int highlighted) {
  const int row = box.button_row();
  int col = box.first_button_col();
  for (std::size_t k = 0; k < options.size(); ++k) {
    const std::string text = " " + options[k] + " ";
    // Buttons that do not fit (their width is capped at the widest line) are
    // cut at the inside of the frame, so the box never writes outside the
    // rectangle it saved.
    const int room = box.right - col;
    if (room > 0) {
      const auto shown = std::min<std::size_t>(text.size(), static_cast<std::size_t>(room));
      const std::uint8_t colour =
          static_cast<int>(k) + 1 == highlighted ? kHighlightColour : kNormalColour;
      screen_.put_text(row, col, colour, std::string_view(text).substr(0, shown));
    }
    col += static_cast<int>(options[k].size()) + 4;
  }
}

int Alert::show_box(std::string_view message, const std::vector<std::string>& options) {
  const int rows = screen_.rows();
  const int cols = screen_.cols();
  const int widest = cols - 4;
  const int preferred = std::max(1, 3 * widest / 4);

  const std::vector<std::string> lines =
      break_lines(message, static_cast<std::size_t>(widest), static_cast<std::size_t>(preferred));
  int message_width = 0;
  for (const std::string& line : lines) {
    message_width = std::max(message_width, static_cast<int>(line.size()));
  }
  if (lines.size() == 1 && message_width < preferred) {
    message_width = std::min(message_width + 4, preferred);
  }

  Box box;
  long long buttons = 0;
  for (const std::string& option : options) buttons += static_cast<long long>(option.size()) + 4;
  box.button_width = static_cast<int>(std::min<long long>(buttons, widest));
  box.inner_width = std::max(box.button_width, message_width);
  const int height = std::min(static_cast<int>(lines.size()), rows - 4);
  box.top = floor_div(rows - height - 4, 2);
  box.left = floor_div(cols - box.inner_width - 4, 2);
  box.bottom = box.top + height + 3;
  box.right = box.left + box.inner_width + 3;

  // Drawing happens inside a display batch so the box reaches the console in
  // one flush.
  const int caller_batches = screen_.batch_count();
  if (caller_batches == 0) screen_.open_batch();
  const int cursor_row = screen_.cursor_row();
  const int cursor_col = screen_.cursor_col();
  const int cursor_shape = screen_.cursor_shape();
  screen_.set_cursor_shape(cursor_shape::kHidden);
  const std::vector<ScreenCell> saved = screen_.save_rect(box.top, box.left, box.bottom, box.right);

  // Puts the screen, the cursor and the caller's display batches back; runs
  // once, on the way out whatever the way out is.
  bool closed = false;
  auto close_box = [&] {
    if (closed) return;
    closed = true;
    screen_.open_batch();
    screen_.restore_rect(box.top, box.left, box.bottom, box.right, saved);
    screen_.place_cursor(cursor_row, cursor_col);
    screen_.set_cursor_shape(cursor_shape);
    while (screen_.batch_count() > 0) screen_.close_batch();
    screen_.flush();
    while (screen_.batch_count() < caller_batches) screen_.open_batch();
  };
  struct CloseGuard {
    decltype(close_box)& close;
    ~CloseGuard() {
      try {
        close();
      } catch (...) {
        // Nothing may escape while unwinding; the screen is as good as it gets.
      }
    }
  } guard{close_box};

  const std::uint8_t frame = kNormalColour;
  screen_.put_box_char(box.top, box.left, frame, 0xDA);
  screen_.put_box_char(box.top, box.right, frame, 0xBF);
  screen_.put_box_char(box.bottom, box.left, frame, 0xC0);
  screen_.put_box_char(box.bottom, box.right, frame, 0xD9);
  for (int c = box.left + 1; c < box.right; ++c) {
    screen_.put_box_char(box.top, c, frame, 0xC4);
    screen_.put_box_char(box.bottom, c, frame, 0xC4);
  }
  const std::string blanks(static_cast<std::size_t>(box.inner_width + 2), ' ');
  for (int r = box.top + 1; r < box.bottom; ++r) {
    screen_.put_box_char(r, box.left, frame, 0xB3);
    screen_.put_box_char(r, box.right, frame, 0xB3);
    screen_.put_text(r, box.left + 1, kNormalColour, blanks);
  }

  // One line more than the height is shown when the message is taller than
  // the screen allows: it takes the row that otherwise stays blank above the
  // buttons.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = box.top + 1 + static_cast<int>(i);
    if (row >= box.button_row()) break;
    const std::string_view line =
        std::string_view(lines[i]).substr(0, static_cast<std::size_t>(box.inner_width));
    const int col =
        box.left + 2 + floor_div(box.inner_width + 1 - static_cast<int>(line.size()), 2);
    if (!line.empty()) screen_.put_text(row, col, kNormalColour, line);
  }

  const int count = static_cast<int>(options.size());
  int highlighted = 1;
  draw_buttons(box, options, highlighted);

  auto show_now = [&] {
    while (screen_.batch_count() > 0) screen_.close_batch();
    screen_.flush();
  };
  show_now();

  int result = 0;
  for (;;) {
    const int code = keyboard_.read_key(true, 0, accept::kAll);
    // With no options there is nothing to choose or move to.
    const int chosen = count > 0 ? highlighted : 0;
    if (code == key::kNone || code == key::kEnter || code == key::kSpace) {
      result = chosen;
      break;
    }
    if (code == key::kEsc) {
      result = 0;
      break;
    }
    bool done = false;
    if (code == key::kRight || code == key::kTab) {
      if (count > 0) highlighted = highlighted % count + 1;
    } else if (code == key::kLeft || code == key::kShiftTab) {
      if (count > 0) highlighted = highlighted == 1 ? count : highlighted - 1;
    } else if (code == key::kMouseLeftDown) {
      const int mrow = keyboard_.last_mouse_row();
      const int mcol = keyboard_.last_mouse_col();
      if (mrow == box.button_row()) {
        int start = box.first_button_col();
        for (int k = 0; k < count; ++k) {
          const int length = static_cast<int>(options[static_cast<std::size_t>(k)].size());
          // The text only, not the blanks around it, and only what is shown.
          if (mcol > start && mcol <= start + length && mcol < box.right) {
            result = k + 1;
            done = true;
            break;
          }
          start += length + 4;
        }
      }
    } else if (code >= 32 && code <= 255) {
      const unsigned char wanted = upper(static_cast<unsigned char>(code));
      for (int k = 0; k < count; ++k) {
        const std::string& option = options[static_cast<std::size_t>(k)];
        if (!option.empty() && upper(static_cast<unsigned char>(option[0])) == wanted) {
          result = k + 1;
          done = true;
          break;
        }
      }
    }
    if (done) break;
    screen_.open_batch();
    draw_buttons(box, options, highlighted);
    show_now();
  }

  close_box();
  return result;
}

int Alert::show_line_mode(std::string_view message, const std::vector<std::string>& options) {
  std::string text;
  text.reserve(message.size() + 16);
  for (char c : message) {
    if (is_line_end(c)) {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  text += " (";
  for (std::size_t k = 0; k < options.size(); ++k) {
    if (k > 0) text += ", ";
    text += options[k];
  }
  text += ") ";
  screen_.console_write(text);

  for (;;) {
    const int code = keyboard_.read_key(true, 0, accept::kAll);
    if (code == key::kNone) return options.empty() ? 0 : 1;
    if (code == key::kEsc) return 0;
    if (code < 32 || code > 255) continue;
    const unsigned char wanted = upper(static_cast<unsigned char>(code));
    for (std::size_t k = 0; k < options.size(); ++k) {
      const std::string& option = options[k];
      if (!option.empty() && upper(static_cast<unsigned char>(option[0])) == wanted) {
        screen_.console_write(std::string(1, static_cast<char>(code)));
        return static_cast<int>(k) + 1;
      }
    }
  }
}

}  // namespace kov
