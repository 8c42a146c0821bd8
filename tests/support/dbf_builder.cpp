/*
 * Assembles the bytes of a DBF table in memory, well-formed by default and malformed on request,
 * and offers small file helpers for tests. The chained setters only store what they are given;
 * counts, lengths and offsets are worked out when bytes() is called. It joins header, records and
 * trailing bytes, then applies the pokes, so a poke can overwrite anything before it. TempDir
 * supplies a directory that is removed with the object.
 */
#include "support/dbf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace kov::test {

namespace {

// Stores the low byte first: 300 in two bytes becomes 0x2C, 0x01. Higher bytes that do not fit are
// dropped, and out must already reach past the last byte written.
void put_le(std::string& out, std::size_t offset, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

}  // namespace

std::size_t DbfField::width() const {
  if (record_width) return *record_width;
  if (kind == 'C' || kind == 0x1A || kind == 0x1B) {
    // For these kinds the decimals byte is the high part of the width: length 44 with decimals 1
    // gives 300.
    return static_cast<std::size_t>(length) + 256u * decimals;
  }
  return length;
}

DbfBuilder& DbfBuilder::version(std::uint8_t byte) {
  version_ = byte;
  return *this;
}

DbfBuilder& DbfBuilder::field(std::string name, std::uint8_t kind, std::uint8_t length,
                              std::uint8_t decimals, std::uint8_t flags) {
  DbfField f;
  f.name = std::move(name);
  f.kind = kind;
  f.length = length;
  f.decimals = decimals;
  f.flags = flags;
  return field(f);
}

DbfBuilder& DbfBuilder::field(const DbfField& f) {
  fields_.push_back(f);
  return *this;
}

// Lays out the values by the fields known at this moment, so fields must be added before records.
// Missing values become blanks, long ones are cut, and surplus ones are ignored: "202607" in a
// field of 8 gets two trailing blanks.
DbfBuilder& DbfBuilder::record(const std::vector<std::string>& values, bool deleted) {
  std::string rec(1, deleted ? '*' : ' ');
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::string v = i < values.size() ? values[i] : std::string();
    v.resize(fields_[i].width(), ' ');
    rec += v;
  }
  records_.push_back(std::move(rec));
  return *this;
}

// Taken as is, with no padding or length check, yet it still counts towards the default record
// count.
DbfBuilder& DbfBuilder::raw_record(std::string bytes) {
  records_.push_back(std::move(bytes));
  return *this;
}

DbfBuilder& DbfBuilder::header_record_count(std::uint32_t count) {
  count_ = count;
  return *this;
}

DbfBuilder& DbfBuilder::header_record_length(std::uint16_t length) {
  record_length_ = length;
  return *this;
}

DbfBuilder& DbfBuilder::header_length(std::uint16_t length) {
  header_length_ = length;
  return *this;
}

DbfBuilder& DbfBuilder::header_byte(std::size_t offset, std::uint8_t value) {
  header_bytes_.emplace_back(offset, value);
  return *this;
}

DbfBuilder& DbfBuilder::header_padding(std::size_t bytes) {
  padding_ = bytes;
  return *this;
}

DbfBuilder& DbfBuilder::no_terminator() {
  terminator_ = false;
  return *this;
}

// Replaces the generated header entirely, so the header overrides, padding and header_byte() no
// longer have any effect.
DbfBuilder& DbfBuilder::raw_header(std::string bytes) {
  raw_header_ = std::move(bytes);
  return *this;
}

DbfBuilder& DbfBuilder::trailing_eof() {
  trailing_ += '\x1A';
  return *this;
}

DbfBuilder& DbfBuilder::trailing(std::string bytes) {
  trailing_ += bytes;
  return *this;
}

DbfBuilder& DbfBuilder::poke(std::size_t offset, std::string_view bytes) {
  pokes_.emplace_back(offset, std::string(bytes));
  return *this;
}

// Starts at 1 for the deletion mark that leads each record.
std::size_t DbfBuilder::record_length() const {
  std::size_t n = 1;
  for (const auto& f : fields_) n += f.width();
  return n;
}

// The real size of the header, whatever header_length() claims. Two fields with a terminator and
// no padding give 32 + 64 + 1 = 97.
std::size_t DbfBuilder::header_size() const {
  if (raw_header_) return raw_header_->size();
  return 32 + 32 * fields_.size() + (terminator_ ? 1 : 0) + padding_;
}

std::string DbfBuilder::header_bytes() const {
  if (raw_header_) return *raw_header_;
  std::string h(32, '\0');
  h[0] = static_cast<char>(version_);
  h[1] = 126;  // 2026
  h[2] = 8;
  h[3] = 1;
  // An override wins over the derived value here and in the next two fields, which lets a header
  // contradict the data that follows it.
  put_le(h, 4, count_.value_or(static_cast<std::uint32_t>(records_.size())), 4);
  put_le(h, 8, header_length_.value_or(static_cast<std::uint16_t>(header_size())), 2);
  put_le(h, 10, record_length_.value_or(static_cast<std::uint16_t>(record_length())), 2);
  // Field offsets count from the start of the record, so the first field sits at 1, behind the
  // deletion mark. After a field 6 wide the next one is at 7.
  std::size_t offset = 1;
  for (const auto& f : fields_) {
    std::string d(32, '\0');
    // A name of 11 or more characters fills the whole slot and leaves no zero byte after it.
    std::copy_n(f.name.begin(), std::min<std::size_t>(f.name.size(), 11), d.begin());
    d[11] = static_cast<char>(f.kind);
    put_le(d, 12, offset, 4);
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    d[18] = static_cast<char>(f.flags);
    offset += f.width();
    h += d;
  }
  if (terminator_) h += '\x0D';
  h += std::string(padding_, '\0');
  // Applied last, so these bytes overwrite derived ones. Offsets beyond the header are skipped,
  // not used to extend it.
  for (const auto& [at, value] : header_bytes_) {
    if (at < h.size()) h[at] = static_cast<char>(value);
  }
  return h;
}

std::string DbfBuilder::bytes() const {
  std::string out = header_bytes();
  for (const auto& r : records_) out += r;
  out += trailing_;
  for (const auto& [at, b] : pokes_) {
    // Unlike header_byte(), a poke past the end extends the file with zero bytes. Where pokes
    // overlap, the later one wins.
    if (out.size() < at + b.size()) out.resize(at + b.size(), '\0');
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

void DbfBuilder::write(const std::string& path) const { write_file(path, bytes()); }

std::string read_file(const std::string& path) {
  std::error_code ec;
  // A missing file, a directory and an unreadable file all give the empty string, so a caller
  // cannot tell them from an empty file.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a write that fails only at that point still shows in
  // good(). The assertion leaves just this function; the calling test goes on.
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::size_t> diff_offsets(std::string_view a, std::string_view b) {
  std::vector<std::size_t> out;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Positions past the end of the shorter text count as different: "abc" against "abXYZ" gives
    // 2, 3 and 4.
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  }
  return out;
}

TempDir::TempDir() {
  namespace fs = std::filesystem;
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("kovtest-" + std::to_string(stamp) + "-" + std::to_string(rd()));
    std::error_code ec;
    // Returns false when the directory already exists, so a name in use is never shared; the next
    // attempt draws a new random number.
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary directory";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // A test may have taken away write permission, which would make the removal fail. Errors go into
  // ec and are ignored, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kov::test
