// POSIX details of the file system: how errno values become the codes the
// error rows carry, and the name matcher of the presence test.
//
// errno                               code  meaning
// ENOENT (the directory exists)          2  file missing
// ENOENT (a directory is missing),
//   ENOTDIR                              3  directory missing
// EACCES, EPERM, EROFS, ETXTBSY,
//   EISDIR, EWOULDBLOCK (lock held),
//   ENOLCK, EBUSY                       32  in use elsewhere or access refused
// EMFILE, ENFILE                         4  too many open files
// EBADF                                  6  invalid handle
// ENOMEM                                 8  not enough memory
// ENOSPC, EDQUOT                       112  disk full
// EINVAL                                87  invalid parameter
// ENAMETOOLONG                         206  name too long
// EFBIG, EOVERFLOW                     223  file too large
// ELOOP                               1921  name cannot be resolved
// EIO                                 1117  device I/O error
// ENXIO, ENODEV                         21  device not ready
// anything else                         31  general failure
//
// A file that is not a regular file (directory, device, FIFO) is refused
// with 32, as is a file without any write permission bit when writing is
// asked (the read-only mark), even for a user the permission bits do not
// bind. A lock that cannot be taken gives the code of its errno (EWOULDBLOCK
// and ENOLCK: 32).
//
// Every call interrupted by a signal (EINTR) is made again, except close(),
// which has released the descriptor by then.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/file_system.h"

namespace kov {

// Every system call the POSIX file system makes goes through this table; its
// defaults are the real calls. A test copies the defaults and overrides
// entries to make the k-th call fail, return EINTR or move fewer bytes, so
// that the real backend's own code (the retries, the continuation of partial
// transfers, the errno mapping) is what the test exercises.
struct PosixCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open =
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  std::function<int(int fd)> close = ::close;
  std::function<ssize_t(int fd, void* buffer, size_t length, off_t offset)> pread = ::pread;
  std::function<ssize_t(int fd, const void* buffer, size_t length, off_t offset)> pwrite = ::pwrite;
  std::function<ssize_t(int fd, const void* buffer, size_t length)> write = ::write;
  std::function<int(int fd, struct stat* out)> fstat = ::fstat;
  std::function<int(const char* path, struct stat* out)> stat = ::stat;
  std::function<int(const char* path, struct stat* out)> lstat = ::lstat;
  std::function<DIR*(const char* path)> opendir = ::opendir;
  std::function<dirent*(DIR* dir)> readdir = ::readdir;
  std::function<int(DIR* dir)> closedir = ::closedir;
  std::function<int(int fd, int operation)> flock = ::flock;
  // fcntl() with an integer argument (F_GETFD, F_GETFL, F_SETFL, F_DUPFD...)
  // and with a lock (F_OFD_SETLK).
  std::function<int(int fd, int command, int argument)> fcntl =
      [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); };
  std::function<int(int fd, int command, struct flock* lock)> fcntl_lock =
      [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); };
  std::function<int(int fd)> fdatasync = ::fdatasync;
  std::function<int(int fd)> fsync = ::fsync;
  std::function<int(int from, int to)> dup2 = ::dup2;
};

// The file system over these calls (make_system_file_system() uses the
// defaults).
std::unique_ptr<FileSystem> make_posix_file_system(PosixCalls calls);

namespace posix_fs {

// The code for an errno value; ENOENT gives 2 (use missing_code for 2 vs 3).
int os_code_from_errno(int err);
// 2 or 3 for a name that does not exist: 3 when the directory part of the
// name does not exist or is not a directory.
int missing_code(const PosixCalls& calls, const char* name);
// Pattern match of the presence test: "*" matches any run of bytes, "?" any
// one byte, every other byte only itself.
bool name_matches(std::string_view pattern, std::string_view name);

}  // namespace posix_fs
}  // namespace kov
