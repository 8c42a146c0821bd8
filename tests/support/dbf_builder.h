// Writes small dBASE tables for tests, including deliberately broken ones.
//
//   DbfBuilder()
//       .field("SS_DPCNES", 'C', 10)
//       .field("SS_QTD", 'N', 5, 2)
//       .record({"01.01", "12.50"})
//       .record({"02.02", " 1.00"}, /*deleted=*/true)
//       .write(dir + "/s_ss.dbf");
//
// Values are padded with blanks (or cut) to the field's bytes in the record.
// The header is filled the usual way (version 0x03, record count, header
// length = 32 + 32 per field + 1, record length from the fields) unless an
// option overrides a part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kov::test {

struct DbfField {
  std::string name;           // written into bytes 0..10 (cut at 11 bytes)
  std::uint8_t kind = 'C';    // byte 11
  std::uint8_t length = 0;    // byte 16
  std::uint8_t decimals = 0;  // byte 17
  std::uint8_t flags = 0;     // byte 18
  // Bytes the field takes in a record; when not given: length, plus
  // 256 * decimals for the character kinds ('C', 0x1A, 0x1B).
  std::optional<std::size_t> record_width;

  std::size_t width() const;
};

class DbfBuilder {
 public:
  DbfBuilder& version(std::uint8_t byte);
  DbfBuilder& field(std::string name, std::uint8_t kind, std::uint8_t length,
                    std::uint8_t decimals = 0, std::uint8_t flags = 0);
  DbfBuilder& field(const DbfField& f);
  // A record from one value per field (missing values are blanks).
  DbfBuilder& record(const std::vector<std::string>& values, bool deleted = false);
  // A record given as its full bytes, flag byte included (not padded).
  DbfBuilder& raw_record(std::string bytes);

  // Header overrides.
  DbfBuilder& header_record_count(std::uint32_t count);
  DbfBuilder& header_record_length(std::uint16_t length);
  DbfBuilder& header_length(std::uint16_t length);
  DbfBuilder& header_byte(std::size_t offset, std::uint8_t value);  // within the first 32
  // Extra bytes after the descriptor terminator inside the header (Visual
  // FoxPro tables carry 263 bytes there); counted in the header length.
  DbfBuilder& header_padding(std::size_t bytes);
  // Leaves out the 0x0D that ends the descriptors.
  DbfBuilder& no_terminator();
  // Replaces everything before the first record with these bytes.
  DbfBuilder& raw_header(std::string bytes);

  // What follows the records.
  DbfBuilder& trailing_eof();               // a 0x1A byte
  DbfBuilder& trailing(std::string bytes);  // any bytes, e.g. a partial record

  // Overwrites bytes of the finished image (applied last).
  DbfBuilder& poke(std::size_t offset, std::string_view bytes);

  std::size_t record_length() const;  // 1 + the fields' widths
  std::size_t header_size() const;    // bytes before the first record
  std::string bytes() const;
  // Writes the image to a path (replacing the file); fails the test on error.
  void write(const std::string& path) const;

 private:
  std::string header_bytes() const;

  std::uint8_t version_ = 0x03;
  std::vector<DbfField> fields_;
  std::vector<std::string> records_;
  std::optional<std::uint32_t> count_;
  std::optional<std::uint16_t> record_length_;
  std::optional<std::uint16_t> header_length_;
  std::vector<std::pair<std::size_t, std::uint8_t>> header_bytes_;
  std::size_t padding_ = 0;
  bool terminator_ = true;
  std::optional<std::string> raw_header_;
  std::string trailing_;
  std::vector<std::pair<std::size_t, std::string>> pokes_;
};

// Whole file as bytes (empty when missing).
std::string read_file(const std::string& path);
// Writes bytes to a path, replacing the file.
void write_file(const std::string& path, std::string_view bytes);
// The offsets at which two byte strings differ; offsets past the shorter one
// count as differing.
std::vector<std::size_t> diff_offsets(std::string_view a, std::string_view b);

// A fresh empty directory under the temporary directory, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace kov::test
