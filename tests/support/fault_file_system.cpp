/*
 * Counts file operations and turns the planned ones into failures. Calls on the file system and on
 * the files it wraps go through step(), which records the operation and answers whether it must
 * fail; if not, the call is passed on. Each FaultFile keeps a reference to the FaultFileSystem
 * that made it, so one plan and one running count cover its files together, and the file system
 * must outlive them.
 */
#include "support/fault_file_system.h"

#include <algorithm>
#include <numeric>

namespace kov::test {

const char* fs_op_name(FsOp op) {
  switch (op) {
    case FsOp::Present: return "present";
    case FsOp::IsFile: return "is_file";
    case FsOp::Open: return "open";
    case FsOp::Read: return "read";
    case FsOp::Write: return "write";
    case FsOp::Length: return "length";
    case FsOp::Sync: return "sync";
    case FsOp::Close: return "close";
    case FsOp::Append: return "append";
  }
  return "?";
}

namespace {

class FaultFile final : public FileWrapper {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> inner)
      : FileWrapper(std::move(inner)), fs_(fs) {}

  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    if (!fs_.step(FsOp::Read)) return target().read_at(offset, buffer, length, moved);
    return short_move(length, moved, [&](std::size_t n, std::size_t& m) {
      return target().read_at(offset, buffer, n, m);
    });
  }

  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    if (!fs_.step(FsOp::Write)) return target().write_at(offset, buffer, length, moved);
    return short_move(length, moved, [&](std::size_t n, std::size_t& m) {
      return target().write_at(offset, buffer, n, m);
    });
  }

  Status length(std::uint64_t& out) override {
    if (fs_.step(FsOp::Length)) return Status::error(fs_.plan().os_code);
    return target().length(out);
  }

  Status sync() override {
    if (fs_.step(FsOp::Sync)) return Status::error(fs_.plan().os_code);
    return target().sync();
  }

  Status close() override {
    const bool fail = fs_.step(FsOp::Close);
    const Status s = target().close();  // the handle goes either way, as on POSIX
    return fail ? Status::error(fs_.plan().os_code) : s;
  }

 private:
  // Moves at most plan.partial bytes, then reports the fault. With partial 4 and length 10, the
  // wrapped file is asked for 4 bytes; with partial 20 it is asked for all 10 and the error is
  // still returned. The inner status is dropped because the plan alone decides the result. With
  // partial 0 the wrapped file is not touched.
  template <typename Move>
  Status short_move(std::size_t length, std::size_t& moved, Move move) {
    const FaultPlan& plan = fs_.plan();
    moved = 0;
    const std::size_t n = std::min(plan.partial, length);
    if (n > 0) (void)move(n, moved);
    return plan.silent_short ? Status::success() : Status::error(plan.os_code);
  }

  FaultFileSystem& fs_;
};

}  // namespace

void FaultFileSystem::fail_nth(FsOp kind, std::uint64_t at, int os_code, bool persistent) {
  FaultPlan p;
  p.any_kind = false;
  p.kind = kind;
  p.at = at;
  p.os_code = os_code;
  p.persistent = persistent;
  fail(p);
}

void FaultFileSystem::fail_any_nth(std::uint64_t at, int os_code, bool persistent) {
  FaultPlan p;
  p.at = at;
  p.os_code = os_code;
  p.persistent = persistent;
  fail(p);
}

std::uint64_t FaultFileSystem::total() const {
  return std::accumulate(counts_.begin(), counts_.end(), std::uint64_t{0});
}

// The injected() count is not cleared here either.
void FaultFileSystem::reset_counts() {
  counts_.fill(0);
  journal_.clear();
}

bool FaultFileSystem::step(FsOp op) {
  ++counts_[static_cast<std::size_t>(op)];
  journal_.push_back(op);
  // Operations of another kind do not advance matched_. With kind Write and at 2, the sequence
  // Open, Write, Read, Write takes matched_ through 0, 1, 1, 2, so the last one fails; a
  // persistent plan fails later writes too.
  if (plan_.at == 0 || (!plan_.any_kind && plan_.kind != op)) return false;
  ++matched_;
  const bool fail = plan_.persistent ? matched_ >= plan_.at : matched_ == plan_.at;
  if (fail) ++injected_;
  return fail;
}

bool FaultFileSystem::present(const std::string& pattern) {
  // A bool has no room for the plan's error code, so a planned failure looks like an absent file.
  if (step(FsOp::Present)) return false;
  return FileSystemWrapper::present(pattern);
}

bool FaultFileSystem::is_file(const std::string& name) {
  if (step(FsOp::IsFile)) return false;
  return FileSystemWrapper::is_file(name);
}

Status FaultFileSystem::open(const std::string& name, FileAccess access, FileShare share,
                             std::unique_ptr<File>& out) {
  if (step(FsOp::Open)) {
    // The wrapped file system is not called, and out is emptied so that no earlier file stays in
    // it.
    out.reset();
    return Status::error(plan_.os_code);
  }
  return FileSystemWrapper::open(name, access, share, out);
}

std::unique_ptr<File> FaultFileSystem::wrap(const std::string&, std::unique_ptr<File> file) {
  return std::make_unique<FaultFile>(*this, std::move(file));
}

Status FaultFileSystem::append(const std::string& name, std::string_view bytes) {
  // A failing append writes nothing: partial and silent_short apply to read_at and write_at only.
  if (step(FsOp::Append)) return Status::error(plan_.os_code);
  return FileSystemWrapper::append(name, bytes);
}

}  // namespace kov::test
