// Opens a table made of arbitrary bytes (header, descriptors, records) with
// an arbitrary memo file beside it, then reads every field the descriptors
// name, assigns one, commits and closes. Files live in memory; every raised
// error is answered default where allowed, otherwise the run ends.
//
// Input: two bytes giving the memo file's length (little-endian, taken
// modulo what is left), the memo bytes, then the table bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/error_system.h"
#include "base/run_control.h"
#include "base/settings.h"
#include "console/screen.h"
#include "errors/fatal.h"
#include "platform/clock.h"
#include "support/scripted_console.h"
#include "tables/tables.h"

namespace {

using kov::File;
using kov::FileAccess;
using kov::FileShare;
using kov::Status;

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::string& bytes) : bytes_(bytes) {}
  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    moved = 0;
    if (offset >= bytes_.size()) return Status::success();
    moved = std::min<std::size_t>(length, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, moved);
    return Status::success();
  }
  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    moved = 0;
    if (offset > bytes_.size() || length > bytes_.size() - offset) return Status::error(112);
    std::memcpy(bytes_.data() + offset, buffer, length);
    moved = length;
    return Status::success();
  }
  Status length(std::uint64_t& out) override {
    out = bytes_.size();
    return Status::success();
  }
  Status sync() override { return Status::success(); }
  Status close() override { return Status::success(); }

 private:
  std::string& bytes_;
};

class MemoryFileSystem final : public kov::FileSystem {
 public:
  std::map<std::string, std::string> files;
  bool present(const std::string& pattern) override { return files.count(pattern) != 0; }
  bool is_file(const std::string& name) override { return files.count(name) != 0; }
  Status open(const std::string& name, FileAccess, FileShare, std::unique_ptr<File>& out) override {
    out.reset();
    auto it = files.find(name);
    if (it == files.end()) return Status::error(2);
    out = std::make_unique<MemoryFile>(it->second);
    return Status::success();
  }
  Status append(const std::string& name, std::string_view bytes) override {
    files[name].append(bytes);
    return Status::success();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t rest = size - 2;
  const std::size_t memo_size = static_cast<std::size_t>(data[0] | (data[1] << 8)) % (rest + 1);
  const std::string memo(reinterpret_cast<const char*>(data + 2), memo_size);
  const std::string table(reinterpret_cast<const char*>(data + 2 + memo_size), rest - memo_size);

  MemoryFileSystem fs;
  fs.files["t.dbf"] = table;
  for (const char* name : {"t.dbt", "t.fpt", "t.smt"}) fs.files[name] = memo;

  kov::ScriptedClock clock;
  kov::ScriptedConsole console(clock);
  kov::RunControl control;
  kov::Settings settings;
  kov::Screen screen(console, clock, control, settings.screen);
  kov::FatalReporter fatal(screen, clock, fs, control, settings.log, "fuzz");
  kov::ErrorSystem errors(control, fatal);
  errors.install([&control](kov::ErrorRecord& r) -> kov::Value {
    if (!r.can_default()) control.request_quit();
    return false;
  });

  try {
    kov::Tables tables(fs, errors, control, settings.tables);
    try {
      if (tables.open("t.dbf")) {
        // Every name the descriptor area could hold.
        for (std::size_t at = 32; at + 11 <= table.size() && at < 32 + 32 * 64; at += 32) {
          std::string name(table.data() + at, 11);
          tables.field_value(name);
        }
        const std::size_t n = std::min<std::size_t>(table.size() > 32 ? table.size() - 32 : 0, 10);
        const std::string first(table.data() + std::min<std::size_t>(32, table.size()), n);
        tables.aliased_field_value("T", first);
        tables.assign_field(first, std::string("06.03"));
        tables.commit_all();
      }
    } catch (const kov::RunQuit&) {
    }
    tables.close_all();
    // The file never changes length, and the memo files are never written.
    if (fs.files["t.dbf"].size() != table.size()) __builtin_trap();
    for (const char* name : {"t.dbt", "t.fpt", "t.smt"}) {
      if (fs.files[name] != memo) __builtin_trap();
    }
  } catch (const kov::UnrecoverableExit&) {
    // A raise the protocol refused: the table layer broke the permissions.
    __builtin_trap();
  }
  return 0;
}
