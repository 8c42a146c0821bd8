// The statement vocabulary of the run's procedure: each statement is one call
// on a Procedure, which holds the procedure's call level (so that traces name
// it with the line being executed) and does the work through the run's
// screen, keyboard, tables and value operations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_control.h"
#include "base/value.h"
#include "run/run.h"

namespace kov {

// A name whose value is read only when the statement needs it, so that the
// operands of a statement are read from left to right, each just before it is
// used. With an alias the field is read through that alias.
struct Ref {
  std::string alias;
  std::string name;
};
inline Ref ref(std::string name) { return Ref{{}, std::move(name)}; }
inline Ref ref(std::string alias, std::string name) {
  return Ref{std::move(alias), std::move(name)};
}

// An operand of a statement: a value at hand (a literal text) or a name to
// read.
class Operand {
 public:
  Operand(const char* text) : value_(std::string(text)) {}
  Operand(std::string text) : value_(std::move(text)) {}
  Operand(Value value) : value_(std::move(value)) {}
  Operand(bool logical) : value_(logical) {}
  Operand(Ref name) : name_(std::move(name)) {}

  const std::optional<Ref>& name() const { return name_; }
  const Value& value() const { return value_; }

 private:
  Value value_;
  std::optional<Ref> name_;
};

class Procedure {
 public:
  Procedure(Run& run, std::string name, std::string module);
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

  // Runs the procedure's statements. Memory running out in any of them is
  // reported as the program's own unrecoverable failure while the
  // procedure's level (with the statement's line) is still there to trace.
  void perform(void (*statements)(Procedure&));

  // Marks the statement about to run.
  void line(std::uint16_t number) { run_.control().set_line(number); }

  // --- screen, tone and keys ---
  // Clears the whole screen and puts the cursor at 0, 0.
  void clear_screen();
  // Clears a region (nothing when bottom lies above top or right left of left).
  void clear_region(int top, int left, int bottom, int right);
  void cursor(int row, int col);
  // Positioned output: the cursor goes to row, col and the text is written there.
  void say(int row, int col, const Operand& text);
  // The run's tone: 420 Hz for 10 ticks.
  void tone();
  // Waits for a key with a prompt; a cancel key ends the run.
  void wait(std::string_view prompt);
  // Ends the run now, through the end steps (exit code unchanged).
  [[noreturn]] void quit();

  // --- run environment and tables ---
  // Closes every table, releases the variables, switches copy-to-file off.
  void reset();
  // Presence test of a file name; never fails.
  bool file(const std::string& name);
  // Opens a table into the current work area (closing the one there).
  void use(const std::string& table, std::optional<std::string> alias = std::nullopt);
  // Writes a value into a field of the current record.
  void replace(std::string_view field, const Operand& value);
  // Whether the table file holds the value in a field of the current record:
  // the field's bytes, as written to the file, are those a write of the text
  // stores there (cut to the field's width, padded as its kind pads). False
  // when the value is no text, the table has no record, the field is
  // missing, or the record has not been written since it changed.
  bool holds(std::string_view field, const Operand& value);
  void commit();

  // --- values ---
  Value get(const Operand& operand);
  void let(std::string_view name, const Operand& value);
  // "=" and "<>"; a substitute given for an argument error counts as true
  // only when it is the logical true.
  bool eq(const Operand& left, const Operand& right);
  bool ne(const Operand& left, const Operand& right);
  // "+" over the operands from left to right: each operand is read just
  // before it is joined to what came before.
  Value join(std::initializer_list<Operand> operands);
  // The period picture "@R 9999/99" of a value.
  std::string picture(const Operand& operand);
  // Reads a value and tells whether it is the logical true.
  bool is_true(const Operand& operand);

 private:
  Run& run_;
  CallScope level_;
};

}  // namespace kov
