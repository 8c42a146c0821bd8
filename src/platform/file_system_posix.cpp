// The file system on POSIX systems.
//
// Exclusive use is enforced with flock() on the open file description: an
// exclusive open takes LOCK_EX, a shared open LOCK_SH, both without waiting.
// A file held by another open (in this or another process) that follows the
// same rule gives 32, and so does a file whose lock cannot be had at all (a
// file system without locks): exclusive use is never silently given up.
// flock locks belong to the open file description, so closing some other descriptor of the same
// file never drops them (unlike classic fcntl record locks), and they work on descriptors opened
// for reading only.
//
// Programs that lock with fcntl()/lockf() instead of flock() are shut out too:
// where the system has open-file-description locks, the whole file is also
// locked that way (a write lock for exclusive read-write use), which
// conflicts with the other process's record locks and, unlike classic record
// locks, is not dropped when some other descriptor of the file is closed.
//
// Every system call goes through the PosixCalls table the file system was
// made with, so that tests can fail any one of them.
//
// A table is never given descriptor 0, 1 or 2: when one of them is closed,
// /dev/null is opened onto it first, so that output meant for standard error
// can never land in a table.
#include "platform/file_system_posix.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace kov {
namespace posix_fs {

int os_code_from_errno(int err) {
  switch (err) {
    case 0: return os_error::kNone;
    case ENOENT: return os_error::kFileNotFound;
    case ENOTDIR: return os_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EISDIR:
    case EWOULDBLOCK:
    case ENOLCK:
    case EBUSY: return os_error::kSharingViolation;
    case EMFILE:
    case ENFILE: return 4;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case EINVAL: return 87;
    case ENAMETOOLONG: return 206;
    case EFBIG:
    case EOVERFLOW: return 223;
    case ELOOP: return 1921;
    case EIO: return 1117;
    case ENXIO:
    case ENODEV: return 21;
    default: return 31;
  }
}

int missing_code(const PosixCalls& calls, const char* name) {
  const std::string n(name);
  const auto slash = n.find_last_of('/');
  if (slash == std::string::npos) return os_error::kFileNotFound;
  const std::string dir = slash == 0 ? std::string("/") : n.substr(0, slash);
  struct stat st {};
  int rc;
  do {
    rc = calls.stat(dir.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !S_ISDIR(st.st_mode)) return os_error::kPathNotFound;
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

Status last_error() { return Status::error(posix_fs::os_code_from_errno(errno)); }

// Makes a call again for as long as a signal interrupts it.
template <typename Call, typename... Args>
auto again(const Call& call, Args... args) {
  for (;;) {
    auto rc = call(args...);
    if (rc == -1 && errno == EINTR) continue;
    return rc;
  }
}

// The code of a lock that cannot be taken: held by another (EWOULDBLOCK,
// EACCES) or not available on this file system at all (ENOLCK, EOPNOTSUPP,
// EINVAL) keeps the file out of reach like a holder would; anything else
// (EIO, ENOMEM, ...) is reported as what it is.
Status lock_error(int err) {
  if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
    return Status::error(os_error::kSharingViolation);
  }
  return Status::error(posix_fs::os_code_from_errno(err));
}

// Puts /dev/null on each of the descriptors 0, 1 and 2 that is closed, so the
// next open cannot be given one of them.
void reserve_standard_descriptors(const PosixCalls& calls) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (again(calls.fcntl, fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    const int nul = again(calls.open, "/dev/null", O_RDWR, mode_t{0});
    if (nul < 0) return;
    if (nul != fd) {
      // A lower slot was free after all; the loop reaches fd again next time.
      again(calls.dup2, nul, fd);
      calls.close(nul);
    }
  }
}

// Moves a descriptor that landed on 0, 1 or 2 (reservation failed) to 3 or
// above and closes the low one.
int lift_descriptor(const PosixCalls& calls, int fd) {
  if (fd > 2) return fd;
  const int high = again(calls.fcntl, fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  calls.close(fd);
  errno = saved;
  return high;
}

// Locks the whole file with an open-file-description lock where the system
// has them; 0 when the lock is held or the system has no such locks, else the
// errno of the refusal.
int take_record_lock(const PosixCalls& calls, int fd, FileAccess access, FileShare share) {
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type =
      (share == FileShare::Exclusive && access == FileAccess::ReadWrite) ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however long it grows
  return again(calls.fcntl_lock, fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
#else
  (void)calls;
  (void)fd;
  (void)access;
  (void)share;
  return 0;
#endif
}

using Calls = std::shared_ptr<const PosixCalls>;

class PosixFile final : public File {
 public:
  PosixFile(Calls calls, int fd) : calls_(std::move(calls)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) calls_->close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  Status read_at(std::uint64_t offset, void* buffer, std::size_t length,
                 std::size_t& moved) override {
    moved = 0;
    if (fd_ < 0) return Status::error(6);
    auto* p = static_cast<char*>(buffer);
    // A read that moves fewer bytes than asked is continued; only the end
    // of the file (a read of nothing) or an error stops it.
    while (moved < length) {
      const std::uint64_t at = offset + moved;
      if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) return Status::error(87);
      const ssize_t n =
          again(calls_->pread, fd_, p + moved, length - moved, static_cast<off_t>(at));
      if (n < 0) return last_error();
      if (n == 0) break;  // end of file
      moved += static_cast<std::size_t>(n);
    }
    return Status::success();
  }

  Status write_at(std::uint64_t offset, const void* buffer, std::size_t length,
                  std::size_t& moved) override {
    moved = 0;
    if (fd_ < 0) return Status::error(6);
    const auto* p = static_cast<const char*>(buffer);
    while (moved < length) {
      const std::uint64_t at = offset + moved;
      if (at < offset || at > static_cast<std::uint64_t>(INT64_MAX)) return Status::error(87);
      const ssize_t n =
          again(calls_->pwrite, fd_, p + moved, length - moved, static_cast<off_t>(at));
      if (n < 0) return last_error();
      if (n == 0) return Status::error(112);  // nothing accepted: the device is full
      moved += static_cast<std::size_t>(n);
    }
    return Status::success();
  }

  Status length(std::uint64_t& out) override {
    if (fd_ < 0) return Status::error(6);
    struct stat st {};
    if (again(calls_->fstat, fd_, &st) != 0) return last_error();
    out = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return Status::success();
  }

  Status sync() override {
    if (fd_ < 0) return Status::error(6);
    int rc;
#ifdef F_FULLFSYNC
    rc = again(calls_->fcntl, fd_, F_FULLFSYNC, 0);
    if (rc != 0) rc = again(calls_->fsync, fd_);  // file systems without full sync
#else
    rc = again(calls_->fdatasync, fd_);
#endif
    return rc == 0 ? Status::success() : last_error();
  }

  Status close() override {
    if (fd_ < 0) return Status::success();
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is released whatever close() reports (EINTR included);
    // it is never closed twice.
    if (calls_->close(fd) != 0 && errno != EINTR) return last_error();
    return Status::success();
  }

 private:
  Calls calls_;
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(PosixCalls calls)
      : calls_(std::make_shared<const PosixCalls>(std::move(calls))) {}

  bool present(const std::string& pattern) override {
    const auto slash = pattern.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string(".") : pattern.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) return false;
    if (name.find_first_of("*?") == std::string::npos) {
      return name[0] != '.' && entry_counts(pattern);
    }
    DIR* d;
    do {
      d = calls_->opendir(dir.c_str());
    } while (d == nullptr && errno == EINTR);
    if (d == nullptr) return false;
    bool found = false;
    while (!found) {
      errno = 0;
      const dirent* e = calls_->readdir(d);
      if (e == nullptr) {
        if (errno == EINTR) continue;
        break;
      }
      const std::string_view entry(e->d_name);
      if (entry.empty() || entry[0] == '.') continue;  // hidden, "." and ".."
      if (!posix_fs::name_matches(name, entry)) continue;
      const std::string full =
          slash == std::string::npos ? std::string(entry) : dir + "/" + std::string(entry);
      found = entry_counts(full);
    }
    calls_->closedir(d);
    return found;
  }

  bool is_file(const std::string& name) override {
    struct stat st {};
    return again(calls_->stat, name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  Status open(const std::string& name, FileAccess access, FileShare share,
              std::unique_ptr<File>& out) override {
    out.reset();
    const PosixCalls& calls = *calls_;
    reserve_standard_descriptors(calls);
    const int mode = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    // O_NONBLOCK keeps a FIFO or device from blocking the open; such files
    // are refused below and regular files ignore the flag.
    int fd = again(calls.open, name.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode_t{0});
    if (fd < 0) {
      if (errno == ENOENT) return Status::error(posix_fs::missing_code(calls, name.c_str()));
      return last_error();
    }
    fd = lift_descriptor(calls, fd);
    if (fd < 0) return last_error();
    auto file = std::make_unique<PosixFile>(calls_, fd);  // closes fd on every early return
    struct stat st {};
    if (again(calls.fstat, fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode) ||
        (access == FileAccess::ReadWrite && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
      return Status::error(os_error::kSharingViolation);
    }
    const int flags = again(calls.fcntl, fd, F_GETFL, 0);
    if (flags != -1) again(calls.fcntl, fd, F_SETFL, flags & ~O_NONBLOCK);
    if (again(calls.flock, fd, (share == FileShare::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) !=
        0) {
      return lock_error(errno);
    }
    if (const int err = take_record_lock(calls, fd, access, share); err != 0)
      return lock_error(err);
    out = std::move(file);
    return Status::success();
  }

  Status append(const std::string& name, std::string_view bytes) override {
    const PosixCalls& calls = *calls_;
    reserve_standard_descriptors(calls);
    // O_NONBLOCK: opening a FIFO (or a device) must not wait for a reader;
    // whatever is not a regular file is then left alone.
    int fd = again(calls.open, name.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode_t{0644});
    if (fd < 0) return last_error();
    fd = lift_descriptor(calls, fd);
    if (fd < 0) return last_error();
    PosixFile file(calls_, fd);  // closes the descriptor on every return
    struct stat st {};
    if (again(calls.fstat, fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return Status::error(os_error::kSharingViolation);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = again(calls.write, fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) return last_error();
      if (n == 0) return Status::error(112);
      done += static_cast<std::size_t>(n);
    }
    return file.close();
  }

 private:
  // Whether a directory entry found by the presence test counts: it exists
  // and is not known to be a directory or another kind of non-regular file.
  // A symbolic link counts by its target; a link whose target is missing is
  // an entry all the same (the open then reports what is wrong).
  bool entry_counts(const std::string& path) const {
    struct stat st {};
    if (again(calls_->lstat, path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (again(calls_->stat, path.c_str(), &target) != 0) return true;
      return S_ISREG(target.st_mode);
    }
    return S_ISREG(st.st_mode);
  }

  Calls calls_;
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system(PosixCalls calls) {
  return std::make_unique<PosixFileSystem>(std::move(calls));
}

std::unique_ptr<FileSystem> make_system_file_system() {
  return make_posix_file_system(PosixCalls{});
}

}  // namespace kov
