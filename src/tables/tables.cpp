// The table layer's operations and the errors they raise.
//
// Choices made here:
// - A header length below 32 is refused at once as corruption (the
//   descriptor read's error, "Corruption detected" 32/1012).
// - A data file shorter than its header is a table without records; such a
//   table is never written.
// - A failing length query of the data file at open is a read error
//   ("DBFNTX" 23/1010, the file name and the code; retry and default).
// - A failing device flush after a record write is a write error ("DBFNTX"
//   24/1011, no answer but the run's end) like a failing write: the commit or
//   close of that table fails and the flush is tried again later.
// - Records marked "D" or "E" (password-protected tables) are written back
//   with the flag byte as stored; an assignment changes only the field.
// - Memo block sizes: ".dbt" 512 (its header is not read); ".fpt" the
//   big-endian 16-bit number at bytes 6-7 of its 512-byte header; ".smt" the
//   little-endian 16-bit number at bytes 4-5 of its 512-byte header. A size
//   of 0 or a header shorter than 512 bytes gives no block size.
// - Memo contents are read (".dbt" up to the first 0x1A, ".fpt" by the
//   length in the block; ".smt" contents give an empty text) but never
//   written: a text for a memo-stored field is a data type error, so the
//   memo file is never changed.
// - A shared table cannot lock records here, so an assignment in a shared
//   table is always "Lock required".
// - Numbers, dates and logicals can be assigned to numeric, date (8 bytes)
//   and logical fields; any other pairing is a data type error.
#include "tables/tables.h"

#include <cstring>
#include <utility>

#include "base/error_rows.h"
#include "tables/open_table.h"
#include "tables/table_format.h"

namespace kov {

namespace {

constexpr int kMaxArea = 65535;

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Makes the remembered work area current again however the scope ends.
class AreaRestore {
 public:
  explicit AreaRestore(int& current) : current_(current), saved_(current) {}
  ~AreaRestore() { current_ = saved_; }
  AreaRestore(const AreaRestore&) = delete;
  AreaRestore& operator=(const AreaRestore&) = delete;
  int saved() const { return saved_; }

 private:
  int& current_;
  int saved_;
};

}  // namespace

Tables::Tables(FileSystem& fs, ErrorSystem& errors, RunControl& control,
               const TableSettings& settings)
    : fs_(fs), errors_(errors), control_(control), settings_(settings) {}

Tables::~Tables() = default;

Tables::Reply Tables::raise(ErrorRecord& record) {
  // Once the run is ending, operations give up without raising again.
  if (control_.quit_pending()) return Reply::Ending;
  record.severity = 2;
  return errors_.raise(record) == Answer::Retry ? Reply::Retry : Reply::Default;
}

template <typename Attempt>
bool Tables::attempt(Attempt&& step) {
  return error_rows::retry_until_done(
      step, [this](ErrorRecord& record) { return raise(record) == Reply::Retry; });
}

std::unique_ptr<OpenTable>& Tables::slot(int area) {
  const auto index = static_cast<std::size_t>(area - 1);
  if (areas_.size() <= index) areas_.resize(index + 1);
  return areas_[index];
}

OpenTable* Tables::table_in(int area) {
  const auto index = static_cast<std::size_t>(area - 1);
  return area >= 1 && index < areas_.size() ? areas_[index].get() : nullptr;
}

int Tables::area_of(std::string_view alias) const {
  const std::string wanted = dbf::upper_ascii(dbf::trim_right(alias));
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    if (areas_[i] && areas_[i]->alias == wanted) return static_cast<int>(i + 1);
  }
  return dbf::area_of_letter(alias);
}

std::string Tables::join(const std::string& dir, const std::string& name) const {
  if (dir.empty()) return name;
  const char last = dir.back();
  if (last == '/' || last == '\\' || last == ':') return dir + name;
  return dir + "/" + name;
}

std::string Tables::locate(const std::string& name) {
  if (dbf::file_part_start(name) > 0) return name;
  const std::string first = join(settings_.default_directory, name);
  // Without a search path there is nothing to choose between.
  if (settings_.search_path.empty() || fs_.is_file(first)) return first;
  for (const auto& dir : settings_.search_path) {
    std::string candidate = join(dir, name);
    if (fs_.is_file(candidate)) return candidate;
  }
  return first;
}

