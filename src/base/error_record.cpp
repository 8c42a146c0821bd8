/*
 * Turns a general error code into its fixed English description and keeps the two in step on an
 * error record. The code itself is the index into the text table, so an entry's position carries
 * its meaning and entries cannot be reordered or removed. A code without a text and a code outside
 * the table both end up as an empty description.
 */
#include "base/error_record.h"

#include <array>

namespace kov {

namespace {

// English descriptions of the general codes 0 to 50; empty where a code has
// no text of its own.
constexpr std::array<std::string_view, 51> kGeneralCodeTexts = {
    "Unknown error",                // 0
    "Argument error",               // 1
    "Bound error",                  // 2
    "String overflow",              // 3
    "Numeric overflow",             // 4
    "Zero divisor",                 // 5
    "Numeric error",                // 6
    "Syntax error",                 // 7
    "Operation too complex",        // 8
    "",                             // 9
    "",                             // 10
    "Memory low",                   // 11
    "Undefined function",           // 12
    "No exported method",           // 13
    "Variable does not exist",      // 14
    "Alias does not exist",         // 15
    "No exported variable",         // 16
    "Illegal characters in alias",  // 17
    "Alias already in use",         // 18
    "",                             // 19
    "Create error",                 // 20
    "Open error",                   // 21
    "Close error",                  // 22
    "Read error",                   // 23
    "Write error",                  // 24
    "Print error",                  // 25
    "",                             // 26
    "",                             // 27
    "",                             // 28
    "",                             // 29
    "Operation not supported",      // 30
    "Limit exceeded",               // 31
    "Corruption detected",          // 32
    "Data type error",              // 33
    "Data width error",             // 34
    "Workarea not in use",          // 35
    "Workarea not indexed",         // 36
    "Exclusive required",           // 37
    "Lock required",                // 38
    "Write not allowed",            // 39
    "Append lock failed",           // 40
    "Lock failure",                 // 41
    "",                             // 42
    "",                             // 43
    "",                             // 44
    "Object destructor failure",    // 45
    "array access",                 // 46
    "array assign",                 // 47
    "array dimension",              // 48
    "not an array",                 // 49
    "conditional",                  // 50
};

}  // namespace

// The range is checked while the code is still signed, because -1 cast to size_t would become a
// huge index. Code 21 gives "Open error"; 9 and 51 both give an empty view. The view points at
// string literals, so it stays valid for the whole run.
std::string_view general_code_text(int code) {
  if (code < 0 || code >= static_cast<int>(kGeneralCodeTexts.size())) return {};
  return kGeneralCodeTexts[static_cast<std::size_t>(code)];
}

// Overwrites whatever description the record held, so a more specific text has to be set after
// this call. A code with no text, such as 9, clears it.
void ErrorRecord::set_gencode(int code) {
  gencode_ = code;
  description = std::string(general_code_text(code));
}

}  // namespace kov
