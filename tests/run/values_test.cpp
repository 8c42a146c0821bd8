#include "run/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_record.h"
#include "support/dbf_builder.h"
#include "support/scripted_run.h"

namespace kov {
namespace {

using test::DbfBuilder;
using test::ScriptedRun;

// ---------------------------------------------------------------- pure rules

struct TextCase {
  std::string left, right;
  bool equal;
};

TEST(TextEqual, PrefixRuleWithoutTrimmingOrFolding) {
  // clang-format off
  const TextCase cases[] = {
      {"202608", "202608", true},
      {"202608  ", "202608", true},   // trailing blanks of the left text
      {"20260", "202608", false},     // shorter left text
      {"2026089X", "202608", true},   // anything after the prefix
      {"202608", "202608  ", false},  // blanks of the right text are bytes too
      {"abc", "", true},              // empty right: always equal
      {"", "", true},
      {"", "a", false},               // empty left, non-empty right
      {"1ffff", "1FFFF", false},      // no case folding
      {"1 F F F F ", "1FFFF", false},
      {std::string("\x80\x01", 2), std::string("\x80", 1), true},
      {std::string("\x80", 1), std::string("\x7F", 1), false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},  // a zero byte is a byte
  };
  // clang-format on
  for (const TextCase& c : cases) {
    SCOPED_TRACE("\"" + c.left + "\" = \"" + c.right + "\"");
    EXPECT_EQ(text_equal(c.left, c.right), c.equal);
  }
}

TEST(PeriodPicture, AlwaysSevenCharacters) {
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {"202608", "2026/08"},   {"2026", "2026/  "},       {"20", "20  /  "},
      {"", "    /  "},         {"      ", "    /  "},       {"20260899", "2026/08"},
      {"abcdef", "abcd/ef"},   {"2026/08", "2026//0"},    {"20260", "2026/0 "},
  };
  // clang-format on
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(period_picture(text), shown) << "\"" << text << "\"";
  }
  // A value that is not a text pictures as the empty text.
  EXPECT_EQ(period_picture_of(Value{202608.0}), "    /  ");
  EXPECT_EQ(period_picture_of(Value{std::string("202607")}), "2026/07");
}

// ----------------------------------------------------- operators on a run

// A run's error system with a handler that records each raise and answers
// with a fixed value.
class OperatorTest : public ::testing::Test {
 protected:
  OperatorTest() {
    r.prepare().errors().install([this](ErrorRecord& record) {
      raised.push_back(record);
      return answer;
    });
  }
  ErrorSystem& errors() { return r.last_run().errors(); }

  ScriptedRun r;
  std::vector<ErrorRecord> raised;
  Value answer = std::string("substitute");
};

