/*
 * Checks the report that settles an error record by itself or by asking the user. A table of cases
 * first calls DefaultReport directly with a scripted box; later tests install it in the fixture's
 * ErrorSystem and raise through it, and the last group puts it on the real Alert, fed by keys
 * typed into the scripted console. Results are read from the returned value or the raise's answer,
 * from the pending quit and exit code in the run control, and from the bytes on standard error.
 * Answers and keys have to be scripted before the raise that uses them.
 */
#include "errors/default_report.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error_rows.h"
#include "console/alert.h"
#include "console/keyboard.h"
#include "errors_fixture.h"

namespace kov {
namespace {

using testing_errors::ErrorsFixture;

// Stands in for the alert box: records what it was asked and gives the
// scripted answers in order.
struct ScriptedPrompt {
  // Owns copies of what the box was given, because the text arrives as a view and the options by
  // reference, and the tests read both after the call has returned.
  struct Shown {
    std::string text;
    std::vector<std::string> options;
  };
  // One entry for each expected box. A number is the position in the options counted from 1, 0
  // stands for Esc, and nullopt for a box that was suppressed.
  std::deque<std::optional<int>> answers;
  std::vector<Shown> shown;
  std::function<void()> while_waiting;  // runs while the "box" waits

  // The returned callable keeps a pointer to this object, so the object must stay in place and
  // outlive every report that holds the prompt. The call is recorded first, then while_waiting
  // runs, and the answer is taken last, so the hook sees the state of an open box.
  AlertPrompt prompt() {
    return [this](std::string_view text, const std::vector<std::string>& options) {
      shown.push_back({std::string(text), options});
      if (while_waiting) while_waiting();
      if (answers.empty()) {
        // Running out of answers fails the test but still answers 1, which is Quit in every option
        // list here. A report that keeps asking therefore ends instead of looping forever.
        ADD_FAILURE() << "box shown more often than scripted: " << text;
        return std::optional<int>(1);
      }
      std::optional<int> answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
};

class DefaultReportTest : public ErrorsFixture {};

// How a case should end. Retry, Default and Zero stand for the results true, false and 0.0. Quit
// leaves the result unchecked and is judged by the pending quit, exit code 1 and the text on
// standard error.
enum class Outcome { Retry, Default, Zero, Quit };

// One record, the scripted answers and what should come of them. The rows of kCases fill the
// fields by position, so a new field belongs at the end with a default value, as network_error
// has; anywhere else it would shift the rows.
struct Case {
  const char* what;
  int gencode;
  int subcode;
  const char* subsystem;
  std::uint16_t severity;
  // An empty string differs from nullopt: it replaces the general code's text with nothing, which
  // gives "Error BASE/1081  : +" with both blanks kept.
  std::optional<std::string> description;  // nullopt: the general code's text
  std::string filename;
  std::string operation;
  int oscode;
  unsigned permissions;
  // The size is also the exact number of boxes expected: {0, 0, 0, 3} means four boxes, and an
  // empty list means none.
  std::vector<std::optional<int>> answers;
  // Differs from quit_line in front of the OS code, where the box text has a semicolon and the
  // message line a blank: "s_ss.dbf;(DOS Error 2)" against "s_ss.dbf (DOS Error 2)".
  std::optional<std::string> box;  // nullopt: settled without a box
  std::vector<std::string> options;
  Outcome outcome;
  std::string quit_line;  // the message line on standard error after Quit
  // Expected state of the run's network error flag. It is set in the two rows where a file in use
  // or a failed append lock is settled silently by the default.
  bool network_error = false;
};

// Quit comes first, then Retry, then Default, with the options that are not permitted left out.
// The same answer can so mean different things: 2 is Retry in kQuitRetry and kAll but Default in
// kQuitDefault. The lists must stay above kCases, which copies them while it is initialized in
// order of definition.
const std::vector<std::string> kQuit{"Quit"};
const std::vector<std::string> kQuitRetry{"Quit", "Retry"};
const std::vector<std::string> kQuitDefault{"Quit", "Default"};
const std::vector<std::string> kAll{"Quit", "Retry", "Default"};

constexpr unsigned R = permission::kRetry;
// Adds no option to the box: a record with this permission alone is offered Quit and nothing else.
constexpr unsigned S = permission::kSubstitute;
constexpr unsigned D = permission::kDefault;

// clang-format off
const Case kCases[] = {
    {"open error with an OS code, Quit", 21, 1001, "DBFNTX", 2, {}, "s_ss.dbf", "", 2, R | D,
     {1}, "Error DBFNTX/1001  Open error: s_ss.dbf;(DOS Error 2)", kAll, Outcome::Quit,
     "Error DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)"},
    {"open error, Retry", 21, 1001, "DBFNTX", 2, {}, "s_ctr.dbf", "", 3, R | D, {2},
     "Error DBFNTX/1001  Open error: s_ctr.dbf;(DOS Error 3)", kAll, Outcome::Retry, ""},
    {"open error, Default", 21, 1001, "DBFNTX", 2, {}, "s_ss.dbf", "", 2, R | D, {3},
     "Error DBFNTX/1001  Open error: s_ss.dbf;(DOS Error 2)", kAll, Outcome::Default, ""},
    {"OS code 0: one line, no suffix", 14, 1003, "BASE", 2, {}, "", "SS_DPCNES", 0, R, {1},
     "Error BASE/1003  Variable does not exist: SS_DPCNES", kQuitRetry, Outcome::Quit,
     "Error BASE/1003  Variable does not exist: SS_DPCNES"},
    {"empty description keeps the two blanks", 1, 1081, "BASE", 2, std::string(), "", "+", 0, S,
     {1}, "Error BASE/1081  : +", kQuit, Outcome::Quit, "Error BASE/1081  : +"},
    {"code without a text", 19, 7, "BASE", 2, {}, "", "", 0, 0, {1}, "Error BASE/7  ", kQuit,
     Outcome::Quit, "Error BASE/7  "},
    {"blank file name falls back to the operation", 23, 1010, "DBFNTX", 2, {}, " \t\r\n",
     "CTR_MVM", 0, 0, {1}, "Error DBFNTX/1010  Read error: CTR_MVM", kQuit, Outcome::Quit,
     "Error DBFNTX/1010  Read error: CTR_MVM"},
    {"blank file name and operation: no part", 23, 1010, "DBFNTX", 2, {}, "  ", "\t", 0, 0, {1},
     "Error DBFNTX/1010  Read error", kQuit, Outcome::Quit, "Error DBFNTX/1010  Read error"},
    {"file name with content is taken as it is", 23, 1010, "DBFNTX", 2, {}, " s_ctr.dbf ",
     "CTR_MVM", 0, 0, {1}, "Error DBFNTX/1010  Read error:  s_ctr.dbf ", kQuit, Outcome::Quit,
     "Error DBFNTX/1010  Read error:  s_ctr.dbf "},
    {"severity 1 is a warning", 14, 1003, "BASE", 1, {}, "", "CTR_MVM", 0, R, {1},
     "Warning BASE/1003  Variable does not exist: CTR_MVM", kQuitRetry, Outcome::Quit,
     "Warning BASE/1003  Variable does not exist: CTR_MVM"},
    {"severity 0 is a warning", 24, 1011, "DBFNTX", 0, {}, "s_ss.dbf", "", 5, 0, {1},
     "Warning DBFNTX/1011  Write error: s_ss.dbf;(DOS Error 5)", kQuit, Outcome::Quit,
     "Warning DBFNTX/1011  Write error: s_ss.dbf (DOS Error 5)"},
    {"file in use with default: silent", 21, 1001, "DBFNTX", 2, {}, "s_ctr.dbf", "", 32, R | D,
     {}, {}, {}, Outcome::Default, "", true},
    {"file in use without default: asks", 21, 1001, "DBFNTX", 2, {}, "s_ctr.dbf", "", 32, R, {2},
     "Error DBFNTX/1001  Open error: s_ctr.dbf;(DOS Error 32)", kQuitRetry, Outcome::Retry, ""},
    {"another open error with OS code 32 is not the open error", 20, 1004, "DBFNTX", 2, {},
     "x.dbf", "", 32, D, {2}, "Error DBFNTX/1004  Create error: x.dbf;(DOS Error 32)",
     kQuitDefault, Outcome::Default, ""},
    {"zero divisor with substitution: 0", 5, 1340, "BASE", 2, {}, "", "/", 0, S, {}, {}, {},
     Outcome::Zero, ""},
    {"zero divisor without substitution: asks", 5, 1340, "BASE", 2, {}, "", "/", 0, D, {2},
     "Error BASE/1340  Zero divisor: /", kQuitDefault, Outcome::Default, ""},
    {"lock failure with retry: silent retry", 41, 1038, "DBFNTX", 2, {}, "s_ss.dbf", "", 0, R, {},
     {}, {}, Outcome::Retry, ""},
    {"lock failure without retry: asks", 41, 1038, "DBFNTX", 2, {}, "s_ss.dbf", "", 0, D, {1},
     "Error DBFNTX/1038  Lock failure: s_ss.dbf", kQuitDefault, Outcome::Quit,
     "Error DBFNTX/1038  Lock failure: s_ss.dbf"},
    {"append lock failed with default: silent", 40, 1024, "DBFNTX", 2, {}, "s_ss.dbf", "", 0, D,
     {}, {}, {}, Outcome::Default, "", true},
    {"append lock failed without default: asks", 40, 1024, "DBFNTX", 2, {}, "s_ss.dbf", "", 0, R,
     {2}, "Error DBFNTX/1024  Append lock failed: s_ss.dbf", kQuitRetry, Outcome::Retry, ""},
    {"substitution only: Quit alone", 1, 1071, "BASE", 2, {}, "", "=", 0, S, {1},
     "Error BASE/1071  Argument error: =", kQuit, Outcome::Quit,
     "Error BASE/1071  Argument error: ="},
    {"no permission: Quit alone", 24, 1011, "DBFNTX", 2, {}, "s_ss.dbf", "", 5, 0, {1},
     "Error DBFNTX/1011  Write error: s_ss.dbf;(DOS Error 5)", kQuit, Outcome::Quit,
     "Error DBFNTX/1011  Write error: s_ss.dbf (DOS Error 5)"},
    {"Esc asks again, the same way", 21, 1001, "DBFNTX", 2, {}, "s_ss.dbf", "", 2, R | D,
     {0, 0, 0, 3}, "Error DBFNTX/1001  Open error: s_ss.dbf;(DOS Error 2)", kAll,
     Outcome::Default, ""},
    {"suppressed box goes straight to Quit", 21, 1001, "DBFNTX", 2, {}, "s_ss.dbf", "", 2, R | D,
     {std::nullopt}, "Error DBFNTX/1001  Open error: s_ss.dbf;(DOS Error 2)", kAll,
     Outcome::Quit, "Error DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)"},
    {"Esc, then suppressed", 14, 1003, "BASE", 2, {}, "", "SS_DPCNES", 0, R, {0, std::nullopt},
     "Error BASE/1003  Variable does not exist: SS_DPCNES", kQuitRetry, Outcome::Quit,
     "Error BASE/1003  Variable does not exist: SS_DPCNES"},
};
// clang-format on

ErrorRecord make_record(const Case& c) {
  ErrorRecord r;
  r.set_gencode(c.gencode);
  // Comes after set_gencode, so that nothing the setter does to the description can replace the
  // case's own text. Without one the text belonging to the code stays, such as "Open error" for
  // 21.
  if (c.description) r.description = *c.description;
  r.subcode = c.subcode;
  r.subsystem = c.subsystem;
  r.severity = c.severity;
  r.filename = c.filename;
  r.operation = c.operation;
  r.oscode = c.oscode;
  r.set_permissions(c.permissions);
  return r;
}

// Calls the report itself and not through ErrorSystem, so a quit shows up as a pending request in
// the run control instead of a RunQuit exception.
TEST_F(DefaultReportTest, SettlesAsksAndQuitsByTheRecord) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RunControl own;  // a quit stays pending: one run per case
    // The scopes are opened from the outside in, and the trace lists them from the inside out:
    // DBUSEAREA(0) first, as it is given no line, then KOVILTRA(49).
    CallScope procedure(own, "KOVILTRA", "koviltra", 49);
    CallScope operation(own, "DBUSEAREA");
    ScriptedPrompt box;
    box.answers.assign(c.answers.begin(), c.answers.end());
    DefaultReport report(box.prompt(), screen, own);
    // Standard error belongs to the fixture and grows over all cases, so a case compares just the
    // bytes written after this point.
    const std::size_t before = stderr_bytes().size();

    ErrorRecord r = make_record(c);
    const Value result = report(r);

    // Catches both a missing box and one too many, including answers left over. As an ASSERT it
    // leaves the whole test, so the cases after a mismatch do not run.
    ASSERT_EQ(box.shown.size(), c.answers.size());
    for (const auto& shown : box.shown) {
      EXPECT_EQ(shown.text, c.box);
      EXPECT_EQ(shown.options, c.options);
    }
    EXPECT_EQ(own.network_error(), c.network_error);
    switch (c.outcome) {
      case Outcome::Retry: EXPECT_EQ(result, Value(true)); break;
      case Outcome::Default: EXPECT_EQ(result, Value(false)); break;
      case Outcome::Zero: EXPECT_EQ(result, Value(0.0)); break;
      case Outcome::Quit: break;
    }
    if (c.outcome == Outcome::Quit) {
      EXPECT_TRUE(own.quit_pending());
      EXPECT_EQ(own.exit_code(), 1);
      // Each line is preceded by CR LF and the last one is not ended, so the expected text starts
      // with a line break and stops after two blanks.
      EXPECT_EQ(stderr_bytes().substr(before), "\r\n" + c.quit_line +
                                                   "\r\nCalled from DBUSEAREA(0)  "
                                                   "\r\nCalled from KOVILTRA(49)  ");
    } else {
      EXPECT_FALSE(own.quit_pending());
      EXPECT_EQ(own.exit_code(), 0);
      EXPECT_EQ(stderr_bytes().size(), before);
    }
  }
}

// The record permits both retry and default, so its box offers all three options and answer 2
// means Retry.
ErrorRecord missing_s_ss() { return error_rows::open_error("s_ss.dbf", 2); }

// The missing settings table at line 49, raised through the protocol with
// the report in force: Quit ends the raise with break.
TEST_F(DefaultReportTest, QuitOnTheMissingSettingsTableWritesTheTraceAndBreaks) {
  ScriptedPrompt box;
  box.answers = {1};
  // The handler reaches box through the prompt's pointer, so raises have to happen while box is
  // still alive.
  errors.install(DefaultReport(box.prompt(), screen, control));
  CallScope procedure(control, "KOVILTRA", "koviltra", 49);
  CallScope operation(control, "DBUSEAREA");
  ErrorRecord r = missing_s_ss();
  // The report just leaves the quit pending; it is the raise that turns it into the exception, and
  // it still counts its level out on the way.
  EXPECT_THROW(errors.raise(r), RunQuit);
  EXPECT_EQ(stderr_bytes(),
            "\r\nError DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  "
            "\r\nCalled from KOVILTRA(49)  ");
  EXPECT_EQ(control.exit_code(), 1);
  EXPECT_EQ(errors.depth(), 0);
}

TEST_F(DefaultReportTest, EachRetryBringsTheBoxBackWithTriesCounted) {
  ScriptedPrompt box;
  box.answers = {2, 2, 2, 1};
  ErrorRecord r = missing_s_ss();
  std::vector<int> tries;
  // Reads the caller's own record while the box is open, which shows that the try is counted
  // before the handler is called: the first box already sees 1.
  box.while_waiting = [&] { tries.push_back(r.tries); };
  errors.install(DefaultReport(box.prompt(), screen, control));
  CallScope procedure(control, "KOVILTRA", "koviltra", 49);
  int attempts = 0;
  // The open as a raising operation does it: one record for every attempt.
  auto open_s_ss = [&] {
    while (errors.raise(r) == Answer::Retry) ++attempts;
  };
  EXPECT_THROW(open_s_ss(), RunQuit);
  // The fourth raise throws before the increment, so four boxes make three counted retries.
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(tries, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(box.shown.size(), 4u);
  EXPECT_EQ(box.shown[3].text, box.shown[0].text);
  EXPECT_EQ(control.exit_code(), 1);
}

// A cancel key while the box waits closes it with its highlighted option;
// the report then writes nothing and leaves the exit code to the cancel.
TEST_F(DefaultReportTest, CancelWhileTheBoxWaitsWritesNothing) {
  ScriptedPrompt box;
  box.answers = {1};
  // Requests the quit without going through the report, so the exit code stays 0. The scripted
  // answer 1 would otherwise mean Quit with a message and exit code 1.
  box.while_waiting = [&] { control.request_quit(); };
  errors.install(DefaultReport(box.prompt(), screen, control));
  CallScope procedure(control, "KOVILTRA", "koviltra", 49);
  ErrorRecord r = missing_s_ss();
  EXPECT_THROW(errors.raise(r), RunQuit);
  EXPECT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(stderr_bytes(), "");
  EXPECT_EQ(control.exit_code(), 0);
}

// The write error of a table closed by the end steps.
ErrorRecord write_error_at_close() { return error_rows::write_error("s_ss.dbf", 5); }

// A write failure while the end steps close the tables: the procedure has
// finished, so there is no level to list.
TEST_F(DefaultReportTest, FailureAfterTheProcedureHasNoCalledFromLine) {
  // No CallScope is open here, so the output ends after the message line.
  ScriptedPrompt box;
  box.answers = {1};
  DefaultReport report(box.prompt(), screen, control);
  ErrorRecord r = write_error_at_close();
  report(r);
  EXPECT_EQ(stderr_bytes(), "\r\nError DBFNTX/1011  Write error: s_ss.dbf (DOS Error 5)");
  EXPECT_EQ(control.exit_code(), 1);
  EXPECT_TRUE(control.quit_pending());
}

// The end steps after a cancel still close the tables; a record that cannot
// be written then is not lost silently: Quit reports it and the exit code
// becomes 1.
TEST_F(DefaultReportTest, QuitDuringTheEndStepsOfACancelledRunStillReports) {
  // The quit is pending before the report starts, unlike a cancel that arrives while the box is
  // open. Only the latter silences the report; here it must still write its line and raise the
  // exit code from 0 to 1.
  control.request_quit();  // the cancel that ended the procedure
  ScriptedPrompt box;
  box.answers = {1};
  DefaultReport report(box.prompt(), screen, control);
  ErrorRecord r = write_error_at_close();
  report(r);
  EXPECT_EQ(stderr_bytes(), "\r\nError DBFNTX/1011  Write error: s_ss.dbf (DOS Error 5)");
  EXPECT_EQ(control.exit_code(), 1);
}

// The report as the run builds it, on the real alert box.
class DefaultReportWithAlertTest : public DefaultReportTest {
 protected:
  // Builds the alert box on the scripted keyboard, the report on that box, and puts the report in
  // force. The args stand for the program's arguments, which can suppress the box. The handler
  // goes through this fixture, so report_ has to stay set while raises are made.
  void install(std::vector<std::string> args) {
    alert_ = std::make_unique<Alert>(screen, keyboard_, std::move(args));
    report_ = std::make_unique<DefaultReport>(*alert_, screen, control);
    errors.install([this](ErrorRecord& rec) { return (*report_)(rec); });
  }
  // The open of the missing table as the table layer retries it.
  int open_attempts(ErrorRecord& r) {
    // Both scopes stay open over all attempts, so a Quit on a later try still lists both levels.
    CallScope procedure(control, "KOVILTRA", "koviltra", 49);
    CallScope operation(control, "DBUSEAREA");
    // Starts at 1 for the open that failed first; each Retry adds one, so the keys r and q give 2.
    int attempts = 1;
    try {
      while (errors.raise(r) == Answer::Retry) ++attempts;
    } catch (const RunQuit&) {
      // Tells a Quit from a Default, since both end the loop with the same count.
      quit_ = true;
    }
    return attempts;
  }

  // Declared before alert_ and report_ because members are destroyed in reverse: the report goes
  // before the box it uses, and the box before its keyboard.
  Keyboard keyboard_{console, screen, clock, control, settings.keyboard};
  std::unique_ptr<Alert> alert_;
  std::unique_ptr<DefaultReport> report_;
  bool quit_ = false;
};

const char* const kMissingSsQuit =
    "\r\nError DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)"
    "\r\nCalled from DBUSEAREA(0)  "
    "\r\nCalled from KOVILTRA(49)  ";

TEST_F(DefaultReportWithAlertTest, RetryThenQuitByLetter) {
  install({});
  // Both keys are queued before the first raise: the first box takes r, and the box of the second
  // raise takes q.
  console.type({keys::ch('r'), keys::ch('q')});
  ErrorRecord r = missing_s_ss();
  EXPECT_EQ(open_attempts(r), 2);
  EXPECT_TRUE(quit_);
  EXPECT_EQ(r.tries, 2);
  EXPECT_EQ(stderr_bytes(), kMissingSsQuit);
  EXPECT_EQ(control.exit_code(), 1);
  // The box is gone again.
  for (int row = 9; row <= 14; ++row) EXPECT_EQ(console.row_text(row), "") << row;
}

TEST_F(DefaultReportWithAlertTest, DefaultByLetterGivesUpQuietly) {
  install({});
  // Esc brings the box back within the same raise, so d is read by the second box while the
  // attempts stay at 1.
  console.type({keys::esc(), keys::ch('d')});
  ErrorRecord r = missing_s_ss();
  EXPECT_EQ(open_attempts(r), 1);
  EXPECT_FALSE(quit_);
  EXPECT_EQ(stderr_bytes(), "");
  EXPECT_EQ(control.exit_code(), 0);
}

TEST_F(DefaultReportWithAlertTest, SuppressedBoxQuitsAtOnce) {
  // No key is typed, since the box must not wait for one; the outcome is the same message, trace
  // and exit code as a Quit chosen by hand.
  install({"//noalert"});
  ErrorRecord r = missing_s_ss();
  EXPECT_EQ(open_attempts(r), 1);
  EXPECT_TRUE(quit_);
  EXPECT_EQ(stderr_bytes(), kMissingSsQuit);
  EXPECT_EQ(control.exit_code(), 1);
}

TEST_F(DefaultReportWithAlertTest, CancelKeyWhileTheBoxWaitsLeavesTheReportSilent) {
  install({});
  console.type({keys::alt('c')});
  ErrorRecord r = missing_s_ss();
  EXPECT_EQ(open_attempts(r), 1);
  EXPECT_TRUE(quit_);
  // Looks just for the report's own message, so any other output of the cancel would not fail the
  // test.
  EXPECT_EQ(stderr_bytes().find("Error DBFNTX"), std::string::npos);
  EXPECT_EQ(control.exit_code(), 0);
}

}  // namespace
}  // namespace kov
