// The run frame: start-up, the ways a run ends (cancel, console that cannot
// be had, unrecoverable failure), and what start-up arguments change.
#include "run/run.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

// The trace that a cancel during a confirmation leaves on stderr. The argument is the KOVILTRA
// line that was waiting: the test passes 15 plus the number of the confirmation, so 16 for the
// first and 17 for the second.
std::string cancel_trace(int line) {
  return "\r\nCancelled at: INKEY (0)\r\n__WAIT (0) in ../../../wait\r\nKOVILTRA (" +
         std::to_string(line) + ") in koviltra\r\n";
}

// Keys typed while the header's tone sounds (it starts at 0 and lasts 549 ms).
constexpr std::int64_t kDuringTone = 200;

// Four runs cross the way of cancelling with the confirmation it hits. A cancel ends with exit
// code 0, unlike the unrecoverable failures further down, which end with 1.
TEST(Run, CancelAtEitherConfirmation) {
  struct Case {
    const char* name;
    bool alt_c;  // Alt+C typed; otherwise Ctrl+Break while the run waits
    int confirmation;
  };
  for (const Case& c :
       {Case{"Alt+C, first", true, 1}, Case{"Alt+C, second", true, 2},
        Case{"Ctrl+Break, first", false, 1}, Case{"Ctrl+Break, second", false, 2}}) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.put("s_ss.dbf", SettingsTable{}.build());
    std::vector<InputEvent> typed;
    // An Enter ahead of the cancel answers the first confirmation, so the cancel meets the second.
    // Swapping the two pushes would cancel at the first instead.
    if (c.confirmation == 2) typed.push_back(keys::enter());
    if (c.alt_c) typed.push_back(keys::alt('c'));
    r.keys_at(kDuringTone, typed);
    // The break comes from the wait callback and not from the key queue. In the second case the
    // Enter typed during the tone has already answered the first confirmation, so the wait that
    // triggers the break is the second one.
    if (!c.alt_c) r.on_wait([&r] { r.console().raise_break(); });
    int file_calls = 0;
    r.files().observer = [&](std::string_view, const std::string&) { ++file_calls; };

    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.stderr_bytes(), cancel_trace(15 + c.confirmation));
    EXPECT_EQ(r.row(9), kPrompt);
    EXPECT_EQ(r.row(10), c.confirmation == 2 ? kPrompt : "");
    for (int row = 11; row < 25; ++row) EXPECT_EQ(r.row(row), "") << row;
    // Row 9 or 10: the cursor stays on the row of the prompt that was cancelled.
    EXPECT_EQ(r.console().cursor_row(), 8 + c.confirmation);
    EXPECT_EQ(r.console().cursor_col(), 34);
    EXPECT_EQ(r.tones().size(), 1u);
    EXPECT_EQ(file_calls, 0);  // no table was touched
    EXPECT_FALSE(r.console().is_open());
  }
}

TEST(Run, CancelKeyWaitingAtStartCancelsBeforeTheFirstStatement) {
  ScriptedRun r;
  r.console().set_text(3, 0, U"$ koviltra");
  // Queued with no time given, so the key is already there when run() begins. The trace then names
  // STARTUP and has no KOVILTRA line, because no procedure was entered yet.
  r.keys({keys::alt('c')});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.stderr_bytes(), "\r\nCancelled at: STARTUP (0)\r\n");
  EXPECT_EQ(r.row(3), "$ koviltra");  // the procedure never cleared the screen
  EXPECT_TRUE(r.tones().empty());
}

TEST(Run, KeysTypedDuringTheToneAnswerBothConfirmations) {
  ScriptedRun r;
  r.put("s_ctr.dbf", ControlTable{}.build());
  r.put("s_ss.dbf", SettingsTable{}.build());
  // Both Enters arrive at 200 ms, inside the 549 ms tone, and must be kept until the confirmations
  // ask for them. If the tone's end dropped typed keys, the run would have to wait and idles()
  // would not be 0.
  r.keys_at(kDuringTone, {keys::enter(), keys::enter()});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.idles(), 0);  // neither confirmation had to wait
  ASSERT_FALSE(r.tones().empty());
  EXPECT_EQ(r.tones()[0].at_ms, 0);
  EXPECT_EQ(r.row(14), " Finalizado com SUCESSO");
}

TEST(Run, AnyKeyAnswersAConfirmation) {
  struct Case {
    InputEvent key;
    std::string row;
  };
  const std::string prompt = kPrompt;
  // Only the printable key leaves a mark after the prompt. Ctrl+C counts as a plain answer here,
  // while Alt+C is the key that cancels.
  for (const Case& c : {Case{keys::f(1), prompt}, Case{keys::esc(), prompt},
                        Case{keys::ctrl('c'), prompt}, Case{keys::ch('x'), prompt + "x"}}) {
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.put("s_ss.dbf", SettingsTable{}.build());
    // One key for each of the two confirmations.
    r.keys({c.key, c.key});
    EXPECT_EQ(r.run(), 0);
    EXPECT_EQ(r.row(9), c.row);
    EXPECT_EQ(r.row(10), c.row);
    EXPECT_EQ(r.row(14), " Finalizado com SUCESSO");
    EXPECT_EQ(r.stderr_bytes(), "");
  }
}

