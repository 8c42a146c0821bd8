/*
 * Checks the error record that failing operations fill in and raise: the texts looked up for
 * general codes, the state of a fresh record, and its setters. The general code and the
 * description are linked, since setting the code overwrites the text, so custom wording has to be
 * assigned after the code. The permission tests read one stored mask back both as a number and
 * through its three query methods.
 */
#include "base/error_record.h"

#include <gtest/gtest.h>

namespace kov {
namespace {

TEST(GeneralCodeText, TextsOfTheCodesAndTheirGaps) {
  // An empty text marks a code that has no wording, whether a gap between known codes or a number
  // outside the table.
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Unknown error"},
      {1, "Argument error"},
      {5, "Zero divisor"},
      {9, ""},
      {10, ""},
      {14, "Variable does not exist"},
      {15, "Alias does not exist"},
      {17, "Illegal characters in alias"},
      {18, "Alias already in use"},
      {19, ""},
      {21, "Open error"},
      {23, "Read error"},
      {24, "Write error"},
      {26, ""},
      {29, ""},
      {30, "Operation not supported"},
      {32, "Corruption detected"},
      {33, "Data type error"},
      {38, "Lock required"},
      {39, "Write not allowed"},
      {40, "Append lock failed"},
      {41, "Lock failure"},
      {42, ""},
      {44, ""},
      {45, "Object destructor failure"},
      {46, "array access"},
      {49, "not an array"},
      {50, "conditional"},
      // Outside the table: no text.
      {51, ""},
      {-1, ""},
      {1001, ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so the streamed code tells which rows failed.
  for (const Case& c : cases) EXPECT_EQ(general_code_text(c.code), c.text) << "code " << c.code;
}

TEST(ErrorRecord, NewRecordIsUnset) {
  // Being const, the record also proves that the getters used below can be called on a constant
  // object.
  const ErrorRecord r;
  EXPECT_TRUE(is_nil(r.cargo));
  EXPECT_TRUE(r.args.empty());
  EXPECT_EQ(r.gencode(), 0);
  EXPECT_EQ(r.description, "");
  EXPECT_EQ(r.filename, "");
  EXPECT_EQ(r.operation, "");
  EXPECT_EQ(r.subsystem, "");
  EXPECT_EQ(r.oscode, 0);
  EXPECT_EQ(r.severity, 0);
  EXPECT_EQ(r.subcode, 0);
  EXPECT_EQ(r.tries, 0);
  EXPECT_FALSE(r.can_retry());
  EXPECT_FALSE(r.can_substitute());
  EXPECT_FALSE(r.can_default());
}

TEST(ErrorRecord, AssigningTheGeneralCodeReplacesTheDescription) {
  ErrorRecord r;
  r.description = "my own words";
  r.set_gencode(21);
  EXPECT_EQ(r.gencode(), 21);
  EXPECT_EQ(r.description, "Open error");
  // A code without a text clears a description set before.
  r.set_gencode(42);
  EXPECT_EQ(r.gencode(), 42);
  EXPECT_EQ(r.description, "");
  // 77 lies beyond the table, where the lookup gives an empty text just as it does for the gap at
  // 42.
  r.set_gencode(77);
  EXPECT_EQ(r.description, "");
}

TEST(ErrorRecord, PermissionsKeepOnlyTheirThreeBits) {
  ErrorRecord r;
  // 0xFF has eight bits set; only the low three are kept, which gives 7.
  r.set_permissions(0xFF);
  EXPECT_EQ(r.permissions(), 7);
  // The extra 8 is dropped, leaving 5 (binary 101): retry and default are set, and the middle bit,
  // substitute, is clear.
  r.set_permissions(permission::kRetry | permission::kDefault | 8u);
  EXPECT_EQ(r.permissions(), 5);
  EXPECT_TRUE(r.can_retry());
  EXPECT_FALSE(r.can_substitute());
  EXPECT_TRUE(r.can_default());
  // Setting replaces the earlier mask instead of adding to it, so retry and default are gone
  // afterwards.
  r.set_permissions(permission::kSubstitute);
  EXPECT_FALSE(r.can_retry());
  EXPECT_TRUE(r.can_substitute());
  EXPECT_FALSE(r.can_default());
}

}  // namespace
}  // namespace kov
