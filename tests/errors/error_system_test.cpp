/*
 * Checks the protocol between code that raises an error, the installed handler and the run. The
 * tests install small lambdas as handlers and raise records with chosen permissions; the outcome
 * comes back as an Answer or a value, as RunQuit when a quit is pending, or as UnrecoverableExit
 * when the protocol is broken. The last carries code 9001, 9002 or 9003 and is compared with the
 * text on standard error and, in several tests, with the log. The nesting depth has to be back at
 * 0 after a raise, however it ended.
 */
#include "base/error_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error_rows.h"
#include "errors_fixture.h"

namespace kov {
namespace {

using testing_errors::ErrorsFixture;

// Needs the parentheses: with braces the string would be built from a list of two characters
// instead of 72 dashes.
const std::string kDashes(72, '-');

class ErrorSystemTest : public ErrorsFixture {
 protected:
  // The levels of a failed table open at line 31: the operation inside the
  // procedure.
  ErrorSystemTest()
      : procedure_(control, "KOVILTRA", "koviltra", 31), operation_(control, "DBUSEAREA") {}

  // Expected text on standard error. CR LF stands before the message and before the first level,
  // while the levels themselves end in a bare line feed. A level opened with a module name has it
  // added, as in "KOVILTRA(31) in koviltra".
  static std::string stderr_report(unsigned code, const std::string& text) {
    return "\r\nUnrecoverable error " + std::to_string(code) + ": " + text +
           "\r\nCalled from DBUSEAREA(0)\nCalled from KOVILTRA(31) in koviltra\n";
  }
  // Expected log entry, with bare line feeds throughout and a closing line of dashes. The path and
  // the zero-padded time come from the fixture's fixed program path and clock.
  static std::string log_report(unsigned code, const std::string& text) {
    return "Application Internal Error - /opt/nuv/koviltra\n"
           "Terminated at: 2026.03.07 09:05:02\n"
           "Unrecoverable error " +
           std::to_string(code) + ": " + text +
           "\nCalled from DBUSEAREA(0)\nCalled from KOVILTRA(31) in koviltra\n" + kDashes + "\n";
  }

  // The missing settings table's open error, with the permissions given.
  static ErrorRecord record(unsigned permissions) {
    ErrorRecord r = error_rows::open_error("s_ss.dbf", 2);
    r.set_permissions(permissions);
    return r;
  }

