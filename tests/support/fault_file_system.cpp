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

class FaultFile final : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> inner) : fs_(fs), inner_(std::move(inner)) {}

  IoResult read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (!fs_.step(FsOp::Read)) return inner_->read_at(offset, buffer, length);
    return short_move(length, [&](std::size_t n) { return inner_->read_at(offset, buffer, n); });
  }

  IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t length) override {
    if (!fs_.step(FsOp::Write)) return inner_->write_at(offset, buffer, length);
    return short_move(length, [&](std::size_t n) { return inner_->write_at(offset, buffer, n); });
  }

  bool length(std::uint64_t& out, int& os_code) override {
    if (fs_.step(FsOp::Length)) {
      os_code = fs_.plan().os_code;
      return false;
    }
    return inner_->length(out, os_code);
  }

  bool sync(int& os_code) override {
    if (fs_.step(FsOp::Sync)) {
      os_code = fs_.plan().os_code;
      return false;
    }
    return inner_->sync(os_code);
  }

  int close() override {
    const bool fail = fs_.step(FsOp::Close);
    const int rc = inner_->close();  // the handle goes either way, as on POSIX
    return fail ? fs_.plan().os_code : rc;
  }

 private:
  template <typename Move>
  IoResult short_move(std::size_t length, Move move) {
    const FaultPlan& plan = fs_.plan();
    IoResult r;
    const std::size_t n = std::min(plan.partial, length);
    if (n > 0) r.count = move(n).count;
    if (!plan.silent_short) r.os_code = plan.os_code;
    return r;
  }

  FaultFileSystem& fs_;
  std::unique_ptr<File> inner_;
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

void FaultFileSystem::reset_counts() {
  counts_.fill(0);
  journal_.clear();
}

bool FaultFileSystem::step(FsOp op) {
  ++counts_[static_cast<std::size_t>(op)];
  journal_.push_back(op);
  if (plan_.at == 0 || (!plan_.any_kind && plan_.kind != op)) return false;
  ++matched_;
  const bool fail = plan_.persistent ? matched_ >= plan_.at : matched_ == plan_.at;
  if (fail) ++injected_;
  return fail;
}

bool FaultFileSystem::present(const std::string& pattern) {
  if (step(FsOp::Present)) return false;
  return inner_.present(pattern);
}

bool FaultFileSystem::is_file(const std::string& name) {
  if (step(FsOp::IsFile)) return false;
  return inner_.is_file(name);
}

std::unique_ptr<File> FaultFileSystem::open(const std::string& name, FileAccess access,
                                            FileShare share, int& os_code) {
  if (step(FsOp::Open)) {
    os_code = plan_.os_code;
    return nullptr;
  }
  auto inner = inner_.open(name, access, share, os_code);
  if (!inner) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(inner));
}

bool FaultFileSystem::append(const std::string& name, std::string_view bytes) {
  if (step(FsOp::Append)) return false;
  return inner_.append(name, bytes);
}

}  // namespace kov::test
