// The console platform on a POSIX terminal. The screen is drawn with VT
// sequences through a shadow of what the terminal shows (vt_output), keys and
// mouse reports are decoded from the terminal's bytes (vt_decoder), the tone
// is the terminal bell.
#include "platform/console_platform_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>

#include "platform/vt_decoder.h"
#include "platform/vt_output.h"

namespace kov {

namespace {

// ---- signal state ----------------------------------------------------------
// The break flag set by the hang-up handler, and what the termination handler
// needs to put the terminal back: set up by open() before the handlers are
// installed, read by the handlers only.
volatile std::sig_atomic_t g_break = 0;

struct RestoreState {
  int fd = -1;
  termios saved{};
  char bytes[128] = {};
  std::size_t length = 0;
};
RestoreState g_restore;
volatile std::sig_atomic_t g_restore_armed = 0;

extern "C" void on_hangup(int) { g_break = 1; }

// SIGTERM, SIGINT and the like: the terminal's modes first, then the
// signal's own default effect.
extern "C" void on_terminate(int sig) {
  if (g_restore_armed) {
    g_restore_armed = 0;
    ssize_t written = ::write(g_restore.fd, g_restore.bytes, g_restore.length);
    (void)written;
    ::tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

constexpr int kTerminateSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGABRT,
                                     SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr std::size_t kTerminateCount = sizeof kTerminateSignals / sizeof kTerminateSignals[0];

constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kDefaultBell = "\x1b[10]\x1b[11]";

std::int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(std::int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Writes everything; false when the device refuses (hung-up terminal).
bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

int set_attributes(int fd, const termios& t, int when) {
  int r;
  do {
    r = ::tcsetattr(fd, when, &t);
  } while (r != 0 && errno == EINTR);
  return r;
}

// The device of the process's controlling terminal, from /proc (0 if unknown).
dev_t controlling_terminal() {
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  char state;
  long ppid, pgrp, session, tty_nr;
  if (std::sscanf(p + 1, " %c %ld %ld %ld %ld", &state, &ppid, &pgrp, &session, &tty_nr) != 5) {
    return 0;
  }
  auto t = static_cast<unsigned long>(tty_nr);
  if (t == 0) return 0;
  return makedev((t >> 8) & 0xfffu, (t & 0xffu) | ((t >> 12) & 0xfff00u));
}

class TerminalConsole : public ConsolePlatform {
 public:
  explicit TerminalConsole(TerminalOptions options) : opt_(std::move(options)) {}
  ~TerminalConsole() override { close(); }

  ConsoleOpen open() override;
  void close() override;
  bool info(ConsoleInfo& out) override;
  void set_window(const ConsoleRect&) override {}
  void set_buffer_size(int, int) override {}
  bool read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) override;
  void write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) override;
  void set_cursor_shape(int, bool visible) override { want_visible_ = visible; }
  void set_cursor_position(int row, int col) override {
    want_row_ = row;
    want_col_ = col;
  }
  void set_input_mode() override;
  bool input_count(int& count) override;
  int read_input(InputEvent* events, int max) override;
  bool take_break() override;
  void idle(int ms) override;
  bool close_button(bool&) override { return false; }
  void set_close_button(bool) override {}
  void beep(int frequency_hz, int duration_ms) override;
  void write_error(const char* bytes, std::size_t length) override;

 private:
  void install_signals();
  void remove_signals();
  void query_size(int& rows, int& cols) const;
  void query_terminal();
  // What puts the terminal's modes back: mouse reporting off, the terminal's
  // own colours, cursor visible, the bell as it was, Meta keys as they were.
  std::string restore_bytes() const;
  void arm_restore();
  int clamped_row() const { return std::clamp(want_row_, 0, out_.rows() - 1); }
  int clamped_col() const { return std::clamp(want_col_, 0, out_.cols() - 1); }
  // Sends what is collected, with the cursor put where the run has it.
  void flush_output();
  void write_out();
  // Reads what the terminal has sent, without waiting.
  void read_available();
  void on_bytes(const char* data, std::size_t length, std::int64_t at);
  void decode_input(bool at_end);
  void resolve_timeout();
  // Waits up to ms for input, taking what arrives.
  void wait_input(std::int64_t ms);
  bool awaiting_report() const { return awaiting_report_ && now_ms() < report_until_; }

  TerminalOptions opt_;
  int fd_ = -1;
  bool open_ = false;
  termios saved_{}, raw_{};
  bool onlcr_ = true;
  bool linux_console_ = false;
  bool same_terminal_ = false;  // standard error shows on this terminal
  bool adopted_ = false;        // error output has gone to the terminal
  bool mouse_on_ = false;
  // xterm modes that make Alt (Meta) send Esc before the key, set by the run
  // where the terminal reported them reset: 1036 metaSendsEscape, 1039
  // altSendsEscape. Without them stock xterm sends Alt+C as "ã".
  static constexpr int kEscapeModes[2] = {1036, 1039};
  bool escape_mode_reset_[2] = {};
  bool escape_mode_set_[2] = {};
  bool hung_up_ = false, hangup_reported_ = false;

  VtOutput out_;
  int want_row_ = 0, want_col_ = 0;
  bool want_visible_ = true;

  std::string input_;  // bytes not decoded yet
  std::int64_t last_arrival_ = 0;
  std::deque<InputEvent> events_;
  VtMouseClicks clicks_;
  bool awaiting_report_ = false, report_seen_ = false;
  std::int64_t report_until_ = 0;
  int report_row_ = 0, report_col_ = 0;

  bool signals_installed_ = false;
  struct sigaction old_hup_ {}, old_pipe_ {};
  struct sigaction old_terminate_[kTerminateCount] = {};
  bool terminate_installed_[kTerminateCount] = {};
  bool pipe_installed_ = false;
};

ConsoleOpen TerminalConsole::open() {
  if (open_) return ConsoleOpen::Ok;
  fd_ = ::open(opt_.tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    int e = errno;
    if (e == ENXIO || e == ENOENT || e == ENODEV || e == ENOTTY) return ConsoleOpen::NoConsole;
    int w = ::open(opt_.tty_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (w < 0) return ConsoleOpen::NoOutput;
    ::close(w);
    return ConsoleOpen::NoInput;
  }
  if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return ConsoleOpen::NoConsole;
  }

  // Which terminal this is: the Linux text console (its bell can be tuned),
  // and whether standard error shows on it.
  struct stat st;
  dev_t device = 0;
  if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode)) device = st.st_rdev;
  if (device == makedev(5, 0)) device = controlling_terminal();  // "/dev/tty" itself
  if (device != 0) {
    linux_console_ = major(device) == 4 && minor(device) >= 1 && minor(device) <= 63;
  } else {
    const char* term = std::getenv("TERM");
    linux_console_ = term && std::string_view(term) == "linux";
  }
  struct stat es;
  if (::isatty(opt_.error_fd) && ::fstat(opt_.error_fd, &es) == 0 && S_ISCHR(es.st_mode)) {
    if (device != 0) {
      same_terminal_ = es.st_rdev == device;
    } else {
      pid_t sid = ::tcgetsid(opt_.error_fd);
      same_terminal_ = sid != -1 && sid == ::getsid(0);
    }
  }
  onlcr_ = (saved_.c_oflag & OPOST) && (saved_.c_oflag & ONLCR);

