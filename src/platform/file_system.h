// The file system as the table layer sees it: a directory search, the test
// whether a name is an existing file, opening an existing file with an access
// and a share mode, positioned reads and writes, length, device flush and
// close. Error codes are the operating system's, mapped to the codes the error
// rows use: 2 file missing, 3 directory missing, 32 in use elsewhere or access
// refused. The real implementation is thin so it can be mocked out for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace kov {

namespace os_error {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
}  // namespace os_error

enum class FileAccess { ReadWrite, ReadOnly };
enum class FileShare { Exclusive, Shared };

class File {
 public:
  // Destroying an open file closes its handle without writing anything.
  virtual ~File() = default;
  // Positioned read: `moved` gets the bytes read. A transfer that the system
  // cuts short is continued; only the end of the file (success with fewer
  // bytes) or an error (after `moved` bytes) stops it early.
  virtual Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                         std::size_t& moved) = 0;
  // Positioned write: `moved` gets the bytes written; anything short of
  // `length` comes with an error.
  virtual Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                          std::size_t& moved) = 0;
  // Length of the file in bytes.
  virtual Status length(std::uint64_t& out) = 0;
  // Writes the system's buffers of the file to the device (durable sync).
  virtual Status sync() = 0;
  // Closes the handle (once; later calls do nothing and succeed).
  virtual Status close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Directory search with the name as pattern ("*" and "?" are wildcards):
  // true when an entry matches that is neither a directory nor hidden or
  // system. Never fails; a name that cannot be searched is not present.
  virtual bool present(const std::string& pattern) = 0;
  // True when the name exists and is neither a directory nor a device
  // (hidden and system files count).
  virtual bool is_file(const std::string& name) = 0;
  // Opens an existing file (never creates one) into `out`, which stays null
  // on failure. A file that another holder has open exclusively, or that
  // cannot be opened with the access asked, gives 32.
  virtual Status open(const std::string& name, FileAccess access, FileShare share,
                      std::unique_ptr<File>& out) = 0;
  // Appends bytes to a file, creating it when missing (the internal-error
  // log). Never waits: a name that is not a regular file on a disk (a pipe,
  // a device) is refused without writing.
  virtual Status append(const std::string& name, std::string_view bytes) = 0;
};

// A file that hands every call to another one: a decorator derives from it
// and overrides only what it changes.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  File& target() { return *target_; }

  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    return target_->read_at(offset, buffer, length, moved);
  }
  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    return target_->write_at(offset, buffer, length, moved);
  }
  Status length(std::uint64_t& out) override { return target_->length(out); }
  Status sync() override { return target_->sync(); }
  Status close() override { return target_->close(); }

 private:
  std::unique_ptr<File> target_;
};

// A file system that hands every call to another one (which it does not
// own). Files it opens are the target's files unless a decorator overrides
// wrap() to put its own FileWrapper around them.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() { return target_; }

  bool present(const std::string& pattern) override { return target_.present(pattern); }
  bool is_file(const std::string& name) override { return target_.is_file(name); }
  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override {
    Status s = target_.open(name, access, share, out);
    if (out) out = wrap(name, std::move(out));
    return s;
  }
  Status append(const std::string& name, std::string_view bytes) override {
    return target_.append(name, bytes);
  }

 protected:
  // The file handed to the caller for a file the target opened.
  virtual std::unique_ptr<File> wrap(const std::string& name, std::unique_ptr<File> file) {
    (void)name;
    return file;
  }

 private:
  FileSystem& target_;
};

std::unique_ptr<FileSystem> make_system_file_system();

}  // namespace kov
