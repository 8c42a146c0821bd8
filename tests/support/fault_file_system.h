// A file system for tests that wraps another one, counts its operations by
// kind and makes chosen operations fail: the k-th operation (of one kind or
// of any kind) once, or from the k-th on. A failing read or write can move
// some bytes first (a short read or a torn write).
//
//   FaultFileSystem fs(*real);
//   fs.fail({.kind = FsOp::Write, .at = 1, .os_code = 112});
//   ... run ...
//   EXPECT_EQ(fs.count(FsOp::Write), 1u);
//
// A reliability sweep runs a scenario once with no fault to learn total(),
// then once per operation k = 1..total() with {.at = k}.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kov::test {

enum class FsOp { Present, IsFile, Open, Read, Write, Length, Sync, Close, Append };
inline constexpr std::size_t kFsOpKinds = 9;
const char* fs_op_name(FsOp op);

struct FaultPlan {
  bool any_kind = true;     // count operations of every kind...
  FsOp kind = FsOp::Open;   // ...or only this kind (when any_kind is false)
  std::uint64_t at = 0;     // 1-based number of the operation that fails; 0: none
  bool persistent = false;  // fail every matching operation from the at-th on
  int os_code = 1117;       // the code the failure reports
  // For reads and writes: bytes really moved before the failure.
  std::size_t partial = 0;
  // For reads and writes: report the short count without an error code.
  bool silent_short = false;
};

class FaultFileSystem final : public FileSystemWrapper {
 public:
  explicit FaultFileSystem(FileSystem& inner) : FileSystemWrapper(inner) {}

  // Replaces the plan (and restarts its count).
  void fail(const FaultPlan& plan) {
    plan_ = plan;
    matched_ = 0;
  }
  void clear() { fail(FaultPlan{}); }
  // Short forms.
  void fail_nth(FsOp kind, std::uint64_t at, int os_code = 1117, bool persistent = false);
  void fail_any_nth(std::uint64_t at, int os_code = 1117, bool persistent = false);

  std::uint64_t count(FsOp op) const { return counts_[static_cast<std::size_t>(op)]; }
  std::uint64_t total() const;
  std::uint64_t injected() const { return injected_; }
  // Every operation in order, for failure messages.
  const std::vector<FsOp>& journal() const { return journal_; }
  // Clears the counts and the journal (the plan and its progress stay).
  void reset_counts();

  bool present(const std::string& pattern) override;
  bool is_file(const std::string& name) override;
  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override;
  Status append(const std::string& name, std::string_view bytes) override;

  // Counts one operation; true when it must fail (the plan's code in os_code).
  bool step(FsOp op);
  const FaultPlan& plan() const { return plan_; }

 protected:
  std::unique_ptr<File> wrap(const std::string& name, std::unique_ptr<File> file) override;

 private:
  FaultPlan plan_;
  std::uint64_t matched_ = 0;
  std::uint64_t injected_ = 0;
  std::array<std::uint64_t, kFsOpKinds> counts_{};
  std::vector<FsOp> journal_;
};

}  // namespace kov::test
