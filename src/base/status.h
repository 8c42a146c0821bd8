// The result of an operation at the file-system boundary: success, or the
// operating system's error code, already mapped to the codes the error rows
// carry (2 file missing, 3 directory missing, 32 in use elsewhere or access
// refused, ...). A Status never holds code 0 as an error: an error always
// names a code.
//
//   std::size_t moved = 0;
//   Status s = file.read_at(0, header, sizeof header, moved);
//   if (!s.ok()) return read_error(s.os_code());
//   if (moved < sizeof header) ...  // end of file: short, but no error
#pragma once

namespace kov {

class [[nodiscard]] Status {
 public:
  // Success.
  constexpr Status() = default;
  static constexpr Status success() { return Status(); }
  // Failure with the operating system's code; a code of 0 (none known) is
  // recorded as the general failure 31, so an error is never mistaken for
  // success.
  static constexpr Status error(int os_code) {
    return Status(os_code == 0 ? kGeneralFailure : os_code);
  }

  constexpr bool ok() const { return code_ == 0; }
  // The code of a failure; 0 for success.
  constexpr int os_code() const { return code_; }

  friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }

 private:
  static constexpr int kGeneralFailure = 31;
  explicit constexpr Status(int code) : code_(code) {}
  int code_ = 0;
};

}  // namespace kov
