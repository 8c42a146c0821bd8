// The console platform on a POSIX terminal. The screen is drawn with VT
// sequences through a shadow of what the terminal shows (vt_output), keys and
// mouse reports are decoded from the terminal's bytes (vt_decoder), the tone
// is the terminal bell.
#include "platform/console_platform_posix.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>
#include <vector>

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
    const int saved_errno = errno;
    std::size_t done = 0;
    while (done < g_restore.length) {
      const ssize_t n = ::write(g_restore.fd, g_restore.bytes + done, g_restore.length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    while (::tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved) != 0 && errno == EINTR) {
    }
    errno = saved_errno;
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Every signal whose default action ends the process, apart from the hang-up
// (a break) and the broken pipe (ignored): the terminal is given back before
// any of them ends the run. The real-time signals end it too.
std::vector<int> terminate_signals() {
  std::vector<int> signals = {SIGTERM, SIGINT,  SIGQUIT, SIGABRT, SIGSEGV,   SIGBUS,  SIGFPE,
                              SIGILL,  SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ,   SIGALRM, SIGVTALRM,
                              SIGPROF, SIGUSR1, SIGUSR2, SIGIO,   SIGSTKFLT, SIGPWR};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}
constexpr int kSignalSlots = 65;  // signal numbers 1 to 64

// Mouse reporting: presses and releases, moves with a button down, in the
// SGR encoding; one sequence each way.
constexpr std::string_view kMouseOn = "\x1b[?1000;1002;1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006;1002;1000l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The Linux console's bell pitch and length back to its defaults.
constexpr std::string_view kDefaultBell = "\x1b[10]\x1b[11]";
// The console takes bell lengths below 2 s only (a longer one it turns into
// a tone that never stops).
constexpr int kLongestConsoleBellMs = 1999;
// How often a tone looks at the terminal's input queue.
constexpr int kWatchMs = 10;

std::int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::int64_t now_ms() { return now_us() / 1000; }

// A call interrupted by a signal is made again.
template <class Call>
auto retry(Call call) {
  auto r = call();
  while (r == -1 && errno == EINTR) r = call();
  return r;
}

void sleep_us(const TerminalCalls& calls, std::int64_t us) {
  if (us <= 0) return;
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  while (calls.nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void sleep_ms(const TerminalCalls& calls, std::int64_t ms) { sleep_us(calls, ms * 1000); }

// Writes everything, continuing after a partial write; false when the device
// refuses (errno says why).
bool write_all(const TerminalCalls& calls, int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = calls.write(fd, data, length);
    if (n > 0) {
      const auto wrote = std::min(static_cast<std::size_t>(n), length);
      data += wrote;
      length -= wrote;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int r = retry([&] { return calls.poll(&p, 1, 1000); });
      if (r == 0) errno = EAGAIN;
      if (r <= 0) return false;
    } else {
      if (n == 0) errno = EIO;  // a device that takes nothing is gone
      return false;
    }
  }
  return true;
}

int set_attributes(const TerminalCalls& calls, int fd, const termios& t, int when) {
  return retry([&] { return calls.tcsetattr(fd, when, &t); });
}

// The device of the process's controlling terminal, from /proc (0 if unknown).
dev_t controlling_terminal(const TerminalCalls& calls) {
  const int f = retry([&] { return calls.open("/proc/self/stat", O_RDONLY | O_CLOEXEC); });
  if (f < 0) return 0;
  char buf[1024];
  std::size_t n = 0;
  while (n < sizeof buf - 1) {
    const ssize_t got = retry([&] { return calls.read(f, buf + n, sizeof buf - 1 - n); });
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  calls.close(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  // After the name: the state, then the parent, the process group, the
  // session and the terminal's device number, separated by blanks.
  std::string_view rest(p + 1);
  auto next_word = [&rest]() {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string_view();
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
  };
  std::string_view fields[5];
  for (auto& field : fields) field = next_word();
  long tty_nr = 0;
  const std::string_view tty = fields[4];
  const auto parsed = std::from_chars(tty.data(), tty.data() + tty.size(), tty_nr);
  if (fields[0].size() != 1 || tty.empty() || parsed.ec != std::errc{} ||
      parsed.ptr != tty.data() + tty.size()) {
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
  // Notes how many bytes wait in the terminal's input queue, and since when,
  // without taking them.
  void note_arrivals();
  void sleep(std::int64_t ms) const { sleep_ms(opt_.calls, ms); }
  bool write_fd(int fd, std::string_view bytes) const {
    return write_all(opt_.calls, fd, bytes.data(), bytes.size());
  }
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
  // Bytes read from the terminal so far, and for bytes still in its input
  // queue the times they were seen there: (end of the bytes seen, in bytes
  // read so far plus bytes waiting; when they were seen).
  std::uint64_t taken_ = 0;
  std::vector<std::pair<std::uint64_t, std::int64_t>> arrivals_;
  bool awaiting_report_ = false, report_seen_ = false;
  std::int64_t report_until_ = 0;
  int report_row_ = 0, report_col_ = 0;

  bool signals_installed_ = false;
  struct sigaction old_hup_ {
  }, old_pipe_{};
  bool hup_installed_ = false;
  struct sigaction old_terminate_[kSignalSlots] = {};
  bool terminate_installed_[kSignalSlots] = {};
  bool pipe_installed_ = false;
};

ConsoleOpen TerminalConsole::open() {
  if (open_) return ConsoleOpen::Ok;
  const TerminalCalls& sys = opt_.calls;
  fd_ = retry([&] { return sys.open(opt_.tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (fd_ < 0) {
    int e = errno;
    if (e == ENXIO || e == ENOENT || e == ENODEV || e == ENOTTY) return ConsoleOpen::NoConsole;
    int w = retry([&] { return sys.open(opt_.tty_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); });
    if (w < 0) return ConsoleOpen::NoOutput;
    sys.close(w);
    return ConsoleOpen::NoInput;
  }
  // Only a terminal has terminal modes.
  if (retry([&] { return sys.tcgetattr(fd_, &saved_); }) != 0) {
    sys.close(fd_);
    fd_ = -1;
    return ConsoleOpen::NoConsole;
  }

  // Which terminal this is: the Linux text console (its bell can be tuned),
  // and whether standard error shows on it.
  struct stat st;
  dev_t device = 0;
  if (retry([&] { return sys.fstat(fd_, &st); }) == 0 && S_ISCHR(st.st_mode)) device = st.st_rdev;
  if (device == makedev(5, 0)) device = controlling_terminal(sys);  // "/dev/tty" itself
  // The Linux console is one of its virtual terminals, or a terminal that
  // says it is one.
  const char* term = sys.getenv("TERM");
  linux_console_ = (term && std::string_view(term) == "linux") ||
                   (device != 0 && major(device) == 4 && minor(device) >= 1 && minor(device) <= 63);
  struct stat es;
  termios error_modes;
  if (opt_.error_fd >= 0 &&
      retry([&] { return sys.tcgetattr(opt_.error_fd, &error_modes); }) == 0 &&
      retry([&] { return sys.fstat(opt_.error_fd, &es); }) == 0 && S_ISCHR(es.st_mode)) {
    if (device != 0) {
      same_terminal_ = es.st_rdev == device;
    } else {
      pid_t sid = retry([&] { return sys.tcgetsid(opt_.error_fd); });
      same_terminal_ = sid != -1 && sid == retry([&] { return sys.getsid(0); });
    }
  }
  onlcr_ = (saved_.c_oflag & OPOST) && (saved_.c_oflag & ONLCR);
  out_.set_line_feed_returns(onlcr_);

  // Raw input: no echo, no line editing, no signal keys (Ctrl+C arrives as
  // byte 3), no flow control, no CR/LF translation; reads never block.
  raw_ = saved_;
  raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cc[VMIN] = 0;
  raw_.c_cc[VTIME] = 0;

  arm_restore();
  g_break = 0;
  if (opt_.handle_signals) install_signals();

  if (set_attributes(sys, fd_, raw_, TCSANOW) != 0) {
    g_restore_armed = 0;
    remove_signals();
    sys.close(fd_);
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
    if (!write_fd(fd_, modes)) hung_up_ = true;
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
  const TerminalCalls& sys = opt_.calls;
  auto set = [&](int sig, const struct sigaction* act, struct sigaction* old) {
    return retry([&] { return sys.sigaction(sig, act, old); }) == 0;
  };
  // Whether the signal has its default action now (a signal the process was
  // started ignoring, or one somebody handles, is left as it is).
  auto is_default = [&](int sig) {
    struct sigaction old;
    std::memset(&old, 0, sizeof old);
    return set(sig, nullptr, &old) && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
  };
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  sa.sa_flags = SA_RESTART;
  hup_installed_ = set(SIGHUP, &sa, &old_hup_);

  // Termination keeps its effect where it has its default effect.
  sa.sa_handler = on_terminate;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : terminate_signals()) {
    if (sig <= 0 || sig >= kSignalSlots || !is_default(sig)) continue;
    terminate_installed_[sig] = set(sig, &sa, &old_terminate_[sig]);
  }
  // A standard error that is a closed pipe must not end the run: a failed
  // error output is ignored.
  if (is_default(SIGPIPE)) {
    struct sigaction ign;
    std::memset(&ign, 0, sizeof ign);
    sigemptyset(&ign.sa_mask);
    ign.sa_handler = SIG_IGN;
    pipe_installed_ = set(SIGPIPE, &ign, &old_pipe_);
  }
  signals_installed_ = true;
}

void TerminalConsole::remove_signals() {
  if (!signals_installed_) return;
  const TerminalCalls& sys = opt_.calls;
  auto put_back = [&](int sig, const struct sigaction* old) {
    retry([&] { return sys.sigaction(sig, old, nullptr); });
  };
  if (hup_installed_) put_back(SIGHUP, &old_hup_);
  hup_installed_ = false;
  for (int sig = 1; sig < kSignalSlots; ++sig) {
    if (terminate_installed_[sig]) put_back(sig, &old_terminate_[sig]);
    terminate_installed_[sig] = false;
  }
  if (pipe_installed_) put_back(SIGPIPE, &old_pipe_);
  pipe_installed_ = false;
  signals_installed_ = false;
}

void TerminalConsole::query_size(int& rows, int& cols) const {
  constexpr int kLargest = 1024;
  rows = 24;
  cols = 80;
  winsize ws{};
  if (retry([&] { return opt_.calls.window_size(fd_, &ws); }) == 0 && ws.ws_row > 0 &&
      ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    const char* l = opt_.calls.getenv("LINES");
    const char* c = opt_.calls.getenv("COLUMNS");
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
  if (!write_fd(fd_, query)) hung_up_ = true;
  const std::int64_t deadline = now_ms() + opt_.report_timeout_ms;
  while (!report_seen_ && !hung_up_) {
    std::int64_t left = deadline - now_ms();
    if (left <= 0) break;
    wait_input(left);
  }
  if (report_seen_) {
    want_row_ = std::clamp(report_row_, 0, out_.rows() - 1);
    want_col_ = std::clamp(report_col_, 0, out_.cols() - 1);
    // The first moves can be relative to where the terminal says it is,
    // except from the last column (a wrap may be pending there).
    if (report_row_ == want_row_ && report_col_ == want_col_ && want_col_ < out_.cols() - 1) {
      out_.assume_cursor(want_row_, want_col_);
    }
  } else {
    want_row_ = want_col_ = 0;
  }
}

void TerminalConsole::close() {
  if (!open_) return;
  out_.move_cursor(clamped_row(), clamped_col());
  out_.append_raw(restore_bytes());
  write_out();
  set_attributes(opt_.calls, fd_, saved_, TCSADRAIN);
  g_restore_armed = 0;
  remove_signals();
  opt_.calls.close(fd_);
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
  set_attributes(opt_.calls, fd_, raw_, TCSANOW);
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
  if (!write_fd(fd_, bytes)) {
    // A terminal that stays blocked is drawn again in full later; one that
    // refuses the bytes is gone.
    if (errno != EAGAIN && errno != EWOULDBLOCK) hung_up_ = true;
    out_.forget();
  }
}

void TerminalConsole::read_available() {
  std::size_t total = 0;
  while (total < 65536 && !hung_up_) {
    pollfd p{fd_, POLLIN, 0};
    int r = opt_.calls.poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = opt_.calls.read(fd_, buf, sizeof buf);
      if (n > 0) {
        const auto got = static_cast<std::size_t>(n);
        total += got;
        // Bytes that waited in the terminal's queue during a tone count from
        // when they were seen there.
        const std::uint64_t end = taken_ + got;
        std::size_t from = 0;
        for (const auto& [seen_end, at] : arrivals_) {
          if (seen_end <= taken_ + from) continue;
          const std::size_t upto = static_cast<std::size_t>(std::min(seen_end, end) - taken_);
          on_bytes(buf + from, upto - from, at);
          from = upto;
          if (from == got) break;
        }
        if (from < got) on_bytes(buf + from, got - from, now_ms());
        taken_ = end;
        std::erase_if(arrivals_, [&](const auto& a) { return a.first <= taken_; });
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
      case VtDecoded::Kind::Key: events_.push_back(InputEvent::of(d.key)); break;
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
          if (awaiting_report_ && d.mode == kEscapeModes[i])
            escape_mode_reset_[i] = d.mode_state == 2;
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
    sleep(ms);
    return;
  }
  pollfd p{fd_, POLLIN, 0};
  int r = opt_.calls.poll(&p, 1, static_cast<int>(std::min<std::int64_t>(ms, 60000)));
  if (r > 0) read_available();
  // A wait that failed at once is still a pause: a key read must not spin.
  if (r < 0 && errno != EINTR) sleep(ms);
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
    sleep(ms);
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
  duration_ms = std::max(duration_ms, 0);
  if (!open_) {
    sleep(duration_ms);
    return;
  }
  // The Linux console sounds the bell at the pitch and for the length set
  // just before it; they go back to the console's defaults after the tone.
  if (linux_console_) {
    out_.append_raw("\x1b[10;" + std::to_string(std::max(frequency_hz, 0)) + "]\x1b[11;" +
                    std::to_string(std::min(duration_ms, kLongestConsoleBellMs)) + "]");
  }
  out_.append_raw("\a");
  flush_output();
  // Keys typed during the tone stay in the terminal's own input queue: a key
  // read takes them, and those no key read takes are there for the shell
  // after the run. The pause only notes when they came, so that a later read
  // still sees the time between them (an Esc on its own is the Esc key).
  // Counted in microseconds, so that the pause is never shorter than asked.
  const std::int64_t end = now_us() + std::int64_t{duration_ms} * 1000;
  note_arrivals();
  for (std::int64_t left = end - now_us(); left > 0; left = end - now_us()) {
    sleep_us(opt_.calls, std::min<std::int64_t>(left, kWatchMs * 1000));
    note_arrivals();
  }
  if (linux_console_) {
    out_.append_raw(kDefaultBell);
    write_out();
  }
}

void TerminalConsole::note_arrivals() {
  int waiting = 0;
  if (hung_up_ || retry([&] { return opt_.calls.input_waiting(fd_, &waiting); }) != 0 ||
      waiting <= 0) {
    return;
  }
  const std::uint64_t seen_end = taken_ + static_cast<std::uint64_t>(waiting);
  if (arrivals_.empty() || arrivals_.back().first < seen_end)
    arrivals_.emplace_back(seen_end, now_ms());
}

void TerminalConsole::write_error(const char* bytes, std::size_t length) {
  if (!open_ || !same_terminal_) {
    flush_output();
    write_fd(opt_.error_fd, std::string_view(bytes, length));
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
  write_fd(opt_.error_fd, shown);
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
