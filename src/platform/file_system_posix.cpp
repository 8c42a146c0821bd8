// The file system on POSIX systems.
//
// Exclusive use is enforced with flock() on the open file description: an
// exclusive open takes LOCK_EX, a shared open LOCK_SH, both without waiting.
// A file held by another open (in this or another process) that follows the
// same rule gives 32, and so does a file whose lock cannot be had at all (a
// file system without locks): exclusive use is never silently given up. flock locks belong to the open file description, so
// closing some other descriptor of the same file never drops them (unlike
// classic fcntl record locks), and they work on descriptors opened for
// reading only.
//
// Programs that lock with fcntl()/lockf() instead of flock() are shut out too:
// where the system has open-file-description locks, the whole file is also
// locked that way (a write lock for exclusive read-write use), which
// conflicts with the other process's record locks and, unlike classic record
// locks, is not dropped when some other descriptor of the file is closed.
//
// A table is never given descriptor 0, 1 or 2: when one of them is closed,
// /dev/null is opened onto it first, so that output meant for standard error
// can never land in a table.
#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"

namespace kov {
namespace posix_fs {

int os_code_from_errno(int err) {
  switch (err) {
    case 0:
      return os_error::kNone;
    case ENOENT:
      return os_error::kFileNotFound;
    case ENOTDIR:
      return os_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case EWOULDBLOCK:
    case ENOLCK:
    case EBUSY:
      return os_error::kSharingViolation;
    case EMFILE:
    case ENFILE:
      return 4;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case EINVAL:
      return 87;
    case ENAMETOOLONG:
      return 206;
    case EFBIG:
    case EOVERFLOW:
      return 223;
    case ELOOP:
      return 1921;
    case EIO:
      return 1117;
    case ENXIO:
    case ENODEV:
      return 21;
    default:
      return 31;
  }
}

int missing_code(const char* name) {
  const std::string n(name);
  const auto slash = n.find_last_of('/');
  if (slash == std::string::npos) return os_error::kFileNotFound;
  const std::string dir = slash == 0 ? std::string("/") : n.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return os_error::kPathNotFound;
  return os_error::kFileNotFound;
}

bool name_matches(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point (the last "*").
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace posix_fs

namespace {

int last_code() { return posix_fs::os_code_from_errno(errno); }

// Puts /dev/null on each of the descriptors 0, 1 and 2 that is closed, so the
// next open cannot be given one of them.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int nul = ::open("/dev/null", O_RDWR);
    if (nul < 0) return;
    if (nul != fd) {
      // A lower slot was free after all; the loop reaches fd again next time.
      ::dup2(nul, fd);
      ::close(nul);
    }
  }
}

// Moves a descriptor that landed on 0, 1 or 2 (reservation failed) to 3 or
// above and closes the low one.
// Locks the whole file with an open-file-description lock where the system
// has them; true when the lock is held or the system has no such locks.
bool take_record_lock(int fd, FileAccess access, FileShare share) {
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type = (share == FileShare::Exclusive && access == FileAccess::ReadWrite) ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long it grows
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
#else
  (void)fd;
  (void)access;
  (void)share;
  return true;
#endif
}

int lift_descriptor(int fd) {
  if (fd > 2) return fd;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return high;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  IoResult read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
    IoResult r;
    if (fd_ < 0) {
      r.os_code = 6;
      return r;
    }
    auto* p = static_cast<char*>(buffer);
    while (r.count < length) {
      const std::uint64_t at = offset + r.count;
      if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) {
        r.os_code = 87;
        break;
      }
      const ssize_t n = ::pread(fd_, p + r.count, length - r.count, static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        r.os_code = last_code();
        break;
      }
      if (n == 0) break;  // end of file
      r.count += static_cast<std::size_t>(n);
    }
    return r;
  }

  IoResult write_at(std::uint64_t offset, const void* buffer, std::size_t length) override {
    IoResult r;
    if (fd_ < 0) {
      r.os_code = 6;
      return r;
    }
    const auto* p = static_cast<const char*>(buffer);
    while (r.count < length) {
      const std::uint64_t at = offset + r.count;
      if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) {
        r.os_code = 87;
        break;
      }
      const ssize_t n = ::pwrite(fd_, p + r.count, length - r.count, static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        r.os_code = last_code();
        break;
      }
      if (n == 0) {
        r.os_code = 112;  // nothing accepted: the device is full
        break;
      }
      r.count += static_cast<std::size_t>(n);
    }
    return r;
  }

  bool length(std::uint64_t& out, int& os_code) override {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      os_code = fd_ < 0 ? 6 : last_code();
      return false;
    }
    out = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    os_code = 0;
    return true;
  }

  bool sync(int& os_code) override {
    if (fd_ < 0) {
      os_code = 6;
      return false;
    }
    int rc;
#ifdef F_FULLFSYNC
    rc = ::fcntl(fd_, F_FULLFSYNC);
    if (rc != 0) rc = ::fsync(fd_);  // file systems without full sync
#else
    do {
      rc = ::fdatasync(fd_);
    } while (rc != 0 && errno == EINTR);
#endif
    os_code = rc == 0 ? 0 : last_code();
    return rc == 0;
  }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is released whatever close() reports; it is never
    // closed twice.
    if (::close(fd) != 0 && errno != EINTR) return last_code();
    return 0;
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  bool present(const std::string& pattern) override {
    const auto slash = pattern.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : pattern.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) return false;
    if (name.find_first_of("*?") == std::string::npos) {
      return name[0] != '.' && is_regular(pattern);
    }
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (!found) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) break;
      const std::string_view entry(e->d_name);
      if (entry.empty() || entry[0] == '.') continue;  // hidden, "." and ".."
      if (!posix_fs::name_matches(name, entry)) continue;
      const std::string full = slash == std::string::npos ? std::string(entry)
                                                          : dir + "/" + std::string(entry);
      found = is_regular(full);
    }
    ::closedir(d);
    return found;
  }

  bool is_file(const std::string& name) override { return is_regular(name); }

  std::unique_ptr<File> open(const std::string& name, FileAccess access, FileShare share,
                             int& os_code) override {
    reserve_standard_descriptors();
    const int mode = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    // O_NONBLOCK keeps a FIFO or device from blocking the open; such files
    // are refused below and regular files ignore the flag.
    int fd;
    do {
      fd = ::open(name.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      os_code = errno == ENOENT ? posix_fs::missing_code(name.c_str()) : last_code();
      return nullptr;
    }
    fd = lift_descriptor(fd);
    if (fd < 0) {
      os_code = last_code();
      return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd);  // closes fd on every early return
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      os_code = last_code();
      return nullptr;
    }
    if (!S_ISREG(st.st_mode) ||
        (access == FileAccess::ReadWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
      os_code = os_error::kSharingViolation;
      return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int rc;
    do {
      rc = ::flock(fd, (share == FileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || !take_record_lock(fd, access, share)) {
      os_code = os_error::kSharingViolation;
      return nullptr;
    }
    os_code = 0;
    return file;
  }

  bool append(const std::string& name, std::string_view bytes) override {
    reserve_standard_descriptors();
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd = lift_descriptor(fd);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    return ok;
  }

 private:
  static bool is_regular(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_system_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace kov
