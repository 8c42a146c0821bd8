// The console platform on a POSIX terminal (xterm-likes, tmux, the Linux text
// console): screen and keys through the controlling terminal, VT sequences
// out, key and mouse sequences in, the terminal bell for the tone.
//
// Only one terminal console may be open in a process at a time: the signal
// handlers that put the terminal's modes back on SIGTERM or SIGINT work from
// static state that open() sets up.
#pragma once

#include <memory>
#include <string>

#include "platform/console_platform.h"

namespace kov {

struct TerminalOptions {
  // The terminal for screen and keys; the controlling terminal by default,
  // whatever the standard streams are redirected to.
  std::string tty_path = "/dev/tty";
  // Where the error output goes.
  int error_fd = 2;
  // An Esc with nothing after it for this long is the Esc key.
  int escape_timeout_ms = 50;
  // How long open() waits for the answer to the cursor position query.
  int report_timeout_ms = 200;
  // Install the hang-up, termination and interrupt handlers.
  bool handle_signals = true;
};

std::unique_ptr<ConsolePlatform> make_terminal_console(const TerminalOptions& options);

}  // namespace kov
