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

// Result of a positioned read or write: how many bytes moved, and the
// operating system's error code when it reported one (0 for a plain short
// read at the end of the file).
struct IoResult {
  std::size_t count = 0;
  int os_code = 0;
};

class File {
 public:
  // Destroying an open file closes its handle without writing anything.
  virtual ~File() = default;
  virtual IoResult read_at(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  virtual IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t length) = 0;
  // Length of the file in bytes; false (with the code) when it cannot be had.
  virtual bool length(std::uint64_t& out, int& os_code) = 0;
  // Writes the system's buffers of the file to the device (durable sync).
  virtual bool sync(int& os_code) = 0;
  // Closes the handle; returns the error code of the close, 0 on success.
  virtual int close() = 0;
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
  // Opens an existing file (never creates one); null with the error code on
  // failure. A file that another holder has open exclusively, or that cannot
  // be opened with the access asked, gives 32.
  virtual std::unique_ptr<File> open(const std::string& name, FileAccess access, FileShare share,
                                     int& os_code) = 0;
  // Appends bytes to a file, creating it when missing (the internal-error
  // log). False when the file cannot be opened or written.
  virtual bool append(const std::string& name, std::string_view bytes) = 0;
};

std::unique_ptr<FileSystem> make_system_file_system();

}  // namespace kov