  // Raw input: no echo, no line editing, no signal keys (Ctrl+C arrives as
  // byte 3), no flow control, no CR/LF translation; reads never block.
  raw_ = saved_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cc[VMIN] = 0;
  raw_.c_cc[VTIME] = 0;

  arm_restore();
  g_break = 0;
  if (opt_.handle_signals) install_signals();

  if (set_attributes(fd_, raw_, TCSANOW) != 0) {
    g_restore_armed = 0;
    remove_signals();
    ::close(fd_);
    fd_ = -1;
    return ConsoleOpen::NoInput;
  }
  open_ = true;
  int rows, cols;
  query_size(rows, cols);
  out_.resize(rows, cols);
  // The terminal's cursor is taken to be visible at start.
  out_.set_cursor_visible(true);
  out_.take();
  query_terminal();
  std::string modes;
  for (std::size_t i = 0; i < 2; ++i) {
    if (!escape_mode_reset_[i]) continue;
    escape_mode_set_[i] = true;
    modes += "\x1b[?" + std::to_string(kEscapeModes[i]) + "h";
  }
  if (!modes.empty()) {
    arm_restore();
    if (!write_all(fd_, modes.data(), modes.size())) hung_up_ = true;
  }
  return ConsoleOpen::Ok;
}

std::string TerminalConsole::restore_bytes() const {
  std::string bytes;
  bytes += kMouseOff;
  bytes += "\x1b[0m";
  bytes += kShowCursor;
  if (linux_console_) bytes += kDefaultBell;
  for (std::size_t i = 0; i < 2; ++i) {
    if (escape_mode_set_[i]) bytes += "\x1b[?" + std::to_string(kEscapeModes[i]) + "l";
  }
  return bytes;
}

// Sets up what a termination signal sends before the modes are put back.
void TerminalConsole::arm_restore() {
  const std::string bytes = restore_bytes();
  g_restore_armed = 0;
  g_restore.fd = fd_;
  g_restore.saved = saved_;
  g_restore.length = std::min(bytes.size(), sizeof g_restore.bytes);
  std::memcpy(g_restore.bytes, bytes.data(), g_restore.length);
  g_restore_armed = 1;
}

void TerminalConsole::install_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &sa, &old_hup_);

  // Termination keeps its effect where it has its default effect; a signal
  // the process was started ignoring stays ignored.
  sa.sa_handler = on_terminate;
  sa.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < kTerminateCount; ++i) {
    struct sigaction old;
    ::sigaction(kTerminateSignals[i], nullptr, &old);
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
      ::sigaction(kTerminateSignals[i], &sa, &old_terminate_[i]);
      terminate_installed_[i] = true;
    }
  }
  // A standard error that is a closed pipe must not end the run: a failed
  // error output is ignored.
  struct sigaction old_pipe;
  ::sigaction(SIGPIPE, nullptr, &old_pipe);
  if (!(old_pipe.sa_flags & SA_SIGINFO) && old_pipe.sa_handler == SIG_DFL) {
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old_pipe_);
    pipe_installed_ = true;
  }
  signals_installed_ = true;
}

