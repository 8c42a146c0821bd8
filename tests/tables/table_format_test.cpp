// The table layout rules: version bytes, field kinds and widths, names,
// aliases, dates and value conversions.
#include "tables/table_format.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace kov::dbf {
namespace {

// Tries each of the 256 byte values, so a version added to the layer or dropped from it fails here
// until the set is changed to match. The table after the sweep then checks what an accepted
// version implies.
TEST(TableFormat, ExactlyTheListedVersionBytesAreAccepted) {
  const std::set<int> accepted = {0x03, 0x07, 0x83, 0x87, 0xF5, 0xE5, 0x30,
                                  0x31, 0x32, 0x06, 0x86, 0xE6, 0xF6};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(version_info(static_cast<std::uint8_t>(v), 0).accepted, accepted.count(v) == 1)
        << std::hex << v;
  }
  // For 0x30, 0x31 and 0x32 the memo file hangs on bit 0x02 of byte 28: 2 and 3 give Fpt, 0 and 1
  // give None. Version 0x03 with byte 28 set to 2 stays at None, so the bit does not count there.
  const struct {
    std::uint8_t version, byte28;
    MemoKind memo;
    bool vfp, password;
    // clang-format off
  } cases[] = {
      {0x03, 2, MemoKind::None, false, false}, {0x83, 0, MemoKind::Dbt, false, false},
      {0x87, 0, MemoKind::Dbt, false, false},  {0xF5, 0, MemoKind::Fpt, false, false},
      {0xE5, 0, MemoKind::Smt, false, false},  {0x30, 0, MemoKind::None, true, false},
      {0x30, 2, MemoKind::Fpt, true, false},   {0x31, 3, MemoKind::Fpt, true, false},
      {0x32, 1, MemoKind::None, true, false},  {0x06, 0, MemoKind::None, false, true},
      {0x86, 0, MemoKind::Dbt, false, true},   {0xE6, 0, MemoKind::Smt, false, true},
      {0xF6, 0, MemoKind::Fpt, false, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    const VersionInfo v = version_info(c.version, c.byte28);
    // The cast makes the version print as a hexadecimal number; a std::uint8_t would be streamed
    // as a character.
    EXPECT_EQ(v.memo, c.memo) << std::hex << int(c.version);
    EXPECT_EQ(v.visual_foxpro, c.vfp) << std::hex << int(c.version);
    EXPECT_EQ(v.password, c.password) << std::hex << int(c.version);
  }
}

// Builds a raw 32-byte field descriptor. Bytes not set here stay zero, so a case depends only on
// the values it passes.
std::array<std::uint8_t, 32> descriptor(const char* name, std::uint8_t code, std::uint8_t len,
                                        std::uint8_t dec = 0, std::uint8_t flags = 0) {
  std::array<std::uint8_t, 32> d{};
  // Stops at the terminator or after 11 bytes, so a long name cannot run into the type code at
  // byte 11. A shorter name is followed by zeros.
  for (std::size_t i = 0; name[i] && i < 11; ++i) d[i] = static_cast<std::uint8_t>(name[i]);
  d[11] = code;
  d[16] = len;
  d[17] = dec;
  d[18] = flags;
  return d;
}

TEST(TableFormat, FieldKindsAndWidths) {
  // Negative because 0 is a legal width: a 'C' field of length 0 is accepted.
  constexpr int kRefused = -1;
  // The width is not always the length byte. For 'C' the decimals byte is the high part, so length
  // 10 with decimals 1 gives 10 + 256 = 266. An odd length is corrected for some kinds ('D' 10
  // becomes 8, 'I' 6 becomes 4) and refused for others ('T' 6). The same bytes can also depend on
  // the Visual FoxPro argument: 'V' 10 is memo stored only without it.
  const struct {
    std::uint8_t code, len, dec, flags;
    bool vfp;
    int width;  // kRefused when the descriptor is refused
    bool memo;
    // clang-format off
  } cases[] = {
      {'C', 10, 0, 0, false, 10, false},   {'C', 10, 1, 0, false, 266, false},
      {'C', 0, 0, 0, false, 0, false},     {'N', 12, 2, 0, false, 12, false},
      {'F', 20, 5, 0, false, 20, false},   {'D', 8, 0, 0, false, 8, false},
      {'D', 3, 0, 0, false, 3, false},     {'D', 4, 0, 0, false, 4, false},
      {'D', 10, 0, 0, false, 8, false},    {'L', 5, 0, 0, false, 1, false},
      {'M', 10, 0, 0, false, 10, true},    {'M', 4, 0, 0, true, 4, true},
      {'I', 4, 0, 0, false, 4, false},     {'I', 8, 0, 0, false, 8, false},
      {'I', 2, 0, 0, false, 2, false},     {'I', 6, 0, 0, false, 4, false},
      {'2', 9, 0, 0, false, 2, false},     {'4', 9, 0, 0, false, 4, false},
      {'8', 8, 0, 0, false, 8, false},     {'8', 4, 0, 0, false, kRefused, false},
      {'B', 8, 0, 0, true, 8, false},      {'B', 4, 0, 0, false, kRefused, false},
      {'Y', 8, 0, 0, false, 8, false},     {'Y', 3, 0, 0, false, 3, false},
      {'Y', 6, 0, 0, false, 8, false},     {'T', 8, 0, 0, false, 8, false},
      {'T', 4, 0, 0, false, 4, false},     {'T', 6, 0, 0, false, kRefused, false},
      {'@', 8, 0, 0, false, 8, false},     {'@', 7, 0, 0, false, kRefused, false},
      {'=', 8, 0, 0, false, 8, false},     {'=', 4, 0, 0, false, kRefused, false},
      {'^', 8, 0, 0, false, 8, false},     {'^', 9, 0, 0, false, kRefused, false},
      {'+', 4, 0, 0, false, 4, false},     {'+', 8, 0, 0, false, kRefused, false},
      {'V', 10, 0, 0, true, 10, false},    {'V', 10, 0, 0, false, 10, true},
      {'V', 5, 0, 0, false, 5, false},     {'Q', 7, 0, 0, true, 7, false},
      {'P', 10, 0, 0, false, 10, true},    {'W', 4, 0, 0, true, 4, true},
      {'G', 10, 0, 0, false, 10, true},    {0x1A, 4, 1, 0, false, 260, false},
      {0x1B, 6, 0, 0, false, 6, false},    {0x1C, 10, 0, 0, false, 10, true},
      {'0', 2, 0, 1, true, 2, false},      {'0', 2, 0, 0, true, kRefused, false},
      {'X', 4, 0, 0, false, kRefused, false}, {'c', 4, 0, 0, false, kRefused, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.code << " length " << int(c.len));
    const auto d = descriptor("F", c.code, c.len, c.dec, c.flags);
    const auto f = parse_descriptor(d.data(), c.vfp);
    // A mismatch ends the whole test, so what follows runs only when the outcome is the expected
    // one. That keeps kRefused from reaching the unsigned cast below, where -1 would become
    // 4294967295.
    ASSERT_EQ(f.has_value(), c.width != kRefused);
    if (!f) continue;
    EXPECT_EQ(f->width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(f->memo_stored, c.memo);
  }
}

TEST(TableFormat, FieldNames) {
  // Cases with an embedded zero pass an explicit length, since a plain literal would end at that
  // zero. The name is cut there, so "AB\0CD" gives "AB".
  const struct {
    std::string raw;  // descriptor bytes 0..10
    std::string name;
    // clang-format off
  } cases[] = {
      {"SS_DPCNES", "SS_DPCNES"},
      {"ss_dpcnes", "SS_DPCNES"},
      {" \t\r\nname  ", "NAME"},
      {std::string("AB\0CD", 5), "AB"},
      {"ABCDEFGHIJK", "ABCDEFGHIJ"},  // byte 10 does not count
      {"n\xe9o", "N\xe9O"},           // only a to z change case
      {"   ", ""},
      {std::string("\0X", 2), ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(clean_field_name(c.raw), c.name) << c.raw;
  // Kind and length are valid here, so the refusal can only come from the name, which is empty
  // once its blanks are removed.
  const auto empty = descriptor("  ", 'C', 1);
  EXPECT_FALSE(parse_descriptor(empty.data(), false));
}

TEST(TableFormat, Aliases) {
  // Valid and reserved are separate answers: "A" is both. Letters give their area by position, A
  // as 1, j as 10 and k as 11, while m is reserved without an area and L is an ordinary alias.
  // Case and trailing blanks make no difference.
  const struct {
    const char* alias;
    bool valid, reserved;
    int letter_area;
    // clang-format off
  } cases[] = {
      {"CTR", true, false, 0},  {"_x1", true, false, 0}, {"S_SS  ", true, false, 0},
      {"1AB", false, false, 0}, {"A B", false, false, 0}, {"", false, false, 0},
      {"A", true, true, 1},     {"k", true, true, 11},   {"L", true, false, 0},
      {"m", true, true, 0},     {"j ", true, true, 10},  {"AB-C", false, false, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(alias_valid(c.alias), c.valid) << c.alias;
    EXPECT_EQ(alias_reserved(c.alias), c.reserved) << c.alias;
    EXPECT_EQ(area_of_letter(c.alias), c.letter_area) << c.alias;
  }
  // Directory and drive go first, then only the last extension, so "a.b.dbf" gives "A.B". Blanks
  // before the extension are dropped, the rest is upper-cased, and 70 characters are cut to 63.
  const struct {
    std::string name, alias;
    // clang-format off
  } derived[] = {
      {"s_ss", "S_SS"},          {"s_ctr.dbf", "S_CTR"},       {"dir/sub/s_ss.dbf", "S_SS"},
      {"C:\\dados\\s_ss.DBF", "S_SS"}, {"d:s_ss", "S_SS"},   {"a.b.dbf", "A.B"},
      {"s_ss  .dbf", "S_SS"},    {std::string(70, 'x'), std::string(63, 'X')},
  };
  // clang-format on
  for (const auto& d : derived) EXPECT_EQ(derived_alias(d.name), d.alias) << d.name;
  EXPECT_EQ(replace_extension("dir.x/s_ss.dbf", ".dbt"), "dir.x/s_ss.dbt");
  // The dot in the directory name must not count as an extension. Cutting at the last dot of the
  // whole path would give "dir.dbt".
  EXPECT_EQ(replace_extension("dir.x/s_ss", ".dbt"), "dir.x/s_ss.dbt");
  EXPECT_FALSE(has_extension("dir.x/s_ss"));
  EXPECT_EQ(strip_extension("s_ss.dbf"), "s_ss");
}

TEST(TableFormat, DatesAreJulianDayNumbers) {
  EXPECT_EQ(julian_day(2000, 1, 1), 2451545);
  EXPECT_EQ(julian_day(1970, 1, 1), 2440588);
  EXPECT_EQ(julian_day(2024, 2, 29), julian_day(2024, 2, 28) + 1);
  // An impossible date gives 0 and does not roll over to 1 March.
  EXPECT_EQ(julian_day(2023, 2, 29), 0);
  EXPECT_EQ(julian_day(2026, 13, 1), 0);
  // Round trip there and back; the outer values are 0001-01-01 and 9999-12-31, the ends of the
  // four-digit years.
  for (int jdn : {1721426, 2451545, 2461254, 5373484}) {
    int y = 0, m = 0, d = 0;
    calendar_date(jdn, y, m, d);
    EXPECT_EQ(julian_day(y, m, d), jdn);
  }
}

// Dereferences the parse result unchecked, so it may be called only with a kind and length that
// are accepted without the Visual FoxPro flag.
Field field(std::uint8_t code, std::uint8_t len, std::uint8_t dec = 0) {
  const auto d = descriptor("F", code, len, dec);
  return *parse_descriptor(d.data(), false);
}

TEST(TableFormat, ValuesFromBytes) {
  // Date widths differ in encoding. Three bytes hold year less 1900, month and day: 0x7e is 126,
  // hence 2026. Four bytes hold a little-endian day number. Blank or malformed dates give an empty
  // Date, and blank or starred numbers give 0. An 'I' field comes back as its raw bytes, not as a
  // number.
  const struct {
    Field f;
    std::string bytes;
    Value value;
    // clang-format off
  } cases[] = {
      {field('C', 5), "ab   ", std::string("ab   ")},
      {field('N', 8, 2), "  -12.50", -12.5},
      {field('N', 5), "     ", 0.0},
      {field('N', 5), "*****", 0.0},
      {field('N', 5), "+3   ", 3.0},
      // Only a plain -ddd.ddd prefix is a number: no exponent, hexadecimal,
      // infinity or not-a-number is read, and what follows the prefix is ignored.
      {field('N', 5), "-.5  ", -0.5},
      {field('N', 5), "5.   ", 5.0},
      {field('N', 5), "12.5a", 12.5},
      {field('N', 5), "1e5  ", 1.0},
      {field('N', 5), "0x1F ", 0.0},
      {field('N', 5), "inf  ", 0.0},
      {field('N', 5), "nan  ", 0.0},
      {field('N', 5), "-    ", 0.0},
      {field('D', 8), "20260801", Date{julian_day(2026, 8, 1)}},
      {field('D', 8), "        ", Date{}},
      {field('D', 8), "20261301", Date{}},
      {field('D', 8), "2026ab01", Date{}},
      {field('D', 3), std::string("\x7e\x08\x01", 3), Date{julian_day(2026, 8, 1)}},
      {field('D', 4), std::string("\x3d\x8e\x25\x00", 4), Date{0x258e3d}},
      {field('D', 4), std::string("\0\0\0\0", 4), Date{}},
      {field('L', 1), "T", true},
      {field('L', 1), "y", true},
      {field('L', 1), "F", false},
      {field('L', 1), "?", false},
      {field('I', 4), std::string("\x01\0\0\0", 4), std::string("\x01\0\0\0", 4)},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(field_value(c.f, c.bytes), c.value) << c.bytes;
  }
}

TEST(TableFormat, ValuesToBytes) {
  // Text is padded or cut to the field width without an error, and a number too wide for its field
  // becomes asterisks yet still counts as accepted. Only a value of the wrong type for the field
  // is refused.
  const struct {
    Field f;
    Value value;
    bool accepted;
    std::string bytes;
    // clang-format off
  } cases[] = {
      {field('C', 10), std::string("06.03"), true, "06.03     "},
      {field('C', 3), std::string("06.03"), true, "06."},
      {field('C', 0), std::string("06.03"), true, ""},
      {field('N', 5), std::string("1"), false, ""},
      {field('M', 10), std::string("1"), false, ""},
      {field('N', 6, 2), 3.14159, true, "  3.14"},
      {field('N', 3), 12345.0, true, "***"},
      {field('D', 8), Date{julian_day(2026, 8, 1)}, true, "20260801"},
      {field('D', 8), Date{}, true, "        "},
      {field('L', 1), true, true, "T"},
      {field('C', 4), true, false, ""},
      {field('C', 4), Nil{}, false, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Fresh for each case, so bytes left by an earlier one cannot satisfy the comparison.
    std::string bytes;
    EXPECT_EQ(encode_value(c.f, c.value, bytes), c.accepted);
    // After a refusal the content of the output string is left unchecked.
    if (c.accepted) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(TableFormat, MemoReferences) {
  EXPECT_EQ(memo_block(field('M', 10), "        12"), 12u);
  EXPECT_EQ(memo_block(field('M', 10), "          "), 0u);
  // A malformed reference reads as 0, the same as a blank one; the leading 1 is not taken as a
  // block number.
  EXPECT_EQ(memo_block(field('M', 10), "  1x      "), 0u);
  // Built by hand because field() parses without the Visual FoxPro flag, which this binary
  // reference needs.
  const auto d = descriptor("F", 'M', 4);
  const Field binary = *parse_descriptor(d.data(), true);
  // Four bytes are read as a little-endian number: 05 01 00 00 is 0x105, block 261.
  EXPECT_EQ(memo_block(binary, std::string("\x05\x01\0\0", 4)), 0x105u);
}

}  // namespace
}  // namespace kov::dbf
