// The dBASE table layout: version bytes, field descriptors with their kinds
// and widths, field names, aliases, and the conversions between field bytes
// and run values. Pure functions on bytes; no file access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace kov::dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::uint8_t kDescriptorEnd = 0x0D;
inline constexpr std::uint32_t kMaxRecordLength = 65535;
inline constexpr std::size_t kMaxAliasLength = 63;
inline constexpr std::size_t kMemoHeaderSize = 512;
inline constexpr std::uint32_t kDbtBlockSize = 512;

enum class MemoKind { None, Dbt, Fpt, Smt };

struct VersionInfo {
  bool accepted = false;
  MemoKind memo = MemoKind::None;  // the memo kind the version byte names
  bool visual_foxpro = false;
  bool password = false;  // password-protected form
};

// What a version byte says; byte 28 decides the memo of Visual FoxPro tables.
VersionInfo version_info(std::uint8_t version, std::uint8_t header_byte28);

// The extension of the memo file of a kind: ".dbt", ".fpt", ".smt".
std::string_view memo_extension(MemoKind kind);

// How a field's bytes are read and written.
enum class FieldClass {
  Character,  // "C": text of exactly the width
  WideChar,   // 0x1A, 0x1B: raw bytes as text
  VarChar,    // "V" in Visual FoxPro tables, "Q", short "V" elsewhere: raw bytes
  Numeric,    // "N", "F"
  Date,       // "D" of width 8 (text YYYYMMDD), 3 or 4 (binary)
  Logical,    // "L"
  Memo,       // memo-stored kinds: the record holds a block reference
  Raw,        // integers, doubles, currency, stamps: raw bytes
  NullFlags,  // "0": not a field, only lengthens the record
};

struct Field {
  std::string name;       // cleaned, upper case
  std::uint8_t code = 0;  // descriptor byte 11
  FieldClass cls = FieldClass::Character;
  std::uint32_t width = 0;  // bytes in the record
  std::uint8_t decimals = 0;
  std::uint32_t offset = 0;  // from the start of the record (flag byte is 0)
  bool memo_stored = false;
};

// The field name from descriptor bytes 0 to 9: up to the first zero byte,
// leading blanks, tabs, CR and LF skipped, a to z upper-cased, trailing
// blanks removed. Empty when nothing is left.
std::string clean_field_name(std::string_view raw10);

// Checks one 32-byte descriptor against the field-kind rules; the field (with
// its width, class and memo mark; offset left 0) or nothing when refused.
std::optional<Field> parse_descriptor(const std::uint8_t* descriptor, bool visual_foxpro);

// Upper-cases a to z only (names and aliases compare without regard to case).
std::string upper_ascii(std::string_view s);
// Removes trailing blanks.
std::string_view trim_right(std::string_view s);

// An alias is valid when its first character is a letter or "_" and every
// further one is a letter, digit or "_"; trailing blanks are ignored.
bool alias_valid(std::string_view alias);
// "A" to "K" and "M", either case (trailing blanks ignored).
bool alias_reserved(std::string_view alias);
// The work area a single letter "A" to "K" names (1 to 11), or 0.
int area_of_letter(std::string_view alias);
// The alias made from a table name: the file name part without extension,
// upper-cased, trailing blanks removed, at most 63 characters.
std::string derived_alias(std::string_view table_name);

// Positions of the parts of a name: the directory part ends at the last "\",
// "/" or ":".
std::size_t file_part_start(std::string_view name);
// True when the file name part has an extension (a "." in it).
bool has_extension(std::string_view name);
// The name with the extension of its file part replaced (or added).
std::string replace_extension(std::string_view name, std::string_view ext);
// The name without the extension of its file part.
std::string strip_extension(std::string_view name);

// Julian day number of a calendar date; 0 when the date is not valid.
std::int32_t julian_day(int year, int month, int day);
// The calendar date of a Julian day number (day > 0).
void calendar_date(std::int32_t jdn, int& year, int& month, int& day);

// The value of a field's bytes (memo fields give their reference; the memo
// text is read by the caller).
Value field_value(const Field& field, std::string_view bytes);
// The bytes of a blank record's field: blanks for character, numeric,
// logical, 8-byte date and 10-byte memo references, zero bytes otherwise.
char blank_byte(const Field& field);

// The block number a memo reference names; 0 for a blank or unusable one.
std::uint64_t memo_block(const Field& field, std::string_view bytes);

// Whether a value of this kind can be stored into the field; false means a
// data type error. Writes the field's new bytes when true.
bool encode_value(const Field& field, const Value& value, std::string& bytes);

// The bytes a text takes in a field: those an assignment of the text stores
// in a kind that takes text (cut to the width, padded as the kind pads); in
// any other kind the text cut to the width and padded with blanks.
std::string text_bytes(const Field& field, std::string_view text);

}  // namespace kov::dbf
