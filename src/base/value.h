// Values of the run: text, number, date, logical, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kov {

// "Nothing": the value of an unset variable or of a failed lookup.
struct Nil {
  bool operator==(const Nil&) const = default;
};

// A calendar date as a day number (Julian day number); 0 is the empty date.
struct Date {
  std::int32_t day = 0;
  auto operator<=>(const Date&) const = default;
};

// Texts are byte strings with an explicit length (trailing blanks belong to
// the text); numbers are doubles; logicals are bools.
using Value = std::variant<Nil, std::string, double, Date, bool>;

inline bool is_nil(const Value& v) { return std::holds_alternative<Nil>(v); }
inline bool is_text(const Value& v) { return std::holds_alternative<std::string>(v); }
inline bool is_number(const Value& v) { return std::holds_alternative<double>(v); }
inline bool is_date(const Value& v) { return std::holds_alternative<Date>(v); }
inline bool is_logical(const Value& v) { return std::holds_alternative<bool>(v); }

}  // namespace kov