bool Tables::present(const std::string& name) {
  if (dbf::file_part_start(name) > 0) return fs_.present(name);
  if (fs_.present(join(settings_.default_directory, name))) return true;
  for (const auto& dir : settings_.search_path) {
    if (fs_.present(join(dir, name))) return true;
  }
  return false;
}

bool Tables::open(const std::string& name, std::optional<std::string> alias,
                  std::optional<FileShare> share, bool read_only) {
  CallScope scope(control_, "DBUSEAREA", "dbcmd");

  // 1. Close what the work area holds.
  if (OpenTable* old = table_in(current_)) {
    if (!close_table(*old)) {
      ErrorRecord r = error_rows::area_close_error();
      raise(r);
      return false;
    }
    slot(current_).reset();
  }

  // 2. to 5.
  control_.set_network_error(false);
  const FileShare mode =
      share.value_or(settings_.exclusive_open ? FileShare::Exclusive : FileShare::Shared);
  const FileAccess access = read_only ? FileAccess::ReadOnly : FileAccess::ReadWrite;
  std::string data_name = name;
  if (settings_.default_extension && !dbf::has_extension(name)) data_name += ".dbf";
  const std::string alias_text = alias ? *alias : dbf::derived_alias(name);

  // Everything opened below is released without writing if the open fails
  // or the run ends during a raise.
  auto t = std::make_unique<OpenTable>();
  t->data_name = data_name;
  t->share = mode;
  t->read_only = read_only;

  // 6. The data file.
  const std::string path = locate(data_name);
  ErrorRecord open_error = error_rows::open_error(data_name);
  const bool opened = attempt([&]() -> ErrorRecord* {
    const Status s = fs_.open(path, access, mode, t->data);
    if (s.ok()) return nullptr;
    open_error.oscode = s.os_code();
    return &open_error;
  });
  if (!opened) return false;

  // 7. to 10.
  if (!read_structure(*t)) return false;

  // 11. The memo file.
  if (!open_memo(*t, access, mode)) return false;

  // 12. The alias.
  if (!dbf::alias_valid(alias_text)) {
    ErrorRecord r = error_rows::alias_illegal_error(alias_text);
    raise(r);
    return false;
  }
  t->alias = dbf::upper_ascii(dbf::trim_right(alias_text));
  bool in_use = dbf::alias_reserved(t->alias);
  for (const auto& other : areas_) {
    if (other && other->alias == t->alias) in_use = true;
  }
  if (in_use) {
    ErrorRecord r = error_rows::alias_in_use_error(alias_text);
    raise(r);
    return false;
  }

  // 13. The record count from the file length.
  ErrorRecord length_error = error_rows::open_read_error(data_name);
  std::uint64_t length = 0;
  const bool measured = attempt([&]() -> ErrorRecord* {
    const Status s = t->data->length(length);
    if (s.ok()) return nullptr;
    length_error.oscode = s.os_code();
    return &length_error;
  });
  if (!measured) return false;
  t->record_count = length > t->header_length ? (length - t->header_length) / t->record_length : 0;

  // 14. Go to the top.
  t->go_to(1);
  slot(current_) = std::move(t);
  return true;
}

