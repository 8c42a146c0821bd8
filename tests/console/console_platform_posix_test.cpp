// The terminal console driven against a pseudo-terminal: the test plays the
// terminal on the master side (answers the cursor query, types keys, reads
// what the program sends).
#include "console/console_platform_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/keyboard.h"

namespace kov {
namespace {

// Owns both ends of the pseudo-terminal and, in threaded use, the reader. The console under test
// opens the slave by name, while this object keeps its own slave descriptor so that the tests can
// still read the terminal modes after the console has closed.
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
    // On failure the name stays empty and the descriptors stay -1. ok() then gives false, and the
    // destructor closes nothing.
    if (openpty(&master_, &slave_, name, nullptr, &ws) != 0) return;
    name_ = name;
    // Saved before a console has touched the terminal, so it is the state that closing has to
    // bring back.
    tcgetattr(slave_, &original_);
    // Started last, when the fields that the loop uses are ready.
    if (threaded_) reader_ = std::thread([this] { read_loop(); });
  }
  ~FakeTerminal() {
    // The reader is stopped and joined before the descriptors are closed, because it still polls
    // the master until it sees the flag.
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
    // A short write counts as a failure too. The assertion leaves only this function, so the
    // calling test goes on after it.
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string output() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!threaded_) {
      pollfd p{master_, POLLIN, 0};
      char buf[4096];
      // The zero timeout makes this take what is there and return without waiting. In threaded use
      // the reader does the reading, and this call only copies the result.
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
  // Closing the master is what the slave side sees as a lost terminal. The reader has to be gone
  // first, and -1 keeps the destructor from closing the descriptor twice.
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
      // The 10 ms limit lets the loop notice stop_ even when the program sends nothing.
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      // Searches all the output collected so far, so a query split over two reads is still found.
      // The flag keeps the answer to one.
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
  // Set by the test's thread and read by the reader without the mutex, hence atomic. The mutex
  // guards output_.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

// Compares the four flag words and the control characters. Line speeds are not compared.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Returns the console unopened; the test calls open() itself. Signal handling is switched off
// here, and the one test that needs it fills in its own options.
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
    // Mouse events become -1000, so a stray one shows up in the comparison instead of being
    // dropped.
    out.push_back(e.kind == InputEvent::Kind::Key ? translate_key(e.key) : -1000);
  }
  return out;
}

TEST(TerminalConsole, NoTerminalIsNoConsole) {
  TerminalOptions o;
  o.tty_path = "/nonexistent/tty";
  o.handle_signals = false;
  EXPECT_EQ(make_terminal_console(o)->open(), ConsoleOpen::NoConsole);
  // This path can be opened, unlike the one above, so it is the terminal check that has to turn it
  // down.
  o.tty_path = "/dev/null";  // not a terminal
  EXPECT_EQ(make_terminal_console(o)->open(), ConsoleOpen::NoConsole);
}

TEST(TerminalConsole, OpenTakesSizeCursorAndRawModeAndCloseRestores) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  // Changes the size from the 25 by 80 the terminal was made with, so the numbers below can only
  // come from asking the terminal at open().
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
  // A terminal cannot be asked for its contents, so reading cells fails until there is something
  // the console has to report.
  EXPECT_FALSE(c->read_cells(ConsoleRect{0, 0, 9, 0}, cells));
  bool button = true;
  EXPECT_FALSE(c->close_button(button));

  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(now.c_oflag, t.original().c_oflag) << "output processing is left alone";

  c->set_input_mode();
  // Waiting is what sends collected output; idle(0) does so without losing time.
  c->idle(0);
  EXPECT_TRUE(t.wait_for("\x1b[?1000h\x1b[?1002h\x1b[?1006h"));

  c->set_cursor_shape(13, false);
  c->idle(0);
  // Not sent before close(), so closing has to send this last position itself: row 3, column 4
  // counted from 0 is "4;5" on the terminal.
  c->set_cursor_position(3, 4);
  c->close();
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(same_modes(now, t.original()));
  EXPECT_TRUE(t.wait_for("\x1b[?1006l\x1b[?1002l\x1b[?1000l"));
  // The cursor is left where the run left it, visible, in the terminal's
  // own colours.
  const std::string out = t.output();
  // Keeps only what follows the last hiding of the cursor; the sequence is 6 bytes long. Earlier
  // output could otherwise satisfy the checks below.
  const std::string tail = out.substr(out.rfind("\x1b[?25l") + 6);
  EXPECT_NE(tail.find("\x1b[4;5H"), std::string::npos) << testing::PrintToString(tail);
  EXPECT_NE(tail.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalConsole, WithoutAnAnswerTheCursorIsAtTheTop) {
  // The empty answer means that the cursor query gets no reply, and open() still has to succeed.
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
  // In these replies 2 means reset and 1 means set. Mode 1036 must therefore be switched on and
  // off again, and 1039 must not be touched.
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
  // Showing the cursor belongs to closing. Once it has arrived, the output is far enough along for
  // the two absence checks to mean something.
  EXPECT_TRUE(quiet.wait_for("\x1b[?25h"));
  EXPECT_EQ(quiet.output().find("\x1b[?1036h"), std::string::npos);
  EXPECT_EQ(quiet.output().find("\x1b[?1036l"), std::string::npos);
}