 private:
  // Never read, but their lifetime is what puts the two levels into the reports. They are built in
  // this order and destroyed in reverse, so DBUSEAREA lies inside KOVILTRA and is listed first.
  CallScope procedure_;
  CallScope operation_;
};

TEST_F(ErrorSystemTest, InstallReturnsTheHandlerInForceBefore) {
  // With nothing installed before, the returned handler is empty and tests as false.
  EXPECT_FALSE(errors.install([](ErrorRecord&) -> Value { return true; }));
  ErrorHandler previous = errors.install([](ErrorRecord&) -> Value { return false; });
  ASSERT_TRUE(previous);
  ErrorRecord r;
  // The former handler is called directly, without a raise, so its result is not checked against
  // the record's permissions, which are not set yet.
  EXPECT_EQ(previous(r), Value(true));
  // The second handler is the one in force now.
  r.set_permissions(permission::kDefault);
  EXPECT_EQ(errors.raise(r), Answer::Default);
}

// Which results the raise accepts for which permissions.
TEST_F(ErrorSystemTest, HandlerResultIsCheckedAgainstThePermissions) {
  using namespace permission;
  // In fatal rows the answer is a filler, since the raise does not return. The last row shows that
  // allowing substitution rules out even a true that retry would permit.
  struct Case {
    const char* what;
    unsigned permissions;
    Value result;
    bool fatal;
    Answer answer;
  };
  // clang-format off
  const Case cases[] = {
      {"true with retry", kRetry, true, false, Answer::Retry},
      {"false with default", kDefault, false, false, Answer::Default},
      {"true with retry and default", kRetry | kDefault, true, false, Answer::Retry},
      {"false with retry and default", kRetry | kDefault, false, false, Answer::Default},
      {"true without retry", kDefault, true, true, Answer::Retry},
      {"false without default", kRetry, false, true, Answer::Retry},
      {"false without any permission", 0, false, true, Answer::Retry},
      {"a number", kRetry | kDefault, 0.0, true, Answer::Retry},
      {"a text", kRetry | kDefault, std::string("T"), true, Answer::Retry},
      {"nothing", kRetry | kDefault, Nil{}, true, Answer::Retry},
      {"a logical for a record that allows substitution", kRetry | kSubstitute | kDefault, true,
       true, Answer::Retry},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.install([&](ErrorRecord&) { return c.result; });
    // Cleared so that the log holds this case's entry alone. It also removes the empty entry that
    // log() creates when it looks up a missing name, which would upset the check for an empty map.
    fs.files.clear();
    const std::size_t before = stderr_bytes().size();
    ErrorRecord r = record(c.permissions);
    if (c.fatal) {
      EXPECT_EQ(fatal_code_of([&] { errors.raise(r); }), 9001u);
      EXPECT_EQ(stderr_bytes().substr(before), stderr_report(9001, "Error recovery failure"));
      EXPECT_EQ(log(), log_report(9001, "Error recovery failure"));
    } else {
      EXPECT_EQ(errors.raise(r), c.answer);
      EXPECT_EQ(stderr_bytes().size(), before);
      EXPECT_TRUE(fs.files.empty());
    }
    EXPECT_EQ(errors.depth(), 0);
  }
}

TEST_F(ErrorSystemTest, RaiseWithoutHandlerIsUnrecoverable) {
  ErrorRecord r = record(permission::kRetry);
  EXPECT_EQ(fatal_code_of([&] { errors.raise(r); }), 9002u);
  EXPECT_EQ(stderr_bytes(), stderr_report(9002, "No ERRORBLOCK() for error"));
  EXPECT_EQ(log(), log_report(9002, "No ERRORBLOCK() for error"));
  // Refused before it was counted in.
  EXPECT_EQ(r.tries, 0);
  EXPECT_EQ(errors.depth(), 0);

  // The raise for a value refuses in the same way when no handler is installed.
  EXPECT_EQ(fatal_code_of([&] { errors.raise_for_value(r); }), 9002u);
}

TEST_F(ErrorSystemTest, NinthNestedRaiseIsUnrecoverable) {
  int calls = 0;
  int deepest = 0;
  // Each call raises again from within, so the handler runs at depths 1 to 8. The ninth raise is
  // refused before it reaches the handler, which leaves both calls and deepest at 8.
  errors.install([&](ErrorRecord&) -> Value {
    ++calls;
    deepest = std::max(deepest, errors.depth());
    // A failure inside the handler raises again, one level deeper.
    ErrorRecord inner = record(permission::kRetry);
    return errors.raise(inner) == Answer::Retry;
  });
  ErrorRecord r = record(permission::kRetry);
  EXPECT_EQ(fatal_code_of([&] { errors.raise(r); }), 9003u);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(deepest, 8);
  EXPECT_EQ(stderr_bytes(), stderr_report(9003, "Too many recursive error handler calls"));
  EXPECT_EQ(log(), log_report(9003, "Too many recursive error handler calls"));
  // Every level was counted out while the exit passed through.
  EXPECT_EQ(errors.depth(), 0);
}

TEST_F(ErrorSystemTest, EightNestedRaisesAreAllowed) {
  int calls = 0;
  errors.install([&](ErrorRecord& rec) -> Value {
    ++calls;
    // Stops one raise short of the limit being broken: the calls at depths 1 to 7 raise again and
    // the one at depth 8 just returns.
    if (errors.depth() < ErrorSystem::kMaxDepth) {
      ErrorRecord inner = record(permission::kDefault);
      EXPECT_EQ(errors.raise(inner), Answer::Default);
    }
    // Answers by permission: the seven inner records permit the default and get false, the outer
    // one permits retry and gets true.
    return !rec.can_retry() ? Value(false) : Value(true);
  });
  ErrorRecord r = record(permission::kRetry);
  EXPECT_EQ(errors.raise(r), Answer::Retry);
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(errors.depth(), 0);
  EXPECT_EQ(stderr_bytes(), "");
}

// A raising operation that retries keeps one record for all its attempts.
TEST_F(ErrorSystemTest, TriesCountTheRaisesOfOneRecordWithRetryAllowed) {
  std::vector<int> seen;
  errors.install([&](ErrorRecord& rec) -> Value {
    seen.push_back(rec.tries);
    // The size already includes this call: 1 and 2 give true, 3 gives false, so three raises make
    // two retries.
    return seen.size() < 3;  // retry twice, then give up
  });
  ErrorRecord r = record(permission::kRetry | permission::kDefault);
  int attempts = 0;
  while (errors.raise(r) == Answer::Retry) ++attempts;
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.tries, 3);

