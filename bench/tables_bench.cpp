// Cost of the run's table work (open, read a field, assign, commit, close)
// on a table of 10 records and on one of 10 million records (a sparse file),
// with the ratio between them and the file-system calls made per round. The
// cost must not grow with the table: the record count comes from the file
// length and only record 1 is read and written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using namespace kov;

// Counts every call that reaches the system's file system.
class CountingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // Shared by the file system and the files it wraps: each CountingFile keeps a reference to this
  // field, so this object must outlive the files it has wrapped. Nothing resets it, so a fresh
  // count needs a fresh object.
  std::uint64_t calls = 0;

  bool present(const std::string& p) override { return ++calls, FileSystemWrapper::present(p); }
  bool is_file(const std::string& n) override { return ++calls, FileSystemWrapper::is_file(n); }
  Status append(const std::string& n, std::string_view b) override {
    return ++calls, FileSystemWrapper::append(n, b);
  }
  Status open(const std::string& n, FileAccess a, FileShare s,
              std::unique_ptr<File>& out) override {
    return ++calls, FileSystemWrapper::open(n, a, s, out);
  }

 protected:
  std::unique_ptr<File> wrap(const std::string&, std::unique_ptr<File> f) override {
    return std::make_unique<CountingFile>(std::move(f), calls);
  }

 private:
  class CountingFile final : public FileWrapper {
   public:
    CountingFile(std::unique_ptr<File> f, std::uint64_t& calls)
        : FileWrapper(std::move(f)), calls_(calls) {}
    Status read_at(std::uint64_t o, void* b, std::size_t l, std::size_t& m) override {
      return ++calls_, FileWrapper::read_at(o, b, l, m);
    }
    Status write_at(std::uint64_t o, const void* b, std::size_t l, std::size_t& m) override {
      return ++calls_, FileWrapper::write_at(o, b, l, m);
    }
    Status length(std::uint64_t& out) override { return ++calls_, FileWrapper::length(out); }
    Status sync() override { return ++calls_, FileWrapper::sync(); }
    Status close() override { return ++calls_, FileWrapper::close(); }

   private:
    std::uint64_t& calls_;
  };
};