void TerminalConsole::remove_signals() {
  if (!signals_installed_) return;
  ::sigaction(SIGHUP, &old_hup_, nullptr);
  for (std::size_t i = 0; i < kTerminateCount; ++i) {
    if (terminate_installed_[i]) ::sigaction(kTerminateSignals[i], &old_terminate_[i], nullptr);
    terminate_installed_[i] = false;
  }
  if (pipe_installed_) ::sigaction(SIGPIPE, &old_pipe_, nullptr);
  pipe_installed_ = false;
  signals_installed_ = false;
}

void TerminalConsole::query_size(int& rows, int& cols) const {
  constexpr int kLargest = 1024;
  rows = 24;
  cols = 80;
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    const char* l = std::getenv("LINES");
    const char* c = std::getenv("COLUMNS");
    if (l && std::atoi(l) > 0) rows = std::atoi(l);
    if (c && std::atoi(c) > 0) cols = std::atoi(c);
  }
  rows = std::min(rows, kLargest);
  cols = std::min(cols, kLargest);
}

// Asks the terminal where its cursor is (and, except on the Linux console,
// whose Alt always sends Esc, the state of the Meta modes); keys typed
// meanwhile are kept. Terminals answer in order, so the mode answers are in
// once the cursor report is.
void TerminalConsole::query_terminal() {
  std::string query;
  if (!linux_console_) query = "\x1b[?1036$p\x1b[?1039$p";
  query += "\x1b[6n";
  awaiting_report_ = true;
  report_seen_ = false;
  report_until_ = now_ms() + 2000;  // a late answer is still taken as one
  if (!write_all(fd_, query.data(), query.size())) hung_up_ = true;
  const std::int64_t deadline = now_ms() + opt_.report_timeout_ms;
  while (!report_seen_ && !hung_up_) {
    std::int64_t left = deadline - now_ms();
    if (left <= 0) break;
    wait_input(left);
  }
  if (report_seen_) {
    want_row_ = std::clamp(report_row_, 0, out_.rows() - 1);
    want_col_ = std::clamp(report_col_, 0, out_.cols() - 1);
  } else {
    want_row_ = want_col_ = 0;
  }
}