// A run on a missing settings table, answered Quit at the box when it shows.
struct ArgumentRun {
  // The whole run happens in the constructor, so a finished object holds only results. No settings
  // table is put in place, which is what brings up the box.
  explicit ArgumentRun(std::vector<std::string> args) {
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.args = std::move(args);
    // Must be set before run(). It counts waits, not boxes as such, so the count equals the boxes
    // shown only as long as nothing else in the run waits.
    r.on_wait([this] {
      ++boxes;
      r.keys({keys::ch('q')});
    });
    exit_code = r.run();
    screen = Snapshot::of(r.console());
  }
  ScriptedRun r;
  int boxes = 0;
  int exit_code = -1;
  Snapshot screen;
};

TEST(Run, OnlyTheAlertSwitchChangesTheRun) {
  // The baseline: one box, answered Quit, exit code 1. Each case below must match its exit code,
  // screen, stderr and tone count, so suppressing the box has the same outcome as answering it
  // with Quit.
  const ArgumentRun plain({});
  EXPECT_EQ(plain.boxes, 1);
  EXPECT_EQ(plain.exit_code, 1);
  struct Case {
    std::vector<std::string> args;
    bool box;
  };
  // clang-format off
  const Case cases[] = {
      {{"foo", "-x", "s_ss.dbf"}, true}, {{"/NOALERT"}, true},          {{"NOALERT"}, true},
      {{"//INFO", "//F:20"}, true},      {{"//noalert"}, false},         {{"x", "//NoAlertPlease"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // back() needs at least one argument, so a case with an empty list cannot be added to the
    // table as it stands.
    SCOPED_TRACE(c.args.back());
    const ArgumentRun run(c.args);
    EXPECT_EQ(run.boxes, c.box ? 1 : 0);
    EXPECT_EQ(run.exit_code, plain.exit_code);
    EXPECT_EQ(run.screen.cells, plain.screen.cells);
    EXPECT_EQ(run.r.stderr_bytes(), plain.r.stderr_bytes());
    EXPECT_EQ(run.r.tones().size(), plain.r.tones().size());
  }
}

TEST(Run, ConsoleThatCannotBeHad) {
  struct Case {
    ConsoleOpen how;
    const char* text;
  };
  for (const Case& c : {Case{ConsoleOpen::NoConsole, "Can't allocate console"},
                        Case{ConsoleOpen::NoOutput, "Can't allocate console (output)"},
                        Case{ConsoleOpen::NoInput, "Can't allocate console (input)"}}) {
    SCOPED_TRACE(c.text);
    ScriptedRun r;
    r.console().set_text(0, 0, U"$ koviltra");
    r.console().fail_open(c.how);
    EXPECT_EQ(r.run(), 1);
    EXPECT_EQ(r.stderr_bytes(), std::string("\r\nUnrecoverable error 10001: ") + c.text + "\r\n");
    // The log is compared whole, so an extra or missing line fails the test. Its lines end in a
    // bare line feed, while the stderr message is framed by carriage return and line feed.
    EXPECT_EQ(r.bytes("pq_out.log"), std::string("Application Internal Error - /opt/nuv/koviltra\n"
                                                 "Terminated at: 2026.12.15 10:30:45\n"
                                                 "Unrecoverable error 10001: ") +
                                         c.text + "\n" + std::string(72, '-') + "\n");
    // The text set before the run is still there, so a failed open leaves the old screen alone.
    EXPECT_EQ(r.row(0), "$ koviltra");
    EXPECT_FALSE(r.console().is_open());
  }
}

// A file system whose writes run out of memory.
class MemoryExhaustedWrites final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

 protected:
  std::unique_ptr<File> wrap(const std::string&, std::unique_ptr<File> file) override {
    return std::make_unique<Wrapped>(std::move(file));
  }

 private:
  struct Wrapped final : FileWrapper {
    using FileWrapper::FileWrapper;
    // Throws before the wrapped file is reached, so no byte gets through. Returning a failed
    // Status instead would test the handling of write errors, not of exhausted memory.
    Status write_at(std::uint64_t, const void*, std::size_t, std::size_t&) override {
      throw std::bad_alloc();
    }
  };
};

TEST(Run, OutOfMemoryEndsTheRunWithoutClosingTables) {
  ScriptedRun r;
  const SettingsTable ss;
  r.put("s_ctr.dbf", ControlTable{}.build());
  r.put("s_ss.dbf", ss.build());
  MemoryExhaustedWrites files(r.faults());
  r.use_files(files);

  EXPECT_EQ(r.run(), 1);
  EXPECT_EQ(r.stderr_bytes(),
            "\r\nUnrecoverable error 9010: Out of memory\r\n"
            "Called from KOVILTRA(51) in koviltra\n");
  const std::string log = r.bytes("pq_out.log");
  EXPECT_NE(log.find("Unrecoverable error 9010: Out of memory\n"), std::string::npos);
  // The changed record was neither committed nor written by a close, nor
  // when the process ends.
  r.end_process();
  // Building the same table again gives the same bytes, so equality means that nothing in the file
  // changed, header included.
  EXPECT_EQ(r.bytes("s_ss.dbf"), ss.build().bytes());
  // Successful runs show their closing message on row 14, so an empty row means the run stopped
  // before that.
  EXPECT_EQ(r.row(14), "");
  EXPECT_FALSE(r.console().is_open());
}

}  // namespace
}  // namespace kov::test