TEST(TerminalConsole, KeysTypedBeforeTheAnswerAreKept) {
  // The 'x' and the Enter stand in front of the cursor report, in the same bytes. They have to be
  // parted from it and kept for the first read.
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
  t.type("\x1b" "c");  // Alt+C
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
  // The two UTF-8 bytes of 'é' make one key, with its code page 437 value 130.
  EXPECT_EQ(translate_key(got[0].key), 130);
  ASSERT_EQ(got[1].kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(got[1].mouse.buttons, mouse::kLeftButton);
  // The terminal counts from 1 and the event from 0, so "3;2" becomes x 2, y 1. The final 'M' is a
  // press and the 'm' a release, which leaves no button down.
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
    // Much longer than the 50 ms escape time, and both pieces arrive well inside the tone. If the
    // bytes were first looked at after it, Esc and 'c' would stand side by side and read as Alt+C.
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
  // Only the cursor position that counts is sent. The rectangle starts at column 3, row 2, hence
  // "3;4". Each change of attribute gives one colour sequence. The Esc character is drawn as an
  // arrow, since the raw byte would start a sequence, and a carriage return suffices to get back
  // to column 0 of the same row.
  const std::string expected = "\x1b[3;4H\x1b[0;37;40mHi\x1b[97;44m\xe2\x86\x90\r";
  EXPECT_TRUE(t.wait_for(expected));
  EXPECT_EQ(t.output(), expected);
}

TEST(TerminalConsole, ErrorOutputOnTheSameTerminalIsFollowed) {
  FakeTerminal t;
  ASSERT_TRUE(t.ok());
  // A second descriptor on the same terminal, as standard error usually is. O_NOCTTY keeps it from
  // becoming the test's controlling terminal.
  int err = ::open(t.name().c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(err, 0);
  auto c = console_on(t, err);
  ASSERT_EQ(c->open(), ConsoleOpen::Ok);
  std::vector<ConsoleCell> prompt;
  for (char ch : std::string("Confirma")) prompt.push_back(ConsoleCell{static_cast<char32_t>(ch), 0x07});
  c->write_cells(ConsoleRect{0, 24, 7, 24}, prompt);
  c->set_cursor_position(24, 8);
  // The trace comes in four writes, so the followed cursor position has to carry over from one to
  // the next.
  const std::string pieces[] = {"\r\n", "Cancelled at: ", "INKEY (0)", "\r\n"};
  for (const std::string& p : pieces) c->write_error(p.data(), p.size());
  EXPECT_TRUE(t.wait_for("Cancelled at: INKEY (0)"));

  ConsoleInfo info;
  ASSERT_TRUE(c->info(info));
  // The prompt moves from row 24 to 23 with the first line feed and to 22 with the second, and the
  // trace ends on row 23. Hence the rows read below.
  EXPECT_EQ(info.cursor_row, 24);  // two lines fed on the last row: scrolled twice
  EXPECT_EQ(info.cursor_col, 0);
  std::vector<ConsoleCell> cells;
  ASSERT_TRUE(c->read_cells(ConsoleRect{0, 22, 79, 24}, cells));
  ASSERT_EQ(cells.size(), 240u);
  auto text = [&](int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s += static_cast<char>(cells[static_cast<std::size_t>(row * 80 + col)].ch);
    // For a blank row the search gives npos, and adding 1 turns that into 0, so the result is an
    // empty string.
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
  // Contains a byte above 127 and a clear-screen sequence, so a changed character or a followed
  // sequence would show.
  const std::string bytes = "\r\nCancelled at: \x82\x1b[2J";
  c->write_error(bytes.data(), bytes.size());
  char buf[64];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), bytes) << "a file gets the bytes as they are";
  ConsoleInfo info;
  c->info(info);
  EXPECT_EQ(info.cursor_row, 9);
  EXPECT_EQ(info.cursor_col, 34);
  std::vector<ConsoleCell> cells;
  // Nothing was written over the screen, so there is nothing to read back, unlike in the test
  // above.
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
  // The lost terminal is noticed when the console looks for input. The count itself does not
  // matter here.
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
    // handle_signals is left as it is by default, unlike in console_on().
    TerminalOptions o;
    o.tty_path = t.name();
    o.error_fd = -1;
    auto c = make_terminal_console(o);
    // The child leaves with _exit, so it does not run the parent's cleanup or go on with the
    // tests. Code 3 means that the terminal did not open, and 4 that the signal failed to end the
    // process.
    if (c->open() != ConsoleOpen::Ok) _exit(3);
    c->set_input_mode();
    c->set_cursor_shape(13, false);
    int count;
    // Sends the mouse modes and the hidden cursor before the signal, so there is something to
    // undo.
    c->input_count(count);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Death by the signal itself is required, not a plain exit from a handler, so a waiting parent
  // sees the true cause.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(same_modes(now, t.original()));
  // Read only after the child is gone; the bytes are still waiting because the test holds the
  // slave open.
  EXPECT_TRUE(t.wait_for("\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h"));
}

}  // namespace
}  // namespace kov
