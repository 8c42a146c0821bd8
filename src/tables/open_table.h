// One table open in a work area: its files, what its header says, its fields
// and the buffer of the current record. The reads and writes here report
// what happened; the table layer decides what to raise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tables/table_format.h"

namespace kov {

class OpenTable {
 public:
  OpenTable() = default;
  // Releases the handles without writing anything.
  ~OpenTable() = default;
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  // The first field of that name (case does not matter), or null; the
  // null-flag bytes are no field.
  const dbf::Field* find_field(std::string_view name) const;

  // Positions to record n: a record in range becomes current and is read at
  // first use; anything else leaves the table at end with a blank record.
  // The caller writes a changed record first.
  void go_to(std::uint64_t n);
  std::uint64_t record_offset() const;

  // Reads the current record into the buffer (when positioned and the
  // buffer is not valid yet). False with the code when it cannot be read
  // whole.
  bool read_current(int& os_code);
  // Writes the whole record buffer at the current record's offset, the flag
  // byte as it was stored. False with the code when it is not written whole.
  bool write_current(int& os_code);

  // The bytes of a field in the buffer.
  std::string_view field_bytes(const dbf::Field& f) const;
  // The text of a memo field's reference; empty when there is none or it
  // cannot be read.
  std::string memo_text(const dbf::Field& f) const;

  std::unique_ptr<File> data;
  std::string data_name;
  std::unique_ptr<File> memo;
  std::string memo_name;
  dbf::MemoKind memo_kind = dbf::MemoKind::None;
  std::uint32_t memo_block_size = 0;

  std::string alias;
  FileShare share = FileShare::Exclusive;
  bool read_only = false;

  std::uint8_t version = 0;
  dbf::VersionInfo info;
  std::uint16_t header_length = 0;
  std::uint32_t record_length = 1;
  std::uint64_t record_count = 0;
  std::vector<dbf::Field> fields;

  std::string buffer;      // record_length bytes, byte 0 the deletion flag
  char stored_flag = ' ';  // the flag byte as it is in the file
  std::uint64_t current = 1;
  bool at_end = true;
  bool at_beginning = true;
  bool positioned = false;
  bool buffer_valid = false;
  bool record_changed = false;
  bool data_written = false;
  bool memo_written = false;
};

}  // namespace kov