bool Tables::read_structure(OpenTable& t) {
  // 7. The header.
  unsigned char header[dbf::kHeaderSize];
  ErrorRecord header_error = error_rows::open_read_error(t.data_name);
  const bool header_read = attempt([&]() -> ErrorRecord* {
    std::size_t moved = 0;
    const Status s = t.data->read_at(0, header, sizeof header, moved);
    if (!s.ok() || moved < sizeof header) {
      error_rows::recode(header_error, error_rows::kReadCodes, s.os_code());
    } else if (!dbf::version_info(header[0], header[28]).accepted) {
      error_rows::recode(header_error, error_rows::kCorruptionCodes, 0);
    } else {
      return nullptr;
    }
    return &header_error;
  });
  if (!header_read) return false;
  t.version = header[0];
  t.info = dbf::version_info(header[0], header[28]);
  t.header_length = le16(header + 8);

  // 8. The descriptors.
  ErrorRecord descriptor_error = error_rows::open_corruption_error(t.data_name);
  const std::size_t count = t.header_length >= dbf::kHeaderSize
                                ? (t.header_length - dbf::kHeaderSize) / dbf::kDescriptorSize
                                : 0;
  std::string area(count * dbf::kDescriptorSize, '\0');
  const bool descriptors_read = attempt([&]() -> ErrorRecord* {
    if (t.header_length < dbf::kHeaderSize) {
      error_rows::recode(descriptor_error, error_rows::kCorruptionCodes, 0);
    } else {
      std::size_t moved = 0;
      const Status s = area.empty()
                           ? Status::success()
                           : t.data->read_at(dbf::kHeaderSize, area.data(), area.size(), moved);
      if (s.ok() && moved == area.size()) return nullptr;
      if (!s.ok()) {
        error_rows::recode(descriptor_error, error_rows::kReadCodes, s.os_code());
      } else {
        error_rows::recode(descriptor_error, error_rows::kCorruptionCodes, 0);
      }
    }
    return &descriptor_error;
  });
  if (!descriptors_read) return false;

  // 9. and 10. The fields.
  std::uint32_t record_length = 1;
  bool refused = false;
  for (std::size_t i = 0; i < count && !refused; ++i) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(area.data() + i * dbf::kDescriptorSize);
    if (d[0] == dbf::kDescriptorEnd) break;
    auto field = dbf::parse_descriptor(d, t.info.visual_foxpro);
    if (!field || record_length + field->width > dbf::kMaxRecordLength) {
      refused = true;
      break;
    }
    field->offset = record_length;
    record_length += field->width;
    t.fields.push_back(std::move(*field));
  }
  if (refused) {
    ErrorRecord r = error_rows::descriptor_error(t.data_name);
    raise(r);
    return false;
  }
  t.record_length = record_length;
  return true;
}

bool Tables::open_memo(OpenTable& t, FileAccess access, FileShare share) {
  bool needs = t.info.memo != dbf::MemoKind::None;
  for (const auto& f : t.fields) needs = needs || f.memo_stored;
  if (!needs) return true;
  if (t.info.memo == dbf::MemoKind::None) {
    ErrorRecord r = error_rows::memo_kind_error(dbf::strip_extension(t.data_name));
    raise(r);
    return false;
  }
  t.memo_kind = t.info.memo;
  t.memo_name = dbf::replace_extension(t.data_name, dbf::memo_extension(t.memo_kind));
  const std::string path = locate(t.memo_name);
  ErrorRecord open_error = error_rows::memo_open_error(t.memo_name);
  const bool opened = attempt([&]() -> ErrorRecord* {
    const Status s = fs_.open(path, access, share, t.memo);
    if (s.ok()) return nullptr;
    open_error.oscode = s.os_code();
    return &open_error;
  });
  if (!opened) return false;
  if (t.memo_kind == dbf::MemoKind::Dbt) {
    t.memo_block_size = dbf::kDbtBlockSize;  // the header is not read
    return true;
  }
  unsigned char head[dbf::kMemoHeaderSize];
  std::size_t moved = 0;
  const Status read = t.memo->read_at(0, head, sizeof head, moved);
  std::uint32_t size = 0;
  if (read.ok() && moved == sizeof head) {
    size = t.memo_kind == dbf::MemoKind::Fpt
               ? static_cast<std::uint32_t>((head[6] << 8) | head[7])   // big-endian
               : static_cast<std::uint32_t>(head[4] | (head[5] << 8));  // little-endian
  }
  if (size == 0) {
    ErrorRecord e = error_rows::memo_header_error(t.memo_name);
    raise(e);
    return false;
  }
  t.memo_block_size = size;
  return true;
}

bool Tables::read_current(OpenTable& t) {
  int code = 0;
  if (t.read_current(code)) return true;
  ErrorRecord r = error_rows::read_error(t.data_name, code);
  raise(r);
  return false;
}

bool Tables::write_record(OpenTable& t) {
  int code = 0;
  if (!t.write_current(code)) {
    ErrorRecord r = error_rows::write_error(t.data_name, code);
    raise(r);
    return false;
  }
  t.record_changed = false;
  t.data_written = true;
  return true;
}

bool Tables::flush(OpenTable& t) {
  if (!settings_.hard_commit) return true;
  struct Pending {
    File* file;
    bool* flag;
    const std::string* name;
  };
  const Pending pending[] = {{t.data.get(), &t.data_written, &t.data_name},
                             {t.memo.get(), &t.memo_written, &t.memo_name}};
  for (const auto& p : pending) {
    if (!p.file || !*p.flag) continue;
    const Status s = p.file->sync();
    if (!s.ok()) {
      ErrorRecord r = error_rows::write_error(*p.name, s.os_code());
      raise(r);
      return false;
    }
    *p.flag = false;
  }
  return true;
}