// A table with a 4-byte code and the 10-byte version field; its records are
// blank except record 1, the rest of a large table is a hole in the file.
bool make_table(const std::string& path, std::uint32_t records) {
  // 32 bytes of fixed header, two 32-byte field descriptors and one terminator make 97. A record
  // is one flag byte plus the widths 4 and 10, which makes 15; a change to the fields must change
  // both sums.
  constexpr std::uint16_t kHeader = 32 + 2 * 32 + 1;
  constexpr std::uint16_t kRecord = 1 + 4 + 10;
  unsigned char h[kHeader] = {};
  h[0] = 0x03;
  std::memcpy(h + 4, &records, 4);  // little-endian hosts
  // The header length goes in low byte first: 97 is stored as 0x61, 0x00. The record length of 15
  // fits in the one byte written at offset 10, and the zeroed array supplies its high byte.
  h[8] = kHeader & 0xFF;
  h[9] = kHeader >> 8;
  h[10] = kRecord;
  const char* names[] = {"SS_CODIGO", "SS_DPCNES"};
  const unsigned char widths[] = {4, 10};
  for (int i = 0; i < 2; ++i) {
    // The descriptors start at bytes 32 and 64. Both names have 9 characters, so the zeroed array
    // ends them before the type at offset 11.
    unsigned char* d = h + 32 + 32 * i;
    std::memcpy(d, names[i], std::strlen(names[i]));
    d[11] = 'C';
    d[16] = widths[i];
  }
  h[kHeader - 1] = 0x0D;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One blank flag, "0001", then "05.02" padded to 10 characters: 15 bytes, plus one array element
  // for the terminating zero, which is not written to the file.
  const char first[kRecord + 1] = " 000105.02     ";
  const std::uint64_t end = kHeader + std::uint64_t{records} * kRecord;
  // ftruncate extends the file past record 1 without writing data, and the end mark must follow
  // it, since an earlier one would be cut off. With 10 records the mark lands at offset 97 + 150 =
  // 247.
  bool ok = ::pwrite(fd, h, kHeader, 0) == kHeader &&
            ::pwrite(fd, first, kRecord, kHeader) == kRecord &&
            ::ftruncate(fd, static_cast<off_t>(end)) == 0 &&
            ::pwrite(fd, "\x1A", 1, static_cast<off_t>(end)) == 1;
  // close comes first in the expression so that the descriptor is released even when a write has
  // failed.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

struct Result {
  double us_per_round = 0;
  std::uint64_t calls_per_round = 0;
};

// Builds its own objects on each call, so the call count starts at zero and the warm-up adds
// nothing to later results. The table must already exist, and its last assigned value stays in the
// file.
Result measure(const std::string& name, bool hard_commit, int rounds) {
  auto system = make_system_file_system();
  CountingFileSystem fs(*system);
  ScriptedClock clock;
  ScriptedConsole console(clock);
  RunControl control;
  Settings settings;
  settings.tables.hard_commit = hard_commit;
  Screen screen(console, clock, control, settings.screen);
  FatalReporter fatal(screen, clock, fs, control, settings.log, "tables_bench");
  ErrorSystem errors(control, fatal);
  // An error raised in a round ends the process, so a failed round never enters the averages.
  errors.install([](ErrorRecord& r) -> Value {
    std::fprintf(stderr, "unexpected error %d/%d on %s\n", r.gencode(), r.subcode,
                 r.filename.c_str());
    std::exit(1);
  });
  Tables tables(fs, errors, control, settings.tables);
  // The clock starts after the setup, so building the objects is not timed.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (!tables.open(name)) std::exit(1);
    if (tables.field_value("SS_CODIGO").status != FieldLookup::Status::Found) std::exit(1);
    // The value alternates so that successive rounds assign different text. The round counts used
    // are even, so a run ends on "06.03" and the next run on that table starts with "05.02", again
    // a change.
    tables.assign_field("SS_DPCNES", std::string(i % 2 ? "06.03" : "05.02"));
    tables.commit_all();
    tables.close_all();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  Result r;
  r.us_per_round = std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
  // Integer division drops the remainder: 2,003 calls over 200 rounds would show as 10.
  r.calls_per_round = fs.calls / static_cast<std::uint64_t>(rounds);
  return r;
}

}  // namespace

int main() {
  // mkdtemp replaces the X characters in place, so this must be a writable array, and dir points
  // into it.
  char dir_template[] = "/tmp/tables_bench_XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string small = std::string(dir) + "/small.dbf";
  const std::string large = std::string(dir) + "/large.dbf";
  if (!make_table(small, 10) || !make_table(large, 10'000'000)) {
    std::fprintf(stderr, "cannot write the tables\n");
    return 1;
  }
  std::printf("open + read + assign + commit + close, per round\n");
  for (bool hard : {false, true}) {
    const int rounds = hard ? 200 : 5000;
    // Runs a tenth of the rounds, 20 or 500, on the small table and discards the result.
    measure(small, hard, rounds / 10);  // warm-up
    const Result a = measure(small, hard, rounds);
    const Result b = measure(large, hard, rounds);
    std::printf(
        "hard commit %-3s  10 records: %8.2f us  10M records: %8.2f us  ratio %.2f  "
        "file-system calls: %llu / %llu\n",
        hard ? "on" : "off", a.us_per_round, b.us_per_round, b.us_per_round / a.us_per_round,
        static_cast<unsigned long long>(a.calls_per_round),
        static_cast<unsigned long long>(b.calls_per_round));
  }
  // Both files go first because rmdir removes only an empty directory.
  std::remove(small.c_str());
  std::remove(large.c_str());
  ::rmdir(dir);
  return 0;
}
