// The console message box: a framed box in the middle of the screen with the
// message and a row of buttons; returns the chosen button. Falls back to a
// line-mode prompt on consoles that cannot show a box.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace kov {

class Alert {
 public:
  // args: the process arguments without the program name; "//NOALERT..."
  // among them suppresses the box for the whole run.
  Alert(Screen& screen, Keyboard& keyboard, std::vector<std::string> args);

  // The 1-based number of the chosen option, 0 for Esc, nullopt when the box
  // is suppressed.
  std::optional<int> show(std::string_view message, const std::vector<std::string>& options);

 private:
  Screen& screen_;
  Keyboard& keyboard_;
  std::vector<std::string> args_;
  std::optional<bool> suppressed_;  // decided at the first showing
};

}  // namespace kov