void TerminalConsole::close() {
  if (!open_) return;
  out_.move_cursor(clamped_row(), clamped_col());
  out_.append_raw(restore_bytes());
  write_out();
  set_attributes(fd_, saved_, TCSADRAIN);
  g_restore_armed = 0;
  remove_signals();
  ::close(fd_);
  fd_ = -1;
  open_ = false;
  mouse_on_ = false;
  for (std::size_t i = 0; i < 2; ++i) escape_mode_set_[i] = escape_mode_reset_[i] = false;
}

bool TerminalConsole::info(ConsoleInfo& out) {
  if (!open_) return false;
  int rows, cols;
  query_size(rows, cols);
  if (rows != out_.rows() || cols != out_.cols()) out_.resize(rows, cols);
  out.rows = rows;
  out.cols = cols;
  out.window = ConsoleRect{0, 0, cols - 1, rows - 1};
  out.cursor_row = clamped_row();
  out.cursor_col = clamped_col();
  return true;
}

bool TerminalConsole::read_cells(const ConsoleRect& rect, std::vector<ConsoleCell>& out) {
  // The terminal cannot be read back; once error output has been followed on
  // the shadow, the shadow stands for it.
  if (!open_ || !adopted_) return false;
  out.clear();
  for (int row = rect.top; row <= rect.bottom; ++row) {
    for (int col = rect.left; col <= rect.right; ++col) out.push_back(out_.cell(row, col));
  }
  return true;
}

void TerminalConsole::write_cells(const ConsoleRect& rect, const std::vector<ConsoleCell>& cells) {
  if (!open_) return;
  out_.write_cells(rect, cells);
  if (out_.pending().size() > 65536) write_out();
}

void TerminalConsole::set_input_mode() {
  if (!open_) return;
  set_attributes(fd_, raw_, TCSANOW);
  if (!mouse_on_) {
    out_.append_raw(kMouseOn);
    mouse_on_ = true;
  }
}

void TerminalConsole::flush_output() {
  if (!open_) return;
  if (want_visible_) {
    out_.move_cursor(clamped_row(), clamped_col());
    out_.set_cursor_visible(true);
  } else {
    out_.set_cursor_visible(false);
  }
  write_out();
}

void TerminalConsole::write_out() {
  std::string bytes = out_.take();
  if (bytes.empty() || hung_up_) return;
  if (!write_all(fd_, bytes.data(), bytes.size())) {
    if (errno == EIO) hung_up_ = true;
    out_.forget();
  }
}

void TerminalConsole::read_available() {
  std::size_t total = 0;
  while (total < 65536) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        total += static_cast<std::size_t>(n);
        on_bytes(buf, static_cast<std::size_t>(n), now_ms());
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      hung_up_ = true;  // end of file or an error: the terminal is gone
      return;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hung_up_ = true;
    return;
  }
}

void TerminalConsole::on_bytes(const char* data, std::size_t length, std::int64_t at) {
  // What waited longer than the escape time before these bytes came is
  // complete as it is (a lone Esc is the Esc key).
  if (!input_.empty() && at - last_arrival_ >= opt_.escape_timeout_ms) decode_input(true);
  input_.append(data, length);
  last_arrival_ = at;
  decode_input(false);
}

void TerminalConsole::resolve_timeout() {
  if (!input_.empty() && now_ms() - last_arrival_ >= opt_.escape_timeout_ms) decode_input(true);
}

void TerminalConsole::decode_input(bool at_end) {
  constexpr std::size_t kMaxQueued = 4096;
  std::size_t pos = 0;
  while (pos < input_.size()) {
    VtDecodeOptions options;
    options.at_end = at_end;
    options.cursor_reports = awaiting_report();
    VtDecoded d = vt_decode(std::string_view(input_).substr(pos), options);
    if (d.status == VtDecoded::Status::NeedMore || d.used == 0) break;
    pos += d.used;
    if (d.status == VtDecoded::Status::Ignored) continue;
    switch (d.kind) {
      case VtDecoded::Kind::Key:
        events_.push_back(InputEvent::of(d.key));
        break;
      case VtDecoded::Kind::Mouse: {
        MouseEvent m = clicks_.event(d.mouse, last_arrival_);
        // A flood of mouse moves nobody reads is not kept without end.
        if (events_.size() < kMaxQueued || !(m.flags & mouse::kMoved)) {
          events_.push_back(InputEvent::of(m));
        }
        break;
      }
      case VtDecoded::Kind::ModeReport:
        for (std::size_t i = 0; i < 2; ++i) {
          if (awaiting_report_ && d.mode == kEscapeModes[i]) escape_mode_reset_[i] = d.mode_state == 2;
        }
        break;
      case VtDecoded::Kind::CursorReport:
        report_seen_ = true;
        awaiting_report_ = false;
        report_row_ = d.report_row;
        report_col_ = d.report_col;
        break;
    }
  }
  input_.erase(0, pos);
}