TEST_F(OperatorTest, ComparisonsOfComparableKindsRaiseNothing) {
  struct Case {
    Value left, right;
    bool equal;
  };
  // clang-format off
  const Case cases[] = {
      {std::string("202608  "), std::string("202608"), true},
      {std::string("20260"), std::string("202608"), false},
      {2.5, 2.5, true},
      {2.5, 2.0, false},
      {Date{2461000}, Date{2461000}, true},
      {Date{2461000}, Date{2461001}, false},
      {true, true, true},
      {true, false, false},
      {Nil{}, Nil{}, true},
      {Nil{}, std::string(""), false},  // nothing equals only nothing
      {0.0, Nil{}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(op_equal(errors(), c.left, c.right), Value{c.equal});
    EXPECT_EQ(op_not_equal(errors(), c.left, c.right), Value{!c.equal});
  }
  EXPECT_TRUE(raised.empty());
}

TEST_F(OperatorTest, MixedKindsRaiseTheOperatorsArgumentError) {
  struct Case {
    const char* op;
    Value left, right;
    int subcode;
  };
  // clang-format off
  const Case cases[] = {
      {"=", 202608.0, std::string("202608"), 1071},
      {"=", std::string("1"), true, 1071},
      {"=", Date{5}, 5.0, 1071},
      {"<>", std::string("202608"), 202608.0, 1072},
      {"<>", true, std::string("T"), 1072},
      {"+", std::string("1"), 1.0, 1081},
      {"+", true, false, 1081},
      {"+", Nil{}, std::string("F"), 1081},
      {"+", std::string("F"), Date{3}, 1081},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    raised.clear();
    const std::string op = c.op;
    const Value result = op == "="    ? op_equal(errors(), c.left, c.right)
                         : op == "<>" ? op_not_equal(errors(), c.left, c.right)
                                      : op_plus(errors(), c.left, c.right);
    EXPECT_EQ(result, answer);  // the substitute is the result
    ASSERT_EQ(raised.size(), 1u);
    const ErrorRecord& e = raised[0];
    EXPECT_EQ(e.subsystem, "BASE");
    EXPECT_EQ(e.gencode(), 1);
    EXPECT_EQ(e.subcode, c.subcode);
    EXPECT_EQ(e.description, "Argument error");
    EXPECT_EQ(e.operation, op);
    EXPECT_EQ(e.severity, 2);
    EXPECT_EQ(e.oscode, 0);
    EXPECT_EQ(e.permissions(), permission::kSubstitute);
    EXPECT_EQ(e.args, (std::vector<Value>{c.left, c.right}));
  }
}

TEST_F(OperatorTest, PlusJoinsTextsAndAddsNumbersAndDates) {
  struct Case {
    Value left, right, sum;
  };
  // clang-format off
  const Case cases[] = {
      {std::string("1 "), std::string("F "), std::string("1 F ")},
      {std::string(""), std::string("F"), std::string("F")},
      {std::string("1"), std::string(""), std::string("1")},
      {1.0, 2.5, 3.5},
      {Date{2461000}, 3.0, Date{2461003}},
      {-2.0, Date{2461000}, Date{2460998}},
      {Date{10}, Date{20}, Date{30}},
      {Date{2461000}, 1e300, Date{2147483647}},  // saturates instead of overflowing
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(op_plus(errors(), c.left, c.right), c.sum);
  EXPECT_TRUE(raised.empty());
}

// ------------------------------------------------------------------ names

class NameTest : public OperatorTest {
 protected:
  kov::Run& run() { return r.last_run(); }
};

TEST_F(NameTest, FieldOfTheCurrentTableComesBeforeTheVariable) {
  r.put(
      "s_ctr.dbf",
      DbfBuilder().field("ctr_mvm", 'C', 6).field("WDATPRO", 'C', 8).record({"202607", "202607"}));
  assign_name(run(), "WDATPRO", std::string("202608"));
  EXPECT_EQ(read_name(run(), "WDATPRO"), Value{std::string("202608")});

  ASSERT_TRUE(run().tables().open("s_ctr", std::string("CTR")));
  EXPECT_EQ(read_name(run(), "CTR_MVM"), Value{std::string("202607")});  // stored lower case
  EXPECT_EQ(read_name(run(), "WDATPRO"), Value{std::string("202607  ")});
  // Assignment goes to the variable even while a field has that name.
  assign_name(run(), "WDATPRO", std::string("X"));
  EXPECT_EQ(read_name(run(), "WDATPRO"), Value{std::string("202607  ")});
  EXPECT_EQ(*run().find_variable("WDATPRO"), Value{std::string("X")});
  EXPECT_EQ(read_aliased(run(), "CTR", "CTR_MVM"), Value{std::string("202607")});
  EXPECT_TRUE(raised.empty());
  run().tables().close_all();
}

TEST_F(NameTest, MissingNameRaisesAndRetriesWithOneRecord) {
  int calls = 0;
  run().errors().install([&](ErrorRecord& record) -> Value {
    raised.push_back(record);
    // The second retry finds the name: the lookup is made again each time.
    if (++calls == 2) assign_name(run(), "CTR_MVM", std::string("found"));
    return true;
  });
  EXPECT_EQ(read_name(run(), "CTR_MVM"), Value{std::string("found")});
  ASSERT_EQ(raised.size(), 2u);
  for (const ErrorRecord& e : raised) {
    EXPECT_EQ(e.subsystem, "BASE");
    EXPECT_EQ(e.gencode(), 14);
    EXPECT_EQ(e.subcode, 1003);
    EXPECT_EQ(e.description, "Variable does not exist");
    EXPECT_EQ(e.operation, "CTR_MVM");
    EXPECT_EQ(e.filename, "");
    EXPECT_EQ(e.permissions(), permission::kRetry);
    EXPECT_EQ(e.severity, 2);
  }
  EXPECT_EQ(raised[0].tries, 1);
  EXPECT_EQ(raised[1].tries, 2);  // the same record, raised again
}

TEST_F(NameTest, QuitWhileAskingUnwindsWithoutAValue) {
  run().errors().install([&](ErrorRecord& record) -> Value {
    raised.push_back(record);
    run().control().request_quit();
    return false;
  });
  EXPECT_THROW(read_name(run(), "WNMRFLHOK"), RunQuit);
  EXPECT_EQ(raised.size(), 1u);
}

}  // namespace
}  // namespace kov
