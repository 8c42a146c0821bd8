// The terminal console driven against a pseudo-terminal: the test plays the
// terminal on the master side (answers the cursor query, types keys, reads
// what the program sends).
#include "platform/console_platform_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/keyboard.h"

namespace kov {
namespace {

class FakeTerminal {
 public:
  // With `threaded`, a reader answers the cursor query and collects the
  // output as it comes; without, output() reads what is waiting (for tests
  // that fork, which must not copy a running thread's locks).
  explicit FakeTerminal(std::string answer = "\x1b[5;7R", bool threaded = true)
      : answer_(std::move(answer)), threaded_(threaded) {
    char name[256];
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, name, nullptr, &ws) != 0) return;
    name_ = name;
    tcgetattr(slave_, &original_);
    if (threaded_) reader_ = std::thread([this] { read_loop(); });
  }
  ~FakeTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  int slave() const { return slave_; }
  const termios& original() const { return original_; }

  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!threaded_) {
      pollfd p{master_, POLLIN, 0};
      char buf[4096];
      while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return output_;
  }
  void clear_output() {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.clear();
  }
  // Waits until the output holds the text (up to two seconds).
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void hang_up() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(master_);
    master_ = -1;
  }

 private:
  void read_loop() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      if (!answer_.empty() && output_.find("\x1b[6n") != std::string::npos && !answered_) {
        answered_ = true;
        ssize_t w = ::write(master_, answer_.data(), answer_.size());
        (void)w;
      }
    }
  }

  int master_ = -1, slave_ = -1;
  std::string name_;
  termios original_{};
  std::string answer_;
  bool threaded_;
  bool answered_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::unique_ptr<ConsolePlatform> console_on(const FakeTerminal& t, int error_fd,
                                            int escape_timeout_ms = 50,
                                            TerminalCalls calls = TerminalCalls{}) {
  TerminalOptions o;
  o.tty_path = t.name();
  o.error_fd = error_fd;
  o.escape_timeout_ms = escape_timeout_ms;
  o.handle_signals = false;
  o.calls = std::move(calls);
  return make_terminal_console(o);
}

// An environment with TERM set to the value given, the rest the process's.
TerminalCalls with_term(const char* term) {
  TerminalCalls calls;
  calls.getenv = [term](const char* name) -> const char* {
    return std::string_view(name) == "TERM" ? term : std::getenv(name);
  };
  return calls;
}

// Reads keys, idling as the key reader does, until n events or a second.
std::vector<InputEvent> read_events(ConsolePlatform& c, std::size_t n) {
  std::vector<InputEvent> got;
  for (int pass = 0; pass < 50 && got.size() < n; ++pass) {
    int count = 0;
    EXPECT_TRUE(c.input_count(count));
    if (count > 0) {
      InputEvent batch[32];
      int read = c.read_input(batch, 32);
      got.insert(got.end(), batch, batch + read);
    } else {
      c.idle(20);
    }
  }
  return got;
}

std::vector<int> codes(const std::vector<InputEvent>& events) {
  std::vector<int> out;
  for (const InputEvent& e : events) {
    out.push_back(e.kind == InputEvent::Kind::Key ? translate_key(e.key) : -1000);
  }
  return out;
}

TEST(TerminalConsole, NoTerminalIsNoConsole) {
  TerminalOptions o;
  o.tty_path = "/nonexistent/tty";
  o.handle_signals = false;
  EXPECT_EQ(make_terminal_console(o)->open(), ConsoleOpen::NoConsole);
  o.tty_path = "/dev/null";  // not a terminal
  EXPECT_EQ(make_terminal_console(o)->open(), ConsoleOpen::NoConsole);
}

