#include "tables/open_table.h"

#include <algorithm>

namespace kov {

namespace {

// Memo texts longer than this are cut; memo files are not a place where this
// system expects large contents.
constexpr std::uint64_t kMaxMemoText = 16u << 20;

std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

const dbf::Field* OpenTable::find_field(std::string_view name) const {
  const std::string wanted = dbf::upper_ascii(dbf::trim_right(name));
  for (const auto& f : fields) {
    if (f.cls != dbf::FieldClass::NullFlags && f.name == wanted) return &f;
  }
  return nullptr;
}

void OpenTable::go_to(std::uint64_t n) {
  record_changed = false;
  if (n >= 1 && n <= record_count) {
    current = n;
    positioned = true;
    at_end = at_beginning = false;
    buffer_valid = false;
    return;
  }
  current = record_count + 1;
  positioned = false;
  at_end = at_beginning = true;
  buffer.assign(record_length, '\0');
  buffer[0] = ' ';
  for (const auto& f : fields) {
    std::fill_n(buffer.begin() + f.offset, f.width, dbf::blank_byte(f));
  }
  stored_flag = ' ';
  buffer_valid = true;
}

std::uint64_t OpenTable::record_offset() const {
  // current <= record_count, and record_count was computed from the file
  // length, so this cannot overflow.
  return header_length + (current - 1) * static_cast<std::uint64_t>(record_length);
}

bool OpenTable::read_current(int& os_code) {
  os_code = 0;
  if (buffer_valid || !positioned) return true;
  std::string fresh(record_length, '\0');
  std::size_t moved = 0;
  const Status s = data->read_at(record_offset(), fresh.data(), fresh.size(), moved);
  if (!s.ok() || moved < fresh.size()) {
    os_code = s.os_code();  // 0 for a record cut short by the end of the file
    return false;
  }
  stored_flag = fresh[0];
  // Password-protected tables mark records "D" (deleted) and "E" (not
  // deleted); the buffer holds the usual marks, the file keeps its own.
  if (fresh[0] == 'D') fresh[0] = '*';
  if (fresh[0] == 'E') fresh[0] = ' ';
  buffer = std::move(fresh);
  buffer_valid = true;
  return true;
}

bool OpenTable::write_current(int& os_code) {
  os_code = 0;
  std::string out = buffer;
  out[0] = stored_flag;
  std::size_t moved = 0;
  const Status s = data->write_at(record_offset(), out.data(), out.size(), moved);
  if (!s.ok() || moved < out.size()) {
    os_code = s.os_code();
    return false;
  }
  return true;
}

std::string_view OpenTable::field_bytes(const dbf::Field& f) const {
  return std::string_view(buffer).substr(f.offset, f.width);
}

std::string OpenTable::memo_text(const dbf::Field& f) const {
  if (!memo) return {};
  const std::uint64_t block = dbf::memo_block(f, field_bytes(f));
  if (block == 0) return {};
  std::uint64_t length = 0;
  if (!memo->length(length).ok()) return {};
  std::string out;
  switch (memo_kind) {
    case dbf::MemoKind::Dbt: {
      // dBASE III memo: the text runs from the block to the first 0x1A.
      if (block > length / dbf::kDbtBlockSize) return {};
      std::uint64_t at = block * dbf::kDbtBlockSize;
      char chunk[dbf::kDbtBlockSize];
      while (at < length && out.size() < kMaxMemoText) {
        std::size_t moved = 0;
        const Status s = memo->read_at(at, chunk, sizeof chunk, moved);
        if (moved == 0) break;
        const std::string_view got(chunk, moved);
        const auto end = got.find('\x1A');
        out.append(got.substr(0, end));
        if (!s.ok() || end != std::string_view::npos || moved < sizeof chunk) break;
        at += moved;
      }
      break;
    }
    case dbf::MemoKind::Fpt: {
      // A block starts with its type and its length, both big-endian.
      const std::uint64_t bs = memo_block_size;
      if (bs == 0 || block > length / bs) return {};
      const std::uint64_t at = block * bs;
      if (length - at < 8) return {};
      unsigned char head[8];
      std::size_t moved = 0;
      if (!memo->read_at(at, head, sizeof head, moved).ok() || moved != sizeof head) return {};
      const std::uint64_t size =
          std::min<std::uint64_t>({be32(head + 4), length - at - 8, kMaxMemoText});
      out.resize(static_cast<std::size_t>(size));
      (void)memo->read_at(at + 8, out.data(), out.size(), moved);  // what was read is kept
      out.resize(moved);
      break;
    }
    case dbf::MemoKind::Smt:
    case dbf::MemoKind::None:
      // The contents of ".smt" memo files are not read.
      break;
  }
  if (out.size() > kMaxMemoText) out.resize(kMaxMemoText);
  return out;
}

}  // namespace kov
