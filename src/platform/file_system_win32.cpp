// The file system on Windows. Names are passed as written, converted from the
// ANSI code page to wide characters; the share mode of CreateFileW keeps other
// processes out of an exclusively opened file; reads and writes are positioned
// by the offsets of an OVERLAPPED block on a synchronous handle.
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/file_system.h"

namespace kov {
namespace {

// The name in wide characters; false for a name that cannot be given to the
// system as it is (an embedded zero byte would silently shorten it).
bool to_wide(const std::string& name, std::wstring& out) {
  out.clear();
  if (name.empty()) return true;
  if (name.find('\0') != std::string::npos) return false;
  if (name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const int in_len = static_cast<int>(name.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), in_len, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_ACP, 0, name.data(), in_len, out.data(), n) == n;
}

int last_error() { return static_cast<int>(GetLastError()); }

// The table layer treats a refused access like a file in use elsewhere.
int open_error(int code) {
  return code == os_error::kAccessDenied ? os_error::kSharingViolation : code;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

constexpr std::size_t kMaxChunk = 1u << 30;

class Win32File : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  IoResult read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
    IoResult result;
    if (handle_ == INVALID_HANDLE_VALUE) {
      result.os_code = ERROR_INVALID_HANDLE;
      return result;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (result.count < length) {
      OVERLAPPED ov = at_offset(offset + result.count);
      const DWORD want = static_cast<DWORD>(std::min(length - result.count, kMaxChunk));
      DWORD got = 0;
      if (!ReadFile(handle_, bytes + result.count, want, &got, &ov)) {
        const int code = last_error();
        // Reading at or past the end is a plain short read, not an error.
        if (code != ERROR_HANDLE_EOF) result.os_code = code;
        break;
      }
      if (got == 0) break;
      result.count += got;
    }
    return result;
  }

  IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t length) override {
    IoResult result;
    if (handle_ == INVALID_HANDLE_VALUE) {
      result.os_code = ERROR_INVALID_HANDLE;
      return result;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (result.count < length) {
      OVERLAPPED ov = at_offset(offset + result.count);
      const DWORD want = static_cast<DWORD>(std::min(length - result.count, kMaxChunk));
      DWORD put = 0;
      if (!WriteFile(handle_, bytes + result.count, want, &put, &ov)) {
        result.os_code = last_error();
        break;
      }
      if (put == 0) break;
      result.count += put;
    }
    return result;
  }

  bool length(std::uint64_t& out, int& os_code) override {
    LARGE_INTEGER size{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) {
      os_code = handle_ == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : last_error();
      return false;
    }
    out = static_cast<std::uint64_t>(size.QuadPart);
    os_code = 0;
    return true;
  }

  bool sync(int& os_code) override {
    if (handle_ == INVALID_HANDLE_VALUE || !FlushFileBuffers(handle_)) {
      os_code = handle_ == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : last_error();
      return false;
    }
    os_code = 0;
    return true;
  }

  int close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const int code = CloseHandle(handle_) ? 0 : last_error();
    handle_ = INVALID_HANDLE_VALUE;
    return code;
  }

 private:
  HANDLE handle_;
};

class Win32FileSystem : public FileSystem {
 public:
  bool present(const std::string& pattern) override {
    std::wstring wide;
    if (pattern.empty() || !to_wide(pattern, wide)) return false;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    constexpr DWORD kNotCounted =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    bool found = false;
    do {
      if ((entry.dwFileAttributes & kNotCounted) == 0) found = true;
    } while (!found && FindNextFileW(search, &entry));
    FindClose(search);
    return found;
  }

  bool is_file(const std::string& name) override {
    std::wstring wide;
    if (name.empty() || !to_wide(name, wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  }

  std::unique_ptr<File> open(const std::string& name, FileAccess access, FileShare share,
                             int& os_code) override {
    std::wstring wide;
    if (!to_wide(name, wide)) {
      os_code = ERROR_INVALID_NAME;
      return nullptr;
    }
    if (wide.empty()) {
      os_code = os_error::kFileNotFound;
      return nullptr;
    }
    const DWORD desired =
        access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD share_mode = share == FileShare::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE handle = CreateFileW(wide.c_str(), desired, share_mode, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      os_code = open_error(last_error());
      return nullptr;
    }
    os_code = 0;
    return std::make_unique<Win32File>(handle);
  }

  bool append(const std::string& name, std::string_view bytes) override {
    std::wstring wide;
    if (name.empty() || !to_wide(name, wide)) return false;
    HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const DWORD want = static_cast<DWORD>(std::min(left, kMaxChunk));
      DWORD put = 0;
      if (!WriteFile(handle, data, want, &put, nullptr) || put == 0) {
        ok = false;
        break;
      }
      data += put;
      left -= put;
    }
    if (!CloseHandle(handle)) ok = false;
    return ok;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_system_file_system() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace kov
