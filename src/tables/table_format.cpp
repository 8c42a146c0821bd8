/*
 * Translates the on-disk bytes of dBASE-family tables into typed data and back. The version byte
 * yields the memo kind and dialect, and each field descriptor becomes a Field whose class and
 * width then steer reading, blanking and writing of that field's record bytes. OpenTable relies on
 * these rules for field lookup, blank records and memo references. Nothing here touches a file or
 * keeps data between calls. Unusable input shows in the result: no Field, an empty date, 0 or
 * false. The remaining helpers split table names and judge aliases.
 */
#include "tables/table_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kov::dbf {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Built from shifts, so the result depends neither on the host's byte order nor on the alignment
// of p.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the array; julian_day tests the month before it calls this.
int days_in_month(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// Starts from accepted and lets the default case withdraw it, so a new version byte needs its own
// case here before it counts as known.
VersionInfo version_info(std::uint8_t version, std::uint8_t header_byte28) {
  VersionInfo v;
  v.accepted = true;
  switch (version) {
    case 0x03:
    case 0x07: break;
    case 0x83:
    case 0x87: v.memo = MemoKind::Dbt; break;
    case 0xF5: v.memo = MemoKind::Fpt; break;
    case 0xE5: v.memo = MemoKind::Smt; break;
    case 0x30:
    case 0x31:
    case 0x32:
      v.visual_foxpro = true;
      // For these versions the byte alone does not tell whether a memo file exists; bit 0x02 of
      // header byte 28 decides.
      v.memo = (header_byte28 & 0x02) ? MemoKind::Fpt : MemoKind::None;
      break;
    case 0x06: v.password = true; break;
    case 0x86:
      v.password = true;
      v.memo = MemoKind::Dbt;
      break;
    case 0xE6:
      v.password = true;
      v.memo = MemoKind::Smt;
      break;
    case 0xF6:
      v.password = true;
      v.memo = MemoKind::Fpt;
      break;
    default: v.accepted = false; break;
  }
  return v;
}

std::string_view memo_extension(MemoKind kind) {
  switch (kind) {
    case MemoKind::Dbt: return ".dbt";
    case MemoKind::Fpt: return ".fpt";
    case MemoKind::Smt: return ".smt";
    case MemoKind::None: break;
  }
  return {};
}

// The cut at the first zero byte comes before the trimming, so leftovers behind the terminator do
// not enter the name. The upper-case, right-trimmed result is the form OpenTable::find_field
// compares with.
std::string clean_field_name(std::string_view raw10) {
  std::string_view s = raw10.substr(0, std::min<std::size_t>(raw10.size(), 10));
  const auto zero = s.find('\0');
  if (zero != std::string_view::npos) s = s.substr(0, zero);
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  return upper_ascii(trim_right(s));
}

// d must have at least 19 readable bytes. Gives nothing for an empty name, an unknown type code or
// a length the type does not allow. The width set here is what later code uses to slice the
// record, so it must match the bytes the field really occupies.
std::optional<Field> parse_descriptor(const std::uint8_t* d, bool visual_foxpro) {
  Field f;
  f.name = clean_field_name(std::string_view(reinterpret_cast<const char*>(d), 10));
  if (f.name.empty()) return std::nullopt;
  f.code = d[11];
  const std::uint32_t len = d[16];
  const std::uint8_t dec = d[17];
  const std::uint8_t flags = d[18];
  f.decimals = dec;
  switch (f.code) {
    case 'C':
      f.cls = FieldClass::Character;
      // The decimals byte serves as the high byte of the length: 44 with decimals 1 gives 44 + 256
      // = 300 characters. The decimals are then cleared because they were part of the width.
      f.width = len + 256u * dec;
      f.decimals = 0;
      break;
    case 'N':
    case 'F':
      f.cls = FieldClass::Numeric;
      f.width = len;
      break;
    case 'D':
      f.cls = FieldClass::Date;
      // parse_date tells the three date encodings apart by this width alone, so no other width may
      // come out.
      f.width = (len == 3 || len == 4) ? len : 8;
      break;
    case 'L':
      f.cls = FieldClass::Logical;
      f.width = 1;
      break;
    case 'M':
    case 'P':
    case 'W':
    case 'G':
    case 0x1C:
      f.cls = FieldClass::Memo;
      f.width = len;
      f.memo_stored = true;
      break;
    case 'I':
      f.cls = FieldClass::Raw;
      // Lengths 1 to 4 and 8 are kept; any other, such as 0, becomes 4.
      f.width = len == 8 ? 8 : (len >= 1 && len <= 4 ? len : 4);
      break;
    case '2':
      f.cls = FieldClass::Raw;
      f.width = 2;
      break;
    case '4':
      f.cls = FieldClass::Raw;
      f.width = 4;
      break;
    case '8':
    case 'B':
      if (len != 8) return std::nullopt;
      f.cls = FieldClass::Raw;
      f.width = 8;
      break;
    case 'Y':
      f.cls = FieldClass::Raw;
      f.width = (len >= 1 && len <= 4) ? len : 8;
      break;
    case 'T':
      if (len != 8 && len != 4) return std::nullopt;
      f.cls = FieldClass::Raw;
      f.width = len;
      break;
    case '@':
    case '=':
    case '^':
      if (len != 8) return std::nullopt;
      f.cls = FieldClass::Raw;
      f.width = 8;
      break;
    case '+':
      if (len != 4) return std::nullopt;
      f.cls = FieldClass::Raw;
      f.width = 4;
      break;
    case 'V':
      f.width = len;
      // The same code means two things: outside Visual FoxPro a length of 6 or more marks a memo
      // reference, otherwise the bytes are the text itself.
      if (!visual_foxpro && len >= 6) {
        f.cls = FieldClass::Memo;
        f.memo_stored = true;
      } else {
        f.cls = FieldClass::VarChar;
      }
      break;
    case 'Q':
      f.cls = FieldClass::VarChar;
      f.width = len;
      break;
    case 0x1A:
    case 0x1B:
      f.cls = FieldClass::WideChar;
      f.width = len + 256u * dec;
      break;
    case '0':
      // Without flag bit 0x01 the descriptor is refused. With it the field keeps its place in the
      // record, though find_field skips it.
      if ((flags & 0x01) == 0) return std::nullopt;
      f.cls = FieldClass::NullFlags;
      f.width = len;
      break;
    default: return std::nullopt;
  }
  return f;
}

// Changes a to z and leaves other bytes alone, so names compare the same under any locale.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Trailing blanks are ignored; the empty test must come first because a[0] is read next.
bool alias_valid(std::string_view alias) {
  const std::string_view a = trim_right(alias);
  if (a.empty() || !(is_letter(a[0]) || a[0] == '_')) return false;
  return std::all_of(a.begin() + 1, a.end(),
                     [](char c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

// Clearing bit 0x20 folds a letter to upper case. M is reserved as well, yet area_of_letter gives
// it no area.
bool alias_reserved(std::string_view alias) {
  const std::string_view a = trim_right(alias);
  if (a.size() != 1) return false;
  const char c = static_cast<char>(a[0] & ~0x20);
  return (c >= 'A' && c <= 'K') || c == 'M';
}

// "c" gives 3 and "K" gives 11; 0 means the text is no area letter.
int area_of_letter(std::string_view alias) {
  const std::string_view a = trim_right(alias);
  if (a.size() != 1 || !is_letter(a[0])) return 0;
  const char c = static_cast<char>(a[0] & ~0x20);
  return (c >= 'A' && c <= 'K') ? c - 'A' + 1 : 0;
}

// Index just behind the last separator, or 0 without one: "C:cust" gives 2. The colon counts, so a
// drive prefix is not taken as part of the file name.
std::size_t file_part_start(std::string_view name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (is_separator(name[i - 1])) return i;
  }
  return 0;
}

bool has_extension(std::string_view name) {
  return name.substr(file_part_start(name)).find('.') != std::string_view::npos;
}

// Searches for the dot in the file part only, so "a.b/cust" stays whole. The last dot counts:
// "x.y.dbf" becomes "x.y".
std::string strip_extension(std::string_view name) {
  const std::size_t start = file_part_start(name);
  const std::size_t dot = name.substr(start).rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, start + dot));
}

std::string replace_extension(std::string_view name, std::string_view ext) {
  return strip_extension(name) + std::string(ext);
}

// "C:/data/cust.dbf" gives "CUST". The result is not checked: "2020.dbf" gives "2020", which
// alias_valid refuses.
std::string derived_alias(std::string_view table_name) {
  const std::string base = strip_extension(table_name);
  std::string_view part = std::string_view(base).substr(file_part_start(base));
  part = part.substr(0, std::min(part.size(), kMaxAliasLength));
  return upper_ascii(trim_right(part));
}

// Gives 0 for a date that does not exist. Counting years from March puts the leap day at the
// year's end, so one formula covers the month lengths. For 1 January 2000: a = 1, y = 6799, m =
// 10, and the result is 2451545.
std::int32_t julian_day(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return 0;
  }
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// The inverse of julian_day: 2451545 gives 1 January 2000. It works in 64 bits because 4 * a would
// overflow 32 for large day numbers. The year is not limited here, so encode_value checks it.
void calendar_date(std::int32_t jdn, int& year, int& month, int& day) {
  const std::int64_t a = static_cast<std::int64_t>(jdn) + 32044;
  const std::int64_t b = (4 * a + 3) / 146097;
  const std::int64_t c = a - 146097 * b / 4;
  const std::int64_t d = (4 * c + 3) / 1461;
  const std::int64_t e = c - 1461 * d / 4;
  const std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

namespace {

// "12.5E3" reads as 12.5. A field of asterisks, which encode_value writes for a number that does
// not fit, has no digits and reads as 0.
double parse_number(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // The number is the longest prefix of the form -ddd.ddd (at least one
  // digit); anything after it is ignored, no prefix at all gives 0. Only that
  // prefix reaches strtod, so no exponent, hexadecimal or "inf" is read, and
  // the program never leaves the "C" locale, so the point is the decimal point.
  std::size_t end = 0;
  if (end < s.size() && s[end] == '-') ++end;
  std::size_t digits_seen = 0;
  while (end < s.size() && is_digit(s[end])) ++end, ++digits_seen;
  if (end < s.size() && s[end] == '.') {
    ++end;
    while (end < s.size() && is_digit(s[end])) ++end, ++digits_seen;
  }
  if (digits_seen == 0) return 0;
  const std::string number(s.substr(0, end));
  errno = 0;
  const double v = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v)) return 0;
  return v;
}

// -1 marks a character that is no digit, which is how a blank date is recognised. Callers pass at
// most four characters, so the sum stays within int.
int digits(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (!is_digit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// b must hold the field's full width. An impossible date such as "20240230" passes the digit test
// but gets day number 0 from julian_day.
Date parse_date(const Field& f, std::string_view b) {
  if (f.width == 8) {
    const int y = digits(b.substr(0, 4));
    const int m = digits(b.substr(4, 2));
    const int d = digits(b.substr(6, 2));
    if (y < 0 || m < 0 || d < 0) return Date{};
    return Date{julian_day(y, m, d)};
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  if (f.width == 3) {  // year - 1900, month, day
    return Date{julian_day(1900 + p[0], p[1], p[2])};
  }
  // Four bytes: the day number, little-endian; values that name no day of
  // the years 1 to 9999 are empty.
  const std::uint32_t jdn = le32(p);
  if (jdn < 1721426 || jdn > 5373484) return Date{};
  return Date{static_cast<std::int32_t>(jdn)};
}

}  // namespace

// Raw fields come back as their undecoded bytes. A memo field gives an empty text, as its contents
// lie in another file and are read by OpenTable::memo_text.
Value field_value(const Field& f, std::string_view b) {
  switch (f.cls) {
    case FieldClass::Character:
    case FieldClass::WideChar:
    case FieldClass::VarChar:
    case FieldClass::Raw:
    case FieldClass::NullFlags: return std::string(b);
    case FieldClass::Numeric: return parse_number(b);
    case FieldClass::Date: return parse_date(f, b);
    case FieldClass::Logical: {
      const char c = b.empty() ? ' ' : b[0];
      return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    case FieldClass::Memo: return std::string();
  }
  return Nil{};
}

// Must suit the field's encoding, so that a blank record reads as empty: text forms take blanks,
// binary forms zero bytes. Width separates the two for dates (8 is text) and memo references (10
// is text).
char blank_byte(const Field& f) {
  switch (f.cls) {
    case FieldClass::Character:
    case FieldClass::Numeric:
    case FieldClass::Logical: return ' ';
    case FieldClass::Date: return f.width == 8 ? ' ' : '\0';
    case FieldClass::Memo: return f.width == 10 ? ' ' : '\0';
    default: return '\0';
  }
}

// A width of 4 is a little-endian binary number, any other is decimal digits padded with blanks or
// zeros. 0 means no memo and also covers malformed references.
std::uint64_t memo_block(const Field& f, std::string_view b) {
  if (f.width == 4) return le32(reinterpret_cast<const std::uint8_t*>(b.data()));
  std::string_view s = b;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  s = trim_right(s);
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  // Eighteen digits fit in 64 bits, so the loop below cannot overflow.
  if (s.empty() || s.size() > 18) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// On true, bytes holds exactly the field's width, ready to replace its part of the record. On
// false the value's kind or range does not suit the field and bytes must not be used.
bool encode_value(const Field& f, const Value& value, std::string& bytes) {
  bytes.assign(f.width, ' ');
  if (const auto* text = std::get_if<std::string>(&value)) {
    switch (f.cls) {
      case FieldClass::Character:
      case FieldClass::WideChar:
      case FieldClass::VarChar: {
        const std::size_t n = std::min<std::size_t>(text->size(), f.width);
        std::copy_n(text->begin(), n, bytes.begin());
        if (f.code == 'Q')
          std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), '\0');
        return true;
      }
      default:
        // Memo contents are not written by this layer; the memo file is
        // never changed. Every other kind takes no text.
        return false;
    }
  }
  if (const auto* number = std::get_if<double>(&value)) {
    if (f.cls != FieldClass::Numeric || f.width == 0) return false;
    char buf[400];
    // Decimals that would fill the whole width are dropped, leaving a whole number.
    const int dec = f.decimals < f.width ? f.decimals : 0;
    const int n = std::isfinite(*number) ? std::snprintf(buf, sizeof buf, "%*.*f",
                                                         static_cast<int>(f.width), dec, *number)
                                         : -1;
    // 123.456 in width 4 with 2 decimals needs "123.46", six characters, so "****" is stored and
    // the call still succeeds. NaN and infinity end here too. snprintf returns the length needed,
    // so output cut off by buf also exceeds the one-byte field width and is not copied.
    if (n < 0 || static_cast<std::uint32_t>(n) > f.width) {
      bytes.assign(f.width, '*');  // does not fit
    } else {
      bytes.assign(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  if (const auto* date = std::get_if<Date>(&value)) {
    // Dates are written in the eight-digit form only; the 3 and 4 byte forms can be read but not
    // written.
    if (f.cls != FieldClass::Date || f.width != 8) return false;
    // A day number of 0 or less leaves the blanks from the top, which parse_date reads back as an
    // empty date.
    if (date->day > 0) {
      int y = 0, m = 0, d = 0;
      calendar_date(date->day, y, m, d);
      if (y < 1 || y > 9999) return false;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      bytes.assign(buf, 8);
    }
    return true;
  }
  if (const auto* logical = std::get_if<bool>(&value)) {
    if (f.cls != FieldClass::Logical) return false;
    bytes.assign(1, *logical ? 'T' : 'F');
    return true;
  }
  return false;
}

// Where encode_value refuses text, as for numeric, date or raw fields, the characters are stored
// unconverted, cut or padded with blanks to the width.
std::string text_bytes(const Field& f, std::string_view text) {
  std::string bytes;
  if (encode_value(f, Value(std::string(text)), bytes)) return bytes;
  bytes.assign(f.width, ' ');
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), f.width), bytes.begin());
  return bytes;
}

}  // namespace kov::dbf
