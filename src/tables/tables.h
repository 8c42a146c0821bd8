// The table layer: the presence test, work areas with aliases, and the
// operations on the table open in a work area (open, field value, aliased
// field value, assign field, commit all, close all). Failures are raised as
// Error records; the answer decides what the operation does next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_system.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "base/value.h"
#include "platform/file_system.h"

namespace kov {

class OpenTable;  // one open table: files, header, fields, record buffer
namespace dbf {
struct Field;
}

// Outcome of a field lookup without alias.
struct FieldLookup {
  enum class Status { Found, NotFound, Failed };
  Status status = Status::NotFound;
  Value value;
};

class Tables {
 public:
  Tables(FileSystem& fs, ErrorSystem& errors, RunControl& control, const TableSettings& settings);
  ~Tables();

  // True when a plain file matches the name; never raises.
  bool present(const std::string& name);

  // Opens a table into the current work area, closing the one there first.
  // Share mode not given: exclusive when the exclusive-open setting is on.
  // Returns false when the open fails (after the raise was answered).
  bool open(const std::string& name, std::optional<std::string> alias = std::nullopt,
            std::optional<FileShare> share = std::nullopt, bool read_only = false);

  // Value of a field of the current record in the current work area. A
  // missing table or field gives NotFound and raises nothing.
  FieldLookup field_value(std::string_view field);
  // Value of a field through an alias; the current work area is restored in
  // every case. No value (nullopt) after a raise answered with default.
  std::optional<Value> aliased_field_value(std::string_view alias, std::string_view field);
  // Assigns a field of the current record; false when nothing was assigned.
  bool assign_field(std::string_view field, const Value& value);

  // Whether the table file holds a text in a field of the current record:
  // the field's bytes are those an assignment of the text stores there.
  // Answered from the record buffer, and only while the buffer is what the
  // file holds (read from it, and not changed since, or written back whole);
  // false when there is no table, no such field or no current record, or
  // the buffer is not read or not written yet. Reads nothing, raises nothing.
  bool file_holds(std::string_view field, std::string_view text) const;

  void commit_all();
  // Closes every open table (writing what is pending); work area 1 is current
  // afterwards.
  void close_all();

  int current_area() const { return current_; }
  void select_area(int area);
  // The alias of the table in the current work area, empty when none.
  std::string current_alias() const;

  // Records of the table in the current work area (0 when none), as
  // computed from the file length at open.
  std::uint64_t record_count() const;

  bool network_error() const { return control_.network_error(); }
  void set_network_error(bool value) { control_.set_network_error(value); }

 private:
  // What a raise came back with; Ending when the run was already ending and
  // nothing was raised.
  enum class Reply { Retry, Default, Ending };
  Reply raise(ErrorRecord& record);
  // The raise-and-retry loop of a step that may be repeated, with this
  // layer's raise: `step` makes one attempt and returns null when it
  // succeeded, else the record of its failure. False when a raise answered
  // anything but Retry.
  template <typename Attempt>
  bool attempt(Attempt&& step);

  std::unique_ptr<OpenTable>& slot(int area);
  OpenTable* table_in(int area);
  // The work area an alias names (registered alias, else "A" to "K"); 0 when none.
  int area_of(std::string_view alias) const;
  // The name to open for a file name (default directory and search path).
  std::string locate(const std::string& name);
  std::string join(const std::string& dir, const std::string& name) const;

  // Open steps after the data file is open; false when the open fails.
  bool read_structure(OpenTable& t);
  bool open_memo(OpenTable& t, FileAccess access, FileShare share);

  bool read_current(OpenTable& t);
  bool write_record(OpenTable& t);
  bool flush(OpenTable& t);
  bool commit_table(OpenTable& t);
  bool close_table(OpenTable& t);
  bool assign(OpenTable& t, const dbf::Field& field, std::string_view name, const Value& value);

  FileSystem& fs_;
  ErrorSystem& errors_;
  RunControl& control_;
  const TableSettings& settings_;
  std::vector<std::unique_ptr<OpenTable>> areas_;  // index 0 is work area 1
  int current_ = 1;
};

}  // namespace kov
