// Value operations of the run: the text comparison with the prefix rule, the
// general comparison and join rules with their argument errors, the period
// picture, and the name operations (lookup of a field or variable, assignment
// to a variable, read through an alias, field write).
#pragma once

#include <string>
#include <string_view>

#include "base/error_system.h"
#include "base/value.h"

namespace kov {

class Run;

// Text "=" with exact comparison off: true exactly when right is a prefix of
// left (an empty right text equals anything; an empty left text equals only
// an empty right text). Bytes compare as unsigned values, no case folding.
bool text_equal(std::string_view left, std::string_view right);

// "=" and "<>" on any two values: texts by the prefix rule, numbers by value,
// dates by day, logicals by truth value; nothing equals only nothing. Any
// other pair raises the operator's argument error (BASE 1/1071 for "=",
// 1/1072 for "<>") for a value, and the substitute becomes the result.
Value op_equal(ErrorSystem& errors, const Value& left, const Value& right);
Value op_not_equal(ErrorSystem& errors, const Value& left, const Value& right);

// "+": two texts are joined, two numbers added, a date and a number give a
// date, two dates the date of their summed day numbers. Any other pair raises
// the argument error BASE 1/1081 for a value.
Value op_plus(ErrorSystem& errors, const Value& left, const Value& right);

// True only for the logical true; every other value counts as false.
bool is_true(const Value& value);

// The picture "@R 9999/99" applied to a text: always 7 characters, the first
// four input characters, "/", the next two; blanks where the input runs out.
std::string period_picture(std::string_view text);
// The same for any value: a value that is not a text pictures as an empty
// text would.
std::string period_picture_of(const Value& value);

// A value as positioned output shows it: texts as they are, numbers in plain
// decimal form, logicals as "T" or "F", dates as YYYYMMDD (blank when empty),
// nothing as "NIL".
std::string display_text(const Value& value);

// Name lookup without alias: the field of the table in the current work area
// first, then the memory variable. Neither: raises "Variable does not exist"
// (BASE 14/1003, operation the name, retry allowed) and looks again on retry,
// in the same order, with the same record. A run that is ending unwinds.
Value read_name(Run& run, std::string_view name);

// Assignment without alias: always to the memory variable, created when it
// does not exist yet, never to a field.
void assign_name(Run& run, std::string_view name, Value value);

// Field read through an alias; the current work area is the same afterwards.
// Nothing when the table layer gave no value (after a raise answered with
// default).
Value read_aliased(Run& run, std::string_view alias, std::string_view field);

// Field write in the current work area; the table layer raises its own
// errors. False when nothing was assigned.
bool write_field(Run& run, std::string_view field, const Value& value);

}  // namespace kov