TEST(TerminalConsole, OpenTakesSizeCursorAndRawModeAndCloseRestores) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(t.slave(), TIOCSWINSZ, &ws);
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);

  ConsoleInfo info;
  ASSERT_TRUE(c->info(info));
  EXPECT_EQ(info.rows, 30);
  EXPECT_EQ(info.cols, 100);
  EXPECT_EQ(info.window, (ConsoleRect{0, 0, 99, 29}));
  EXPECT_EQ(info.cursor_row, 4);  // the terminal answered row 5, column 7
  EXPECT_EQ(info.cursor_col, 6);
  std::vector<ConsoleCell> cells;
  EXPECT_FALSE(c->read_cells(ConsoleRect{0, 0, 9, 0}, cells));
  bool button = true;
  EXPECT_FALSE(c->close_button(button));

  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(now.c_oflag, t.original().c_oflag) << "output processing is left alone";

  c->set_input_mode();
  c->idle(0);
  EXPECT_TRUE(t.wait_for("\x1b[?1000;1002;1006h"));

  c->set_cursor_shape(13, false);
  c->idle(0);
  c->set_cursor_position(3, 4);
  c->close();
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(same_modes(now, t.original()));
  EXPECT_TRUE(t.wait_for("\x1b[?1006;1002;1000l"));
  // The cursor is left where the run left it, visible, in the terminal's
  // own colours.
  const std::string out = t.output();
  const std::string tail = out.substr(out.rfind("\x1b[?25l") + 6);
  EXPECT_NE(tail.find("\x1b[4;5H"), std::string::npos) << testing::PrintToString(tail);
  EXPECT_NE(tail.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalConsole, WithoutAnAnswerTheCursorIsAtTheTop) {
  FakeTerminal t("");
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  ConsoleInfo info;
  ASSERT_TRUE(c->info(info));
  EXPECT_EQ(info.cursor_row, 0);
  EXPECT_EQ(info.cursor_col, 0);
}

// A terminal that reports its Meta modes reset (stock xterm, where Alt+C
// would send "ã") gets them set for the run and reset after it; modes the
// terminal has set already, or does not report, are left alone.
TEST(TerminalConsole, MetaSendsEscapeWhereTheTerminalHasItOff) {
  FakeTerminal t("\x1b[?1036;2$y\x1b[?1039;1$y\x1b[5;7R");
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  EXPECT_TRUE(t.wait_for("\x1b[?1036h"));
  c->close();
  EXPECT_TRUE(t.wait_for("\x1b[?1036l"));
  const std::string out = t.output();
  EXPECT_NE(out.find("\x1b[?1036$p\x1b[?1039$p\x1b[6n"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1039h"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1039l"), std::string::npos);

  FakeTerminal quiet;  // answers the cursor query only
  ASSERT_TRUE(quiet.ok());
  auto q = console_on(quiet, -1);
  ASSERT_EQ(q->open(), ConsoleOpen::Ok);
  q->close();
  EXPECT_TRUE(quiet.wait_for("\x1b[?25h"));
  EXPECT_EQ(quiet.output().find("\x1b[?1036h"), std::string::npos);
  EXPECT_EQ(quiet.output().find("\x1b[?1036l"), std::string::npos);
}

TEST(TerminalConsole, KeysTypedBeforeTheAnswerAreKept) {
  FakeTerminal t("x\r\x1b[5;7R");
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  EXPECT_EQ(codes(read_events(*c, 2)), (std::vector<int>{'x', 13}));
  ConsoleInfo info;
  c->info(info);
  EXPECT_EQ(info.cursor_row, 4);
}

TEST(TerminalConsole, KeysAsTheTerminalSendsThem) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  // A long escape time, so that a busy machine cannot split the sequence
  // below by a pause.
  auto c = console_on(t, -1, 250);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);

  t.type("\x03");  // Ctrl+C is a key, no signal
  EXPECT_EQ(codes(read_events(*c, 1)), (std::vector<int>{3}));
  t.type(
      "\x1b"
      "c");  // Alt+C
  EXPECT_EQ(codes(read_events(*c, 1)), (std::vector<int>{302}));
  t.type("\x1b");  // a lone Esc becomes the Esc key after the escape time
  EXPECT_EQ(codes(read_events(*c, 1)), (std::vector<int>{27}));
  t.type("\x1b[");  // a sequence that arrives in two reads
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t.type("1;5A");
  EXPECT_EQ(codes(read_events(*c, 1)), (std::vector<int>{397}));
  t.type("\xc3\xa9\x1b[<0;3;2M\x1b[<0;3;2m");
  std::vector<InputEvent> got = read_events(*c, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(translate_key(got[0].key), 130);
  ASSERT_EQ(got[1].kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(got[1].mouse.buttons, mouse::kLeftButton);
  EXPECT_EQ(got[1].mouse.x, 2);
  EXPECT_EQ(got[1].mouse.y, 1);
  EXPECT_EQ(got[2].mouse.buttons, 0u);
}

TEST(TerminalConsole, KeysTypedDuringTheToneWaitInOrder) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.type("\x1b");  // Esc, then a separate c: not Alt+C
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    t.type("c\r");
  });
  c->beep(420, 600);
  typist.join();
  EXPECT_TRUE(t.wait_for("\a"));
  EXPECT_EQ(codes(read_events(*c, 3)), (std::vector<int>{27, 'c', 13}));
}

