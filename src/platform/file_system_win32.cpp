// The file system on Windows. Names are passed as written, converted from the
// ANSI code page to wide characters; the share mode of CreateFileW keeps other
// processes out of an exclusively opened file; reads and writes are positioned
// by the offsets of an OVERLAPPED block on a synchronous handle. Every system
// call goes through the Win32Calls table the file system was made with.
//
// A refused access (5) on open is reported as a sharing violation (32): the
// table layer treats a file it may not open like a file in use elsewhere.
// Transfers that move fewer bytes than asked are continued; a write that
// moves nothing without an error is a full disk (112). The internal-error log
// is appended only to a file on a disk: a pipe or a device is left alone.
#include "platform/file_system_win32.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/file_system.h"

namespace kov {
namespace {

using Calls = std::shared_ptr<const Win32Calls>;

constexpr std::size_t kMaxChunk = 1u << 30;

// The name in wide characters; false for a name that cannot be given to the
// system as it is (an embedded zero byte would silently shorten it).
bool to_wide(const Win32Calls& calls, const std::string& name, std::wstring& out) {
  out.clear();
  if (name.empty()) return true;
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const int in_len = static_cast<int>(name.size());
  const int n = calls.MultiByteToWideChar(CP_ACP, 0, name.data(), in_len, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return calls.MultiByteToWideChar(CP_ACP, 0, name.data(), in_len, out.data(), n) == n;
}

Status last_error(const Win32Calls& calls) {
  return Status::error(static_cast<int>(calls.GetLastError()));
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

class Win32File : public File {
 public:
  Win32File(Calls calls, HANDLE handle) : calls_(std::move(calls)), handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) calls_->CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    moved = 0;
    if (handle_ == INVALID_HANDLE_VALUE) return Status::error(ERROR_INVALID_HANDLE);
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (moved < length) {
      OVERLAPPED ov = at_offset(offset + moved);
      const DWORD want = static_cast<DWORD>(std::min(length - moved, kMaxChunk));
      DWORD got = 0;
      if (!calls_->ReadFile(handle_, bytes + moved, want, &got, &ov)) {
        const DWORD code = calls_->GetLastError();
        // Reading at or past the end is a plain short read, not an error.
        if (code == ERROR_HANDLE_EOF) break;
        return Status::error(static_cast<int>(code));
      }
      if (got == 0) break;  // end of file
      moved += got;
    }
    return Status::success();
  }

  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    moved = 0;
    if (handle_ == INVALID_HANDLE_VALUE) return Status::error(ERROR_INVALID_HANDLE);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (moved < length) {
      OVERLAPPED ov = at_offset(offset + moved);
      const DWORD want = static_cast<DWORD>(std::min(length - moved, kMaxChunk));
      DWORD put = 0;
      if (!calls_->WriteFile(handle_, bytes + moved, want, &put, &ov)) return last_error(*calls_);
      if (put == 0) return Status::error(ERROR_DISK_FULL);
      moved += put;
    }
    return Status::success();
  }

  Status length(std::uint64_t& out) override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::error(ERROR_INVALID_HANDLE);
    LARGE_INTEGER size{};
    if (!calls_->GetFileSizeEx(handle_, &size)) return last_error(*calls_);
    out = static_cast<std::uint64_t>(size.QuadPart);
    return Status::success();
  }

  Status sync() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::error(ERROR_INVALID_HANDLE);
    if (!calls_->FlushFileBuffers(handle_)) return last_error(*calls_);
    return Status::success();
  }

  Status close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::success();
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!calls_->CloseHandle(handle)) return last_error(*calls_);
    return Status::success();
  }

 private:
  Calls calls_;
  HANDLE handle_;
};

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(Win32Calls calls)
      : calls_(std::make_shared<const Win32Calls>(std::move(calls))) {}

  bool present(const std::string& pattern) override {
    const Win32Calls& calls = *calls_;
    std::wstring wide;
    if (pattern.empty() || !to_wide(calls, pattern, wide)) return false;
    WIN32_FIND_DATAW entry;
    HANDLE search = calls.FindFirstFileW(wide.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    constexpr DWORD kNotCounted =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    bool found = false;
    do {
      if ((entry.dwFileAttributes & kNotCounted) == 0) found = true;
    } while (!found && calls.FindNextFileW(search, &entry));
    calls.FindClose(search);
    return found;
  }

  bool is_file(const std::string& name) override {
    const Win32Calls& calls = *calls_;
    std::wstring wide;
    if (name.empty() || !to_wide(calls, name, wide)) return false;
    const DWORD attributes = calls.GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  }

  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override {
    out.reset();
    const Win32Calls& calls = *calls_;
    std::wstring wide;
    if (!to_wide(calls, name, wide)) return Status::error(ERROR_INVALID_NAME);
    if (wide.empty()) return Status::error(os_error::kFileNotFound);
    const DWORD desired =
        access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share_mode = share == FileShare::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = calls.CreateFileW(wide.c_str(), desired, share_mode, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const int code = static_cast<int>(calls.GetLastError());
      return Status::error(code == os_error::kAccessDenied ? os_error::kSharingViolation : code);
    }
    out = std::make_unique<Win32File>(calls_, handle);
    return Status::success();
  }

  Status append(const std::string& name, std::string_view bytes) override {
    const Win32Calls& calls = *calls_;
    std::wstring wide;
    if (name.empty() || !to_wide(calls, name, wide)) return Status::error(ERROR_INVALID_NAME);
    HANDLE handle =
        calls.CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error(calls);
    Win32File file(calls_, handle);  // closes the handle on every return
    // A pipe or a device could keep the write waiting: only disk files.
    if (calls.GetFileType(handle) != FILE_TYPE_DISK)
      return Status::error(os_error::kSharingViolation);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const DWORD want = static_cast<DWORD>(std::min(left, kMaxChunk));
      DWORD put = 0;
      if (!calls.WriteFile(handle, data, want, &put, nullptr)) return last_error(calls);
      if (put == 0) return Status::error(ERROR_DISK_FULL);
      data += put;
      left -= put;
    }
    return file.close();
  }

 private:
  Calls calls_;
};

}  // namespace

std::unique_ptr<FileSystem> make_win32_file_system(Win32Calls calls) {
  return std::make_unique<Win32FileSystem>(std::move(calls));
}

std::unique_ptr<FileSystem> make_system_file_system() {
  return make_win32_file_system(Win32Calls{});
}

}  // namespace kov