bool Tables::commit_table(OpenTable& t) {
  if (t.record_changed && !write_record(t)) return false;
  return flush(t);
}

bool Tables::close_table(OpenTable& t) {
  if (!commit_table(t)) return false;
  // Nothing is pending; a failing close of a handle loses nothing.
  if (t.memo) (void)t.memo->close();
  (void)t.data->close();
  return true;
}

FieldLookup Tables::field_value(std::string_view name) {
  FieldLookup out;
  OpenTable* t = table_in(current_);
  const dbf::Field* f = t ? t->find_field(name) : nullptr;
  if (!f) return out;
  if (!read_current(*t)) {
    out.status = FieldLookup::Status::Failed;
    return out;
  }
  out.status = FieldLookup::Status::Found;
  out.value = f->cls == dbf::FieldClass::Memo ? Value(t->memo_text(*f))
                                              : dbf::field_value(*f, t->field_bytes(*f));
  return out;
}

std::optional<Value> Tables::aliased_field_value(std::string_view alias, std::string_view field) {
  AreaRestore restore(current_);
  ErrorRecord no_alias = error_rows::alias_missing_error(alias);
  ErrorRecord no_field = error_rows::variable_missing_error(field);
  Value value;
  const bool found = attempt([&]() -> ErrorRecord* {
    const int area = area_of(alias);
    if (area == 0) return &no_alias;
    current_ = area;
    FieldLookup r = field_value(field);
    current_ = restore.saved();
    if (r.status != FieldLookup::Status::Found) return &no_field;
    value = std::move(r.value);
    return nullptr;
  });
  if (!found) return std::nullopt;
  return value;
}

bool Tables::assign_field(std::string_view field, const Value& value) {
  ErrorRecord no_field = error_rows::variable_missing_error(field);
  return attempt([&]() -> ErrorRecord* {
    if (OpenTable* t = table_in(current_)) {
      if (const dbf::Field* f = t->find_field(field)) {
        if (assign(*t, *f, field, value)) return nullptr;
      }
    }
    return &no_field;
  });
}

bool Tables::assign(OpenTable& t, const dbf::Field& f, std::string_view name, const Value& value) {
  if (!read_current(t)) return false;
  if (!t.positioned) return true;  // at end: no record, nothing to change
  if (t.read_only || t.share == FileShare::Shared) {
    ErrorRecord r =
        t.read_only ? error_rows::write_not_allowed_error() : error_rows::lock_required_error();
    raise(r);
    return false;
  }
  t.record_changed = true;
  std::string bytes;
  if (!dbf::encode_value(f, value, bytes)) {
    ErrorRecord r = error_rows::data_type_error(name);
    // Default: the assignment counts as done with the field unchanged.
    return raise(r) != Reply::Ending;
  }
  std::memcpy(t.buffer.data() + f.offset, bytes.data(), f.width);
  return true;
}

bool Tables::file_holds(std::string_view name, std::string_view text) const {
  const auto index = static_cast<std::size_t>(current_ - 1);
  if (current_ < 1 || index >= areas_.size() || !areas_[index]) return false;
  const OpenTable& t = *areas_[index];
  const dbf::Field* f = t.find_field(name);
  if (!f || !t.positioned || !t.buffer_valid || t.record_changed) return false;
  return t.field_bytes(*f) == dbf::text_bytes(*f, text);
}

void Tables::commit_all() {
  CallScope scope(control_, "DBCOMMITALL", "dbcmd");
  for (auto& t : areas_) {
    if (t) commit_table(*t);
  }
}

void Tables::close_all() {
  for (auto& t : areas_) {
    if (t && close_table(*t)) t.reset();
  }
  current_ = 1;
}

void Tables::select_area(int area) {
  if (area == 0) {
    area = 1;
    while (area < kMaxArea && table_in(area)) ++area;
  }
  if (area >= 1 && area <= kMaxArea) current_ = area;
}

std::uint64_t Tables::record_count() const {
  const auto index = static_cast<std::size_t>(current_ - 1);
  if (current_ < 1 || index >= areas_.size() || !areas_[index]) return 0;
  return areas_[index]->record_count;
}

std::string Tables::current_alias() const {
  const auto index = static_cast<std::size_t>(current_ - 1);
  if (current_ < 1 || index >= areas_.size() || !areas_[index]) return {};
  return areas_[index]->alias;
}

}  // namespace kov