void TerminalConsole::wait_input(std::int64_t ms) {
  if (ms <= 0) return;
  if (hung_up_) {
    sleep_ms(ms);
    return;
  }
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(ms, 60000)));
  if (r > 0) read_available();
}

bool TerminalConsole::input_count(int& count) {
  count = 0;
  if (!open_) return false;
  flush_output();
  read_available();
  resolve_timeout();
  count = static_cast<int>(std::min<std::size_t>(events_.size(), 1 << 20));
  return true;
}

int TerminalConsole::read_input(InputEvent* events, int max) {
  if (!open_) return 0;
  read_available();
  resolve_timeout();
  int n = 0;
  while (n < max && !events_.empty()) {
    events[n++] = events_.front();
    events_.pop_front();
  }
  return n;
}

bool TerminalConsole::take_break() {
  if (g_break) {
    g_break = 0;
    return true;
  }
  if (hung_up_ && !hangup_reported_) {
    hangup_reported_ = true;
    return true;
  }
  return false;
}

void TerminalConsole::idle(int ms) {
  if (!open_) {
    sleep_ms(ms);
    return;
  }
  flush_output();
  read_available();
  resolve_timeout();
  if (!events_.empty() || g_break || ms <= 0) return;
  std::int64_t wait = ms;
  if (!input_.empty()) {
    // Wake when the bytes waiting are complete by the escape time.
    wait = std::min<std::int64_t>(wait, last_arrival_ + opt_.escape_timeout_ms - now_ms());
    wait = std::max<std::int64_t>(wait, 1);
  }
  wait_input(wait);
  resolve_timeout();
}

void TerminalConsole::beep(int frequency_hz, int duration_ms) {
  if (!open_) {
    sleep_ms(duration_ms);
    return;
  }
  if (linux_console_) {
    out_.append_raw("\x1b[10;" + std::to_string(std::max(frequency_hz, 0)) + "]\x1b[11;" +
                    std::to_string(std::max(duration_ms, 0)) + "]");
  }
  out_.append_raw("\a");
  flush_output();
  // The pause keeps taking keys as they come, so that the time between them
  // (an Esc on its own, or the start of a sequence) is seen as typed.
  const std::int64_t end = now_ms() + std::max(duration_ms, 0);
  for (std::int64_t left = end - now_ms(); left > 0; left = end - now_ms()) wait_input(left);
}

void TerminalConsole::write_error(const char* bytes, std::size_t length) {
  if (!open_ || !same_terminal_) {
    flush_output();
    write_all(opt_.error_fd, bytes, length);
    return;
  }
  // The text lands at the terminal's cursor, where the run has it, in the
  // standard colour; the shadow follows it so that later output continues
  // below it.
  flush_output();
  out_.move_cursor(clamped_row(), clamped_col());
  out_.set_attr(0x07);
  write_out();
  std::string shown = out_.pass_through(std::string_view(bytes, length), onlcr_);
  write_all(opt_.error_fd, shown.data(), shown.size());
  if (out_.cursor_known()) {
    want_row_ = out_.cursor_row();
    want_col_ = out_.cursor_col();
  }
  adopted_ = true;
}

}  // namespace

std::unique_ptr<ConsolePlatform> make_terminal_console(const TerminalOptions& options) {
  return std::make_unique<TerminalConsole>(options);
}

std::unique_ptr<ConsolePlatform> make_system_console() {
  return make_terminal_console(TerminalOptions{});
}

}  // namespace kov