TEST(TerminalConsole, ScreenOutputWithTheCursorPutBack) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  t.clear_output();
  c->set_cursor_position(0, 0);
  std::vector<ConsoleCell> cells = {{U'H', 0x07}, {U'i', 0x07}, {U'\x1b', 0x1F}};
  c->write_cells(ConsoleRect{3, 2, 5, 2}, cells);
  c->set_cursor_position(2, 0);
  EXPECT_EQ(t.output(), "") << "nothing is sent before the run waits";
  int count;
  c->input_count(count);  // any wait sends what is collected
  const std::string expected = "\x1b[3;4H\x1b[0;37;40mHi\x1b[97;44m\xe2\x86\x90\r";
  EXPECT_TRUE(t.wait_for(expected));
  EXPECT_EQ(t.output(), expected);
}

TEST(TerminalConsole, ErrorOutputOnTheSameTerminalIsFollowed) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  int err = ::open(t.name().c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(err, 0);
  auto c = console_on(t, err);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  std::vector<ConsoleCell> prompt;
  for (char ch : std::string("Confirma"))
    prompt.push_back(ConsoleCell{static_cast<char32_t>(ch), 0x07});
  c->write_cells(ConsoleRect{0, 24, 7, 24}, prompt);
  c->set_cursor_position(24, 8);
  const std::string pieces[] = {"\r\n", "Cancelled at: ", "INKEY (0)", "\r\n"};
  for (const std::string& p : pieces) c->write_error(p.data(), p.size());
  EXPECT_TRUE(t.wait_for("Cancelled at: INKEY (0)"));

  ConsoleInfo info;
  ASSERT_TRUE(c->info(info));
  EXPECT_EQ(info.cursor_row, 24);  // two lines fed on the last row: scrolled twice
  EXPECT_EQ(info.cursor_col, 0);
  std::vector<ConsoleCell> cells;
  ASSERT_TRUE(c->read_cells(ConsoleRect{0, 22, 79, 24}, cells));
  ASSERT_EQ(cells.size(), 240u);
  auto text = [&](int row) {
    std::string s;
    for (int col = 0; col < 80; ++col)
      s += static_cast<char>(cells[static_cast<std::size_t>(row * 80 + col)].ch);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(text(0), "Confirma");
  EXPECT_EQ(text(1), "Cancelled at: INKEY (0)");
  EXPECT_EQ(text(2), "");
  ::close(err);
}

TEST(TerminalConsole, RedirectedErrorOutputLeavesTheScreenAlone) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto c = console_on(t, fds[1]);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  c->set_cursor_position(9, 34);
  const std::string bytes = "\r\nCancelled at: \x82\x1b[2J";
  c->write_error(bytes.data(), bytes.size());
  char buf[64];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), bytes)
      << "a file gets the bytes as they are";
  ConsoleInfo info;
  c->info(info);
  EXPECT_EQ(info.cursor_row, 9);
  EXPECT_EQ(info.cursor_col, 34);
  std::vector<ConsoleCell> cells;
  EXPECT_FALSE(c->read_cells(ConsoleRect{0, 0, 9, 0}, cells));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TerminalConsole, HangUpIsABreak) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  EXPECT_FALSE(c->take_break());
  t.hang_up();
  int count;
  c->input_count(count);
  EXPECT_TRUE(c->take_break());
  EXPECT_FALSE(c->take_break()) << "reported once";
  c->idle(5);  // does not spin or fail on a dead terminal
  c->close();
}

// SIGTERM from another process: the terminal's modes come back first, then
// the signal ends the process as it would have.
TEST(TerminalConsole, TerminationSignalRestoresTheTerminal) {
  FakeTerminal t("", false);
  ASSERT_TRUE(t.ok());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalOptions o;
    o.tty_path = t.name();
    o.error_fd = -1;
    auto c = make_terminal_console(o);
    if (c->open() != ConsoleOpen::Ok) _exit(3);
    c->set_input_mode();
    c->set_cursor_shape(13, false);
    int count;
    c->input_count(count);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(same_modes(now, t.original()));
  EXPECT_TRUE(t.wait_for("\x1b[?1006;1002;1000l\x1b[0m\x1b[?25h"));
}

