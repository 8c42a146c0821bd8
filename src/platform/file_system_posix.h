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
// bind.
#pragma once

#include <string_view>

namespace kov::posix_fs {

// The code for an errno value; ENOENT gives 2 (use missing_code for 2 vs 3).
int os_code_from_errno(int err);
// 2 or 3 for a name that does not exist: 3 when the directory part of the
// name does not exist or is not a directory.
int missing_code(const char* name);
// Pattern match of the presence test: "*" matches any run of bytes, "?" any
// one byte, every other byte only itself.
bool name_matches(std::string_view pattern, std::string_view name);

}  // namespace kov::posix_fs