  // Without the retry permission the count stays.
  ErrorRecord d = record(permission::kDefault);
  seen.clear();
  errors.install([&](ErrorRecord& rec) -> Value {
    seen.push_back(rec.tries);
    return false;
  });
  errors.raise(d);
  errors.raise(d);
  EXPECT_EQ(seen, (std::vector<int>{0, 0}));

  // Sixteen bits, wrapping.
  ErrorRecord w = record(permission::kRetry | permission::kDefault);
  // The next count goes from 65535 to 0.
  w.tries = 65535;
  errors.raise(w);
  EXPECT_EQ(w.tries, 0);
}

TEST_F(ErrorSystemTest, RemembersTheOsCodeOfTheMostRecentRaise) {
  errors.install([&](ErrorRecord&) -> Value {
    // Checked inside the handler, which shows that the code is stored before the handler is
    // called.
    EXPECT_EQ(errors.last_oscode(), 32);
    return false;
  });
  ErrorRecord r = record(permission::kDefault);
  r.oscode = 32;
  errors.raise(r);
  EXPECT_EQ(errors.last_oscode(), 32);
}

// A cancel (or Quit) while the handler runs answers break, whatever the
// handler returned, even a result that would otherwise be unrecoverable.
TEST_F(ErrorSystemTest, QuitRequestedDuringTheHandlerAnswersBreak) {
  const Value results[] = {Value(true), Value(false), Value(0.0), Value(Nil{})};
  for (const Value& result : results) {
    // A requested quit stays pending, so each result gets a run control and an error system of its
    // own.
    RunControl own;
    ErrorSystem es(own, fatal);
    es.install([&](ErrorRecord&) -> Value {
      own.request_quit();
      return result;
    });
    ErrorRecord r = record(permission::kRetry | permission::kDefault);
    EXPECT_THROW(es.raise(r), RunQuit);
    EXPECT_EQ(es.depth(), 0);
    // Permits nothing, so the quit must be looked at before any check of the result.
    ErrorRecord v = record(0);
    EXPECT_THROW(es.raise_for_value(v), RunQuit);
  }
  EXPECT_EQ(stderr_bytes(), "");
  // Counts the calls and not the files, so even a refused attempt to write the log would show.
  EXPECT_EQ(fs.append_calls, 0);
}

TEST_F(ErrorSystemTest, RaiseForValueReturnsWhateverTheHandlerGives) {
  const Value results[] = {Value(0.0), Value(std::string("x")), Value(true), Value(Nil{})};
  for (const Value& result : results) {
    errors.install([&](ErrorRecord& rec) -> Value {
      EXPECT_TRUE(rec.can_substitute());
      // A record raised for a value never carries an OS code.
      EXPECT_EQ(rec.oscode, 0);
      return result;
    });
    // Given no permissions, yet the handler finds substitution allowed: raise_for_value grants it.
    // The OS code 5 set below is cleared in the record and in last_oscode as well.
    ErrorRecord r;
    r.set_gencode(1);
    r.oscode = 5;
    EXPECT_EQ(errors.raise_for_value(r), result);
    EXPECT_EQ(errors.last_oscode(), 0);
  }
  EXPECT_EQ(stderr_bytes(), "");
}

TEST_F(ErrorSystemTest, RaiseForValueWithoutSubstitutionIsUnrecoverable) {
  errors.install([](ErrorRecord& rec) -> Value {
    // Withdraws the substitution that raise_for_value granted. The permission is checked after the
    // handler returns, so 0.0 is refused although it would normally be accepted.
    rec.set_permissions(0);
    return 0.0;
  });
  ErrorRecord r;
  EXPECT_EQ(fatal_code_of([&] { errors.raise_for_value(r); }), 9001u);
  EXPECT_EQ(stderr_bytes(), stderr_report(9001, "Error recovery failure"));
}

}  // namespace
}  // namespace kov