// Every signal whose default action ends the process (the hang-up is a break
// and the broken pipe is ignored): the terminal's modes come back first, then
// the signal ends the process as it would have.
TEST(TerminalConsole, EverySignalThatEndsTheProcessRestoresTheTerminalFirst) {
  const int signals[] = {SIGTERM, SIGINT,  SIGQUIT,   SIGABRT,   SIGTRAP,  SIGSYS,
                         SIGXCPU, SIGXFSZ, SIGALRM,   SIGVTALRM, SIGPROF,  SIGUSR1,
                         SIGUSR2, SIGIO,   SIGSTKFLT, SIGPWR,    SIGRTMIN, SIGRTMAX};
  for (int sig : signals) {
    FakeTerminal t("", false);
    ASSERT_TRUE(t.ok());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      TerminalOptions o;
      o.tty_path = t.name();
      o.error_fd = -1;
      o.report_timeout_ms = 10;
      auto c = make_terminal_console(o);
      if (c->open() != ConsoleOpen::Ok) _exit(3);
      c->set_input_mode();
      c->set_cursor_shape(13, false);
      int count;
      c->input_count(count);
      raise(sig);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig) << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig) << strsignal(sig);
    termios now{};
    tcgetattr(t.slave(), &now);
    EXPECT_TRUE(same_modes(now, t.original())) << strsignal(sig);
    EXPECT_TRUE(t.wait_for("\x1b[?1006;1002;1000l\x1b[0m\x1b[?25h")) << strsignal(sig);
  }
}

