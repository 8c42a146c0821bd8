// The Error record: the description of one run-time failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace kov {

namespace permission {
inline constexpr std::uint8_t kRetry = 1;
inline constexpr std::uint8_t kSubstitute = 2;
inline constexpr std::uint8_t kDefault = 4;
}  // namespace permission

// The English description of a general code; empty for codes without one.
std::string_view general_code_text(int code);

class ErrorRecord {
 public:
  Value cargo;              // free for a handler's own use
  std::vector<Value> args;  // operands of a failed operator, when supplied
  std::string description;
  std::string filename;
  std::string operation;
  int oscode = 0;
  std::uint16_t severity = 0;
  int subcode = 0;
  std::string subsystem;
  std::uint16_t tries = 0;

  int gencode() const { return gencode_; }
  // Assigning the general code also replaces the description with its text.
  void set_gencode(int code);

  std::uint8_t permissions() const { return permissions_; }
  void set_permissions(unsigned bits) { permissions_ = static_cast<std::uint8_t>(bits & 7u); }
  bool can_retry() const { return permissions_ & permission::kRetry; }
  bool can_substitute() const { return permissions_ & permission::kSubstitute; }
  bool can_default() const { return permissions_ & permission::kDefault; }

 private:
  int gencode_ = 0;
  std::uint8_t permissions_ = 0;
};

}  // namespace kov
