/*
 * Carries out each statement by passing it to the run's screen, keyboard, tables or value
 * operations. Operands go through get, which reads a name only at that moment, and the resulting
 * values feed assignments, comparisons, output and field writes. A quit or cancel leaves as an
 * exception through perform.
 */
#include "run/procedure.h"

#include <new>
#include <utility>

#include "run/values.h"

namespace kov {

namespace {

constexpr double kToneFrequency = 420;
constexpr double kToneTicks = 10;

}  // namespace

Procedure::Procedure(Run& run, std::string name, std::string module)
    : run_(run), level_(run.control(), std::move(name), std::move(module)) {}

void Procedure::perform(void (*statements)(Procedure&)) {
  try {
    // Only memory exhaustion is caught here; RunQuit passes through to Run::execute, which then
    // runs the end steps.
    statements(*this);
  } catch (const std::bad_alloc&) {
    run_.fatal().fail(fatal_code::kOutOfMemory, "Out of memory");
  }
}

void Procedure::clear_screen() {
  run_.screen().clear();
  run_.screen().place_cursor(0, 0);
}

void Procedure::clear_region(int top, int left, int bottom, int right) {
  run_.screen().scroll_region(top, left, bottom, right);
}

void Procedure::cursor(int row, int col) { run_.screen().place_cursor(row, col); }

void Procedure::say(int row, int col, const Operand& text) {
  // The cursor is placed first, then the value is read and written there.
  run_.screen().place_cursor(row, col);
  const std::string shown = display_text(get(text));
  run_.screen().write_at_cursor(shown);
}

void Procedure::tone() { run_.screen().tone(kToneFrequency, kToneTicks); }

void Procedure::wait(std::string_view prompt) { run_.keyboard().key_wait(prompt); }

void Procedure::quit() { run_.control().quit(); }

void Procedure::reset() { run_.reset_environment(); }

bool Procedure::file(const std::string& name) { return run_.tables().present(name); }

void Procedure::use(const std::string& table, std::optional<std::string> alias) {
  run_.tables().open(table, std::move(alias));
}

void Procedure::replace(std::string_view field, const Operand& value) {
  // The value is read before the field is touched, so a quit raised by the read leaves the field
  // unwritten.
  const Value written = get(value);
  write_field(run_, field, written);
}

bool Procedure::holds(std::string_view field, const Operand& value) {
  const Value wanted = get(value);
  const auto* text = std::get_if<std::string>(&wanted);
  // A value that is no text stops at the null test, and the file is not consulted.
  return text != nullptr && run_.tables().file_holds(field, *text);
}

void Procedure::commit() { run_.tables().commit_all(); }

Value Procedure::get(const Operand& operand) {
  const std::optional<Ref>& name = operand.name();
  if (!name) return operand.value();
  // ref("CTR", "CTR_MVM") goes through the alias; ref("WDATPRO") has an empty one and takes the
  // plain lookup. Nothing is cached, so a repeated name is read again.
  if (!name->alias.empty()) return read_aliased(run_, name->alias, name->name);
  return read_name(run_, name->name);
}

void Procedure::let(std::string_view name, const Operand& value) {
  assign_name(run_, name, get(value));
}

bool Procedure::eq(const Operand& left, const Operand& right) {
  // Separate statements fix the reading order; as arguments of one call the two reads could run in
  // either order.
  const Value l = get(left);
  const Value r = get(right);
  // The kov:: prefix is needed: the member is_true hides the free function of that name.
  return kov::is_true(op_equal(run_.errors(), l, r));
}

bool Procedure::ne(const Operand& left, const Operand& right) {
  const Value l = get(left);
  const Value r = get(right);
  return kov::is_true(op_not_equal(run_.errors(), l, r));
}

Value Procedure::join(std::initializer_list<Operand> operands) {
  Value result;
  bool first = true;
  for (const Operand& operand : operands) {
    Value next = get(operand);
    if (first) {
      // The first operand is taken as it is, not added to an empty value, so a single operand
      // keeps its type. "DEPARA " and then "06.03" give "DEPARA 06.03".
      result = std::move(next);
      first = false;
    } else {
      result = op_plus(run_.errors(), result, next);
    }
  }
  return result;
}

// Gives "2026/08" for "202608". Inside a join list this read happens while the list is built,
// before join reads any Ref in it.
std::string Procedure::picture(const Operand& operand) { return period_picture_of(get(operand)); }

bool Procedure::is_true(const Operand& operand) { return kov::is_true(get(operand)); }

}  // namespace kov