// Keys typed while a tone sounds stay in the terminal's own input queue: what
// no key read takes is there for the shell after the run.
TEST(TerminalConsole, KeysTypedDuringTheToneStayInTheTerminalsQueue) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  auto c = console_on(t, -1);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.type("ls\r");
  });
  c->beep(420, 200);
  typist.join();
  int waiting = -1;
  ASSERT_EQ(ioctl(t.slave(), FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 3) << "the tone took the keys typed during it";
  c->close();
  pollfd p{t.slave(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  char buf[16];
  const ssize_t n = ::read(t.slave(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "ls\r");
}

// The Linux console (a terminal that says it is one) sounds the bell at the
// tone's own pitch and for its length, and is given its defaults back right
// after the tone and again at release; other terminals get the bell alone.
TEST(TerminalConsole, ToneOnTheLinuxConsoleTunesTheBellAndPutsItBack) {
  struct Case {
    const char* term;
    const char* tone;  // everything sent from the tone's start to its end
    bool defaults_at_release;
  };
  // clang-format off
  const Case cases[] = {
      {"linux", "\x1b[10;420]\x1b[11;549]\a\x1b[10]\x1b[11]", true},
      {"xterm-256color", "\a", false},
      {"screen", "\a", false},
      {nullptr, "\a", false},
  };
  // clang-format on
  for (const Case& k : cases) {
    const std::string term = k.term ? k.term : "(not set)";
    FakeTerminal t;
    ASSERT_TRUE(t.ok());
    auto c = console_on(t, -1, 50, with_term(k.term));
    ASSERT_EQ(c->open(), ConsoleOpen::Ok);
    c->idle(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.clear_output();
    const auto began = std::chrono::steady_clock::now();
    c->beep(420, 549);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(549)) << term;
    EXPECT_TRUE(t.wait_for(k.tone)) << term;
    EXPECT_EQ(t.output(), k.tone) << term;
    t.clear_output();
    c->close();
    EXPECT_TRUE(t.wait_for("\x1b[?25h")) << term;
    EXPECT_EQ(t.output().find("\x1b[10]\x1b[11]") != std::string::npos, k.defaults_at_release)
        << term << ": " << testing::PrintToString(t.output());
  }
}

// ---- faults beneath the real terminal code ---------------------------------

// Faults for the system calls of the terminal console: every other call of
// the entries named fails first with the errno given; writes move at most
// write_limit bytes each.
struct Faults {
  std::set<std::string> entries;
  int error = 0;
  std::size_t write_limit = 0;
  std::map<std::string, int> made;
  int failed = 0;

  bool fail(const std::string& entry) {
    if (!entries.count(entry)) return false;
    if (made[entry]++ % 2 != 0) return false;
    ++failed;
    errno = error;
    return true;
  }
};

template <class R, class... Args>
void inject(std::function<R(Args...)>& call, const std::shared_ptr<Faults>& faults,
            const char* entry) {
  call = [faults, entry, real = call](Args... args) -> R {
    if (faults->fail(entry)) return static_cast<R>(-1);
    return real(args...);
  };
}

TerminalCalls faulty(const std::shared_ptr<Faults>& f) {
  TerminalCalls c;
  inject(c.open, f, "open");
  inject(c.read, f, "read");
  inject(c.write, f, "write");
  inject(c.poll, f, "poll");
  inject(c.tcgetattr, f, "tcgetattr");
  inject(c.tcsetattr, f, "tcsetattr");
  inject(c.fstat, f, "fstat");
  inject(c.tcgetsid, f, "tcgetsid");
  inject(c.getsid, f, "getsid");
  inject(c.window_size, f, "window_size");
  inject(c.input_waiting, f, "input_waiting");
  inject(c.sigaction, f, "sigaction");
  inject(c.nanosleep, f, "nanosleep");
  if (f->write_limit > 0) {
    c.write = [f, real = c.write](int fd, const void* data, std::size_t length) {
      return real(fd, data, std::min(length, f->write_limit));
    };
  }
  return c;
}

const std::set<std::string> kAllEntries = {
    "open",     "read",   "write",       "poll",          "tcgetattr", "tcsetattr", "fstat",
    "tcgetsid", "getsid", "window_size", "input_waiting", "sigaction", "nanosleep"};

// What a short session leaves behind: every byte the terminal received, the
// keys read, the error output, whether a break was seen, the modes after.
struct Session {
  ConsoleOpen opened = ConsoleOpen::NoConsole;
  std::string terminal;
  std::vector<int> keys;
  std::string error_output;
  bool broke = false;
  bool modes_restored = false;
  ConsoleInfo info;
};

Session play(TerminalCalls calls) {
  Session s;
  FakeTerminal t;
  if (!t.ok()) return s;
  int err[2];
  if (pipe(err) != 0) return s;
  TerminalOptions o;
  o.tty_path = t.name();
  o.error_fd = err[1];
  o.handle_signals = true;
  o.calls = std::move(calls);
  auto c = make_terminal_console(o);
  s.opened = c->open();
  if (s.opened == ConsoleOpen::Ok) {
    c->info(s.info);
    std::vector<ConsoleCell> cells;
    for (char ch : std::string("Confirma <ENTER>."))
      cells.push_back(ConsoleCell{static_cast<char32_t>(ch), 0x07});
    c->write_cells(ConsoleRect{0, 9, 16, 9}, cells);
    c->set_cursor_position(9, 17);
    c->set_input_mode();
    c->idle(0);
    t.type("ab\r");
    s.keys = codes(read_events(*c, 3));
    const std::string text = "\r\nCancelled at: INKEY (0)\r\n";
    c->write_error(text.data(), text.size());
    c->beep(420, 30);
    s.broke = c->take_break();
    c->close();
    t.wait_for("\x1b[?25h");
  }
  termios now{};
  tcgetattr(t.slave(), &now);
  s.modes_restored = same_modes(now, t.original());
  s.terminal = t.output();
  ::close(err[1]);
  char buf[256];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
    s.error_output.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  return s;
}

// Interruptions, partial transfers and a device that is busy now and then
// change nothing: every call is made again or continued, and the session is
// the same byte for byte as one without faults.
TEST(TerminalSystemCalls, TransientFaultsChangeNothing) {
  const Session clean = play(TerminalCalls{});
  ASSERT_EQ(clean.opened, ConsoleOpen::Ok);
  ASSERT_EQ(clean.keys, (std::vector<int>{'a', 'b', 13}));
  ASSERT_EQ(clean.error_output, "\r\nCancelled at: INKEY (0)\r\n");
  ASSERT_TRUE(clean.modes_restored);
  ASSERT_FALSE(clean.broke);

  struct Case {
    const char* name;
    std::set<std::string> entries;
    int error;
    std::size_t write_limit;
  };
  // clang-format off
  const Case cases[] = {
      {"EINTR at every call", kAllEntries, EINTR, 0},
      {"one byte per write", {}, 0, 1},
      {"three bytes per write, interrupted as well", kAllEntries, EINTR, 3},
      {"EAGAIN on writes", {"write"}, EAGAIN, 0},
      {"EAGAIN on reads", {"read"}, EAGAIN, 0},
  };
  // clang-format on
  for (const Case& k : cases) {
    auto f = std::make_shared<Faults>();
    f->entries = k.entries;
    f->error = k.error;
    f->write_limit = k.write_limit;
    const Session s = play(faulty(f));
    if (!k.entries.empty()) {
      EXPECT_GT(f->failed, 0) << k.name;
      // The device is known from the terminal itself, so the session
      // entries are not needed.
      for (const std::string& e : k.entries) {
        if (e != "tcgetsid" && e != "getsid") {
          EXPECT_GT(f->made[e], 1) << k.name << ": " << e << " not called after its fault";
        }
      }
    }
    EXPECT_EQ(s.opened, ConsoleOpen::Ok) << k.name;
    EXPECT_EQ(s.info.rows, clean.info.rows) << k.name;
    EXPECT_EQ(s.info.cursor_row, clean.info.cursor_row) << k.name;
    EXPECT_EQ(s.keys, clean.keys) << k.name;
    EXPECT_EQ(s.error_output, clean.error_output) << k.name;
    EXPECT_EQ(s.terminal, clean.terminal) << k.name;
    EXPECT_FALSE(s.broke) << k.name;
    EXPECT_TRUE(s.modes_restored) << k.name;
  }
}

// A terminal that refuses to be written or read is gone: the run sees a break
// (once), sends nothing more, and the release still puts the modes back.
TEST(TerminalSystemCalls, ARefusingTerminalIsABreak) {
  struct Case {
    const char* name;
    const char* entry;
    int error;
  };
  // clang-format off
  const Case cases[] = {
      {"write EIO", "write", EIO},
      {"write ENXIO", "write", ENXIO},
      {"write ENOSPC", "write", ENOSPC},
      {"read EIO", "read", EIO},
  };
  // clang-format on
  for (const Case& k : cases) {
    FakeTerminal t;
    ASSERT_TRUE(t.ok());
    bool refusing = false;
    std::string entry = k.entry;
    int writes_after = 0;
    TerminalCalls calls;
    calls.write = [&, real = calls.write](int fd, const void* data, std::size_t length) -> ssize_t {
      if (refusing && entry == "write") {
        ++writes_after;
        errno = k.error;
        return -1;
      }
      return real(fd, data, length);
    };
    calls.read = [&, real = calls.read](int fd, void* data, std::size_t length) -> ssize_t {
      if (refusing && entry == "read") {
        errno = k.error;
        return -1;
      }
      return real(fd, data, length);
    };
    auto c = console_on(t, -1, 50, calls);
    ASSERT_EQ(c->open(), ConsoleOpen::Ok);
    refusing = true;
    t.type("x");
    std::vector<ConsoleCell> cells(5, ConsoleCell{U'z', 0x07});
    c->write_cells(ConsoleRect{0, 3, 4, 3}, cells);
    int count = 0;
    c->input_count(count);
    EXPECT_TRUE(c->take_break()) << k.name;
    EXPECT_FALSE(c->take_break()) << k.name << ": reported once";
    const int writes_seen = writes_after;
    c->write_cells(ConsoleRect{0, 4, 4, 4}, cells);
    c->input_count(count);
    c->idle(5);
    EXPECT_LE(writes_after, writes_seen) << k.name << ": a dead terminal is not written again";
    c->close();
    termios now{};
    tcgetattr(t.slave(), &now);
    EXPECT_TRUE(same_modes(now, t.original())) << k.name;
  }
}

// A wait whose poll fails at once is still a wait: a key read does not spin.
TEST(TerminalSystemCalls, AFailingPollStillPauses) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  bool failing = false;
  int polls = 0;
  TerminalCalls calls;
  calls.poll = [&, real = calls.poll](pollfd* fds, nfds_t n, int timeout) {
    if (!failing) return real(fds, n, timeout);
    ++polls;
    errno = ENOMEM;
    return -1;
  };
  auto c = console_on(t, -1, 50, calls);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  failing = true;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) c->idle(20);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  EXPECT_GT(polls, 0);
  EXPECT_FALSE(c->take_break());
  c->close();
}

}  // namespace
}  // namespace kov
