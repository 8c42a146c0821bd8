// The console message box: a framed box in the middle of the screen with the
// message and a row of buttons; returns the chosen button. Falls back to a
// line-mode prompt on consoles that cannot show a box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace kov {

class Alert {
 public:
  // Colours of the box: the frame, the inside, the message and the buttons
  // that are not highlighted; the highlighted button.
  static constexpr std::uint8_t kNormalColour = 79;     // bright white on red
  static constexpr std::uint8_t kHighlightColour = 31;  // bright white on blue

  // args: the process arguments without the program name; "//NOALERT..."
  // among them suppresses the box for the whole run.
  Alert(Screen& screen, Keyboard& keyboard, std::vector<std::string> args);

  // The 1-based number of the chosen option, 0 for Esc, nullopt when the box
  // is suppressed.
  std::optional<int> show(std::string_view message, const std::vector<std::string>& options);

 private:
  struct Box;

  int show_box(std::string_view message, const std::vector<std::string>& options);
  int show_line_mode(std::string_view message, const std::vector<std::string>& options);
  void draw_buttons(const Box& box, const std::vector<std::string>& options, int highlighted);
  bool suppressed();

  Screen& screen_;
  Keyboard& keyboard_;
  std::vector<std::string> args_;
  std::optional<bool> suppressed_;  // decided at the first showing
};

}  // namespace kov
