// The error records the table driver and the run raise, one named
// constructor per row, and the loop of an operation that may repeat its
// failed step. Each constructor fills the whole row: severity, subsystem,
// general code (and with it the description), specific code, the file name
// or the operation, the OS code and the answers it permits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_record.h"
#include "base/value.h"

namespace kov::error_rows {

inline constexpr const char* kDriver = "DBFNTX";  // the table driver
inline constexpr const char* kCommand = "DBCMD";  // checks of the table commands
inline constexpr const char* kBase = "BASE";      // values, variables, fields

inline constexpr std::uint16_t kSeverityError = 2;

// A general code with a specific code.
struct Codes {
  int gencode;
  int subcode;
};

inline constexpr Codes kOpenCodes{21, 1001};
inline constexpr Codes kMemoOpenCodes{21, 1002};
inline constexpr Codes kMemoKindCodes{21, 1056};
inline constexpr Codes kReadCodes{23, 1010};
inline constexpr Codes kWriteCodes{24, 1011};
inline constexpr Codes kCorruptionCodes{32, 1012};
inline constexpr Codes kDataTypeCodes{33, 1020};
inline constexpr Codes kLockRequiredCodes{38, 1022};
inline constexpr Codes kWriteNotAllowedCodes{39, 1025};
inline constexpr Codes kAliasIllegalCodes{17, 1010};
inline constexpr Codes kAliasInUseCodes{18, 1011};
inline constexpr Codes kAreaCloseCodes{1, 1015};
inline constexpr Codes kAliasMissingCodes{15, 1002};
inline constexpr Codes kVariableMissingCodes{14, 1003};
inline constexpr int kArgumentGencode = 1;  // with the operator's specific code

inline constexpr unsigned kNone = 0;
inline constexpr unsigned kRetryDefault = permission::kRetry | permission::kDefault;

// Any row: the three fields the others leave empty stay so.
inline ErrorRecord row(const char* subsystem, Codes codes, unsigned permissions) {
  ErrorRecord r;
  r.severity = kSeverityError;
  r.subsystem = subsystem;
  r.set_gencode(codes.gencode);
  r.subcode = codes.subcode;
  r.set_permissions(permissions);
  return r;
}

// Gives a record that serves every attempt of one step the codes of the
// failure at hand (its TRIES stays as it is).
inline void recode(ErrorRecord& r, Codes codes, int os_code) {
  r.set_gencode(codes.gencode);
  r.subcode = codes.subcode;
  r.oscode = os_code;
}

namespace detail {
inline ErrorRecord file_row(Codes codes, unsigned permissions, std::string file, int os_code) {
  ErrorRecord r = row(kDriver, codes, permissions);
  r.filename = std::move(file);
  r.oscode = os_code;
  return r;
}
inline ErrorRecord named_row(const char* subsystem, Codes codes, unsigned permissions,
                             std::string_view operation) {
  ErrorRecord r = row(subsystem, codes, permissions);
  r.operation = std::string(operation);
  return r;
}
}  // namespace detail

// --- the table driver ---

// The data file cannot be opened: retry, default.
inline ErrorRecord open_error(std::string file, int os_code = 0) {
  return detail::file_row(kOpenCodes, kRetryDefault, std::move(file), os_code);
}
// The memo file cannot be opened: retry, default.
inline ErrorRecord memo_open_error(std::string memo_file, int os_code = 0) {
  return detail::file_row(kMemoOpenCodes, kRetryDefault, std::move(memo_file), os_code);
}
// The table needs a memo file its version names no kind of; the name is
// the data file's without extension. No answer but the run's end.
inline ErrorRecord memo_kind_error(std::string table) {
  return detail::file_row(kMemoKindCodes, kNone, std::move(table), 0);
}
// A read made while a table is opened (header, descriptors, file length)
// fails: retry, default.
inline ErrorRecord open_read_error(std::string file, int os_code = 0) {
  return detail::file_row(kReadCodes, kRetryDefault, std::move(file), os_code);
}
// What a table is opened from is damaged (version byte, descriptor area):
// retry, default.
inline ErrorRecord open_corruption_error(std::string file) {
  return detail::file_row(kCorruptionCodes, kRetryDefault, std::move(file), 0);
}
// A field descriptor is refused: default only.
inline ErrorRecord descriptor_error(std::string file) {
  return detail::file_row(kCorruptionCodes, permission::kDefault, std::move(file), 0);
}
// The memo file's header gives no block size. No answer but the run's end.
inline ErrorRecord memo_header_error(std::string memo_file) {
  return detail::file_row(kCorruptionCodes, kNone, std::move(memo_file), 0);
}
// The current record cannot be read whole. No answer but the run's end.
inline ErrorRecord read_error(std::string file, int os_code) {
  return detail::file_row(kReadCodes, kNone, std::move(file), os_code);
}
// A record cannot be written whole, or the device flush after it fails. No
// answer but the run's end.
inline ErrorRecord write_error(std::string file, int os_code) {
  return detail::file_row(kWriteCodes, kNone, std::move(file), os_code);
}
// Text for a field of a kind that takes none: default only.
inline ErrorRecord data_type_error(std::string_view field) {
  return detail::named_row(kDriver, kDataTypeCodes, permission::kDefault, field);
}
// An assignment in a shared table without a record lock.
inline ErrorRecord lock_required_error() { return row(kDriver, kLockRequiredCodes, kNone); }
// An assignment in a table opened read-only.
inline ErrorRecord write_not_allowed_error() { return row(kDriver, kWriteNotAllowedCodes, kNone); }

// --- the table commands ---

// An alias with characters not allowed: default only.
inline ErrorRecord alias_illegal_error(std::string_view alias) {
  return detail::named_row(kCommand, kAliasIllegalCodes, permission::kDefault, alias);
}
// An alias another work area holds, or a reserved one: default only.
inline ErrorRecord alias_in_use_error(std::string_view alias) {
  return detail::named_row(kCommand, kAliasInUseCodes, permission::kDefault, alias);
}
// The table in the work area cannot be closed before another is opened
// there. No answer but the run's end.
inline ErrorRecord area_close_error() {
  return detail::named_row(kCommand, kAreaCloseCodes, kNone, "DBUSEAREA");
}

// --- values, variables and fields ---

// An alias that names no open table: retry.
inline ErrorRecord alias_missing_error(std::string_view alias) {
  return detail::named_row(kBase, kAliasMissingCodes, permission::kRetry, alias);
}
// A name found neither as a field nor as a variable, or a field that cannot
// be written: retry.
inline ErrorRecord variable_missing_error(std::string_view name) {
  return detail::named_row(kBase, kVariableMissingCodes, permission::kRetry, name);
}
// An operator applied to operands it has no rule for: general code 1, the
// operator's specific code, the two operands attached, substitution only.
inline ErrorRecord argument_error(int subcode, std::string_view operation, const Value& left,
                                  const Value& right) {
  ErrorRecord r = detail::named_row(kBase, Codes{kArgumentGencode, subcode},
                                    permission::kSubstitute, operation);
  r.args = {left, right};
  return r;
}

// The loop of an operation that may repeat its failed step. `attempt` makes
// one attempt and returns null when it succeeded, else the record of its
// failure (the same record for every attempt at one failure, so that its
// TRIES counts them). `raise` raises that record and returns true when the
// answer is Retry, which leads to the next attempt. Returns true when an
// attempt succeeded, false when a raise answered anything else.
template <typename Attempt, typename Raise>
bool retry_until_done(Attempt&& attempt, Raise&& raise) {
  for (;;) {
    ErrorRecord* failure = attempt();
    if (failure == nullptr) return true;
    if (!raise(*failure)) return false;
  }
}

}  // namespace kov::error_rows
