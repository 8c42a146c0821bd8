#include "run/values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "base/error_record.h"
#include "base/error_rows.h"
#include "run/run.h"

namespace kov {

namespace {

constexpr int kEqualSubcode = 1071;
constexpr int kNotEqualSubcode = 1072;
constexpr int kPlusSubcode = 1081;

// The argument error of an operator: raised for a value, the two operands
// attached, substitution the only permission.
Value argument_error(ErrorSystem& errors, int subcode, const char* operation, const Value& left,
                     const Value& right) {
  ErrorRecord record = error_rows::argument_error(subcode, operation, left, right);
  return errors.raise_for_value(record);
}

// Equality of two values of the same comparable kind; nothing when the pair
// has no comparison of its own.
std::optional<bool> compare_equal(const Value& left, const Value& right) {
  if (is_nil(left) || is_nil(right)) return is_nil(left) && is_nil(right);
  if (is_text(left) && is_text(right)) {
    return text_equal(std::get<std::string>(left), std::get<std::string>(right));
  }
  if (is_number(left) && is_number(right)) return std::get<double>(left) == std::get<double>(right);
  if (is_date(left) && is_date(right)) return std::get<Date>(left).day == std::get<Date>(right).day;
  if (is_logical(left) && is_logical(right)) return std::get<bool>(left) == std::get<bool>(right);
  return std::nullopt;
}

// A day number moved by a count of days; the sum saturates at the limits of
// a day number instead of overflowing (a numeric field can hold far more
// than any calendar reaches).
Date add_days(Date date, double days) {
  const double sum = static_cast<double>(date.day) + std::trunc(days);
  constexpr double kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (std::isnan(sum)) return Date{0};
  if (sum <= kLow) return Date{std::numeric_limits<std::int32_t>::min()};
  if (sum >= kHigh) return Date{std::numeric_limits<std::int32_t>::max()};
  return Date{static_cast<std::int32_t>(sum)};
}

// Year, month and day of a Julian day number.
void civil_from_day(std::int64_t jdn, std::int64_t& year, std::int64_t& month, std::int64_t& day) {
  std::int64_t l = jdn + 68569;
  const std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int64_t j = 80 * l / 2447;
  day = l - 2447 * j / 80;
  l = j / 11;
  month = j + 2 - 12 * l;
  year = 100 * (n - 49) + i + l;
}

}  // namespace

bool text_equal(std::string_view left, std::string_view right) {
  if (right.empty()) return true;
  if (left.empty()) return false;
  if (left.size() < right.size()) return false;
  // Bytes compare as unsigned values; equality is the same either way.
  return left.substr(0, right.size()) == right;
}

Value op_equal(ErrorSystem& errors, const Value& left, const Value& right) {
  if (const std::optional<bool> equal = compare_equal(left, right)) return *equal;
  return argument_error(errors, kEqualSubcode, "=", left, right);
}

Value op_not_equal(ErrorSystem& errors, const Value& left, const Value& right) {
  if (const std::optional<bool> equal = compare_equal(left, right)) return !*equal;
  return argument_error(errors, kNotEqualSubcode, "<>", left, right);
}

Value op_plus(ErrorSystem& errors, const Value& left, const Value& right) {
  if (is_text(left) && is_text(right)) {
    return std::get<std::string>(left) + std::get<std::string>(right);
  }
  if (is_number(left) && is_number(right)) return std::get<double>(left) + std::get<double>(right);
  if (is_date(left) && is_number(right))
    return add_days(std::get<Date>(left), std::get<double>(right));
  if (is_number(left) && is_date(right))
    return add_days(std::get<Date>(right), std::get<double>(left));
  if (is_date(left) && is_date(right)) {
    return add_days(std::get<Date>(left), static_cast<double>(std::get<Date>(right).day));
  }
  return argument_error(errors, kPlusSubcode, "+", left, right);
}

bool is_true(const Value& value) { return is_logical(value) && std::get<bool>(value); }

std::string period_picture(std::string_view text) {
  static constexpr std::string_view kTemplate = "9999/99";
  std::string result;
  result.reserve(kTemplate.size());
  std::size_t input = 0;
  for (char position : kTemplate) {
    if (position == '9') {
      result += input < text.size() ? text[input++] : ' ';
    } else {
      result += position;  // a literal of "@R": inserted, no input consumed
    }
  }
  return result;
}

std::string period_picture_of(const Value& value) {
  return period_picture(is_text(value) ? std::string_view(std::get<std::string>(value))
                                       : std::string_view());
}

std::string display_text(const Value& value) {
  if (is_text(value)) return std::get<std::string>(value);
  if (is_logical(value)) return std::get<bool>(value) ? "T" : "F";
  if (is_number(value)) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(value));
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0u);
  }
  if (is_date(value)) {
    const Date date = std::get<Date>(value);
    if (date.day <= 0) return std::string(8, ' ');
    std::int64_t year = 0, month = 0, day = 0;
    civil_from_day(date.day, year, month, day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld%02lld%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return buffer;
  }
  return "NIL";
}

Value read_name(Run& run, std::string_view name) {
  // One record for every attempt, so that TRIES counts them; made at the
  // first failure only.
  std::optional<ErrorRecord> record;
  Value value;
  error_rows::retry_until_done(
      [&]() -> ErrorRecord* {
        FieldLookup field = run.tables().field_value(name);
        if (field.status == FieldLookup::Status::Found) {
          value = std::move(field.value);
          return nullptr;
        }
        if (const Value* variable = run.find_variable(std::string(name))) {
          value = *variable;
          return nullptr;
        }
        if (!record) record = error_rows::variable_missing_error(name);
        return &*record;
      },
      // Retry is the only answer that comes back (the record permits no
      // other); a run that is ending unwinds.
      [&](ErrorRecord& failure) { return run.errors().raise(failure) == Answer::Retry; });
  return value;
}

void assign_name(Run& run, std::string_view name, Value value) {
  run.assign_variable(std::string(name), std::move(value));
}

Value read_aliased(Run& run, std::string_view alias, std::string_view field) {
  std::optional<Value> value = run.tables().aliased_field_value(alias, field);
  if (!value) return Nil{};
  return std::move(*value);
}

bool write_field(Run& run, std::string_view field, const Value& value) {
  return run.tables().assign_field(field, value);
}

}  // namespace kov
