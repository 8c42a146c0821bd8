// The POSIX file system: presence test, error codes, exclusive use across
// processes, descriptors and positioned I/O.
#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_system.h"
#include "support/dbf_builder.h"
#include "support/system_call_faults_posix.h"

namespace kov::test {
namespace {

// Refused permission, a read-only file system, a directory and a lock held elsewhere all become
// 32, so a caller cannot tell them apart by the code.
TEST(PosixFileSystem, ErrnoCodes) {
  const struct {
    int err;
    int code;
  } cases[] = {{ENOENT, 2},   {ENOTDIR, 3},      {EACCES, 32},        {EPERM, 32},
               {EROFS, 32},   {EWOULDBLOCK, 32}, {EISDIR, 32},        {EMFILE, 4},
               {ENOSPC, 112}, {EIO, 1117},       {ENAMETOOLONG, 206}, {EPROTO, 31}};
  for (const auto& c : cases) EXPECT_EQ(posix_fs::os_code_from_errno(c.err), c.code) << c.err;
}

// The pattern has to cover the whole name: a star may match nothing, a question mark takes exactly
// one character, and the dot is an ordinary character, so "s_ctr.*" takes "s_ctr." but not
// "s_ctr". Brackets and backslashes stand for themselves, unlike in shell patterns. In "a*b*c"
// against "aXbYbZc" the second star has to stretch over "YbZ" to reach the final c.
TEST(PosixFileSystem, WildcardMatch) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"s_ctr.dbf", "s_ctr.dbf", true},
               {"s_ctr.*", "s_ctr.dbf", true},
               {"s_ctr.*", "s_ctr.", true},
               {"s_ctr.*", "s_ctr", false},
               {"?_ctr.dbf", "s_ctr.dbf", true},
               {"?_ctr.dbf", "_ctr.dbf", false},
               {"*", "anything", true},
               {"*.dbf", "a.dbf.bak", false},
               {"a*b*c", "aXbYbZc", true},
               {"[s]_ctr.dbf", "s_ctr.dbf", false},
               {"[s]_ctr.dbf", "[s]_ctr.dbf", true},
               {"\\*", "\\x", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(posix_fs::name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// Each test gets a fixture of its own, and with it a fresh directory, so file names can repeat
// between tests.
class PosixFiles : public testing::Test {
 protected:
  std::unique_ptr<FileSystem> fs = make_system_file_system();
  TempDir dir;

  // The opened file, or null with the code in `code`.
  std::unique_ptr<File> open(const std::string& name, FileAccess access, FileShare share,
                             int& code) {
    std::unique_ptr<File> file;
    const Status s = fs->open(dir.file(name), access, share, file);
    code = s.os_code();
    // Checked on every open made through this helper: a file is handed out exactly when the status
    // is ok.
    EXPECT_EQ(s.ok(), file != nullptr);
    return file;
  }
};

TEST_F(PosixFiles, PresenceCountsOnlyVisibleRegularFiles) {
  write_file(dir.file("s_ctr.dbf"), "x");
  write_file(dir.file(".s_hidden.dbf"), "x");
  ::mkdir(dir.file("sub.dbf").c_str(), 0755);
  ::mkfifo(dir.file("fifo.dbf").c_str(), 0644);
  ::symlink("s_ctr.dbf", dir.file("link.dbf").c_str());
  ::symlink("gone.dbf", dir.file("dangling.dbf").c_str());
  ::symlink("sub.dbf", dir.file("dirlink.dbf").c_str());
  // Most kinds of entry are asked for both by plain name and by wildcard, since the two ways of
  // asking must agree on what counts as a file.
  const struct {
    const char* name;
    bool present;
  } cases[] = {{"s_ctr.dbf", true},
               {"s_ctr.*", true},
               {"s_c?r.dbf", true},
               {".s_hidden.dbf", false},
               {".s_h*", false},
               {"sub.dbf", false},
               {"su*", false},
               {"fifo.dbf", false},
               {"fi*", false},
               {"link.dbf", true},
               {"none.dbf", false},
               {"nodir/s_ctr.dbf", false},
               {"", false},
               // A link whose target is missing is an entry all the same; a
               // link to a directory counts as the directory.
               {"dangling.dbf", true},
               {"dangl*", true},
               {"dirlink.dbf", false},
               {"dirl*", false}};
  for (const auto& c : cases) EXPECT_EQ(fs->present(dir.file(c.name)), c.present) << c.name;
  EXPECT_FALSE(fs->is_file(dir.file("sub.dbf")));
  EXPECT_TRUE(fs->is_file(dir.file(".s_hidden.dbf")));  // the locate test counts hidden files
  // A file held exclusively is still present.
  int code = 0;
  // The handle has to live until the check below. If presence were tested by opening the file, a
  // table in use would look as if it were not there.
  auto held = open("s_ctr.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code);
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs->present(dir.file("s_ctr.dbf")));
}

TEST_F(PosixFiles, OpenRefusalsAndTheirCodes) {
  write_file(dir.file("plain.dbf"), "abc");
  write_file(dir.file("readonly.dbf"), "abc");
  ::chmod(dir.file("readonly.dbf").c_str(), 0444);
  ::mkdir(dir.file("sub.dbf").c_str(), 0755);
  ::mkfifo(dir.file("fifo.dbf").c_str(), 0644);
  // open() reports ENOENT both for a missing file and for a missing directory on the way to it.
  // Callers need 2 for the first and 3 for the second, so errno alone does not decide the code.
  const struct {
    const char* name;
    FileAccess access;
    int code;
    // clang-format off
  } cases[] = {
      {"missing.dbf", FileAccess::ReadWrite, 2},
      {"nodir/x.dbf", FileAccess::ReadWrite, 3},
      {"plain.dbf/x.dbf", FileAccess::ReadWrite, 3},  // a file where a directory should be
      {"sub.dbf", FileAccess::ReadWrite, 32},
      {"sub.dbf", FileAccess::ReadOnly, 32},
      {"fifo.dbf", FileAccess::ReadOnly, 32},  // refused, and the open does not block
      {"fifo.dbf", FileAccess::ReadWrite, 32},
      {"readonly.dbf", FileAccess::ReadWrite, 32},
  };
  // clang-format on
  for (const auto& c : cases) {
    int code = 0;
    // A file opened by mistake would be a temporary here and gone at the end of the statement, so
    // its lock could not disturb the next case.
    EXPECT_EQ(open(c.name, c.access, FileShare::Exclusive, code), nullptr) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  int code = 0;
  // An exclusive open does not need write access: the read-only file can be held exclusively as
  // long as it is only read.
  EXPECT_NE(open("readonly.dbf", FileAccess::ReadOnly, FileShare::Exclusive, code), nullptr);
  EXPECT_NE(open("plain.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
}

TEST_F(PosixFiles, ShareModesWithinOneProcess) {
  write_file(dir.file("t.dbf"), "abc");
  // Two opens within one process conflict only through a lock that belongs to the open file, as
  // that of flock() does. Classic fcntl() record locks taken by the same process never conflict
  // with each other.
  const struct {
    FileShare first;
    FileAccess first_access;
    FileShare second;
    bool second_opens;
    // clang-format off
  } cases[] = {
      {FileShare::Exclusive, FileAccess::ReadWrite, FileShare::Exclusive, false},
      {FileShare::Exclusive, FileAccess::ReadOnly, FileShare::Shared, false},
      {FileShare::Shared, FileAccess::ReadWrite, FileShare::Exclusive, false},
      {FileShare::Shared, FileAccess::ReadOnly, FileShare::Shared, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    int code = 0;
    auto a = open("t.dbf", c.first_access, c.first, code);
    ASSERT_TRUE(a);
    // The first file is still held here, so the result depends on the pair of share modes alone.
    // The second open asks for write access in every case.
    auto b = open("t.dbf", FileAccess::ReadWrite, c.second, code);
    EXPECT_EQ(b != nullptr, c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(code, 32);
    }
    // In the shared pair both files hold a lock, so both have to go before the exclusive open
    // below can succeed.
    b.reset();
    a.reset();  // released without a close call
    // The file opened here is a temporary that is released at once, which leaves the table free
    // for the next case.
    EXPECT_TRUE(open("t.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code));
  }
}

// A child process holds the table exclusively; the parent's open gets 32
// until the child has gone.
TEST_F(PosixFiles, ExclusiveOpenShutsOutAnotherProcess) {
  write_file(dir.file("s_ss.dbf"), "abc");
  // One pipe tells the parent that the child has the table, the other tells the child to leave.
  // Without the first the parent might open before the child does, and without the second the
  // child might be gone too early.
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must leave through _exit(). Returning from here would run the rest of the tests a
  // second time and destroy the fixture's directory under the parent.
  if (pid == 0) {
    std::unique_ptr<File> file;
    (void)fs->open(dir.file("s_ss.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file);
    // An assertion that fails in the child would not count in the parent, so the outcome travels
    // as one byte and is asserted there.
    const char ok = file ? 'y' : 'n';
    (void)!::write(to_parent[1], &ok, 1);
    char go;
    (void)!::read(to_child[0], &go, 1);
    ::_exit(file ? 0 : 1);
  }
  char ok = 0;
  // Blocks until the child has tried its open, so the refusals below are not a matter of timing.
  ASSERT_EQ(::read(to_parent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  // The holder is exclusive, so even a shared open for reading has to be refused.
  for (FileShare share : {FileShare::Exclusive, FileShare::Shared}) {
    for (FileAccess access : {FileAccess::ReadWrite, FileAccess::ReadOnly}) {
      int code = 0;
      EXPECT_EQ(open("s_ss.dbf", access, share, code), nullptr);
      EXPECT_EQ(code, 32);
    }
  }
  EXPECT_TRUE(fs->present(dir.file("s_ss.dbf")));
  ASSERT_EQ(::write(to_child[1], "g", 1), 1);
  int status = 0;
  // The child never closes its file; the kernel drops the lock when the process ends. Waiting for
  // that end first is what makes the open below certain to find the table free.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int code = 0;
  EXPECT_NE(open("s_ss.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

// Another program that locks the table with fcntl() record locks instead of
// flock() (a write lock over the whole file, or only over the first record)
// shuts the table out as well.
TEST_F(PosixFiles, RecordLockOfAnotherProcessShutsTheTableOut) {
  // With 600 bytes the range of 100 lies well inside the file, so a lock on a part is tested as
  // well as one on the whole.
  write_file(dir.file("s_ss.dbf"), std::string(600, 'x'));
  // A length of 0 means up to the end of the file, however far it grows; 100 covers the bytes 0 to
  // 99.
  for (off_t length : {off_t{0}, off_t{100}}) {
    SCOPED_TRACE(length);
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    // The holder has to be another process: record locks are not inherited over fork(), and one
    // process does not conflict with its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Opened with the plain system call and without flock(), so the record lock alone can be the
      // cause of the refusal.
      const int fd = ::open(dir.file("s_ss.dbf").c_str(), O_RDWR);
      struct flock lock {};
      // A write lock needs a descriptor open for writing, hence O_RDWR above.
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = length;
      // F_SETLK returns at once instead of waiting, so a lock that cannot be had is reported as
      // 'n' and does not hang the test.
      const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
      (void)!::write(to_parent[1], &ok, 1);
      char go;
      (void)!::read(to_child[0], &go, 1);
      ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(to_parent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    int code = 0;
    EXPECT_EQ(open("s_ss.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
    EXPECT_EQ(code, 32);
    ASSERT_EQ(::write(to_child[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The record lock went with the process that held it, so the same open now succeeds.
    EXPECT_NE(open("s_ss.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
    for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
  }
}

// With standard input, output and error closed, a table must not take their
// place: output meant for standard error would otherwise land in the table.
TEST_F(PosixFiles, TablesNeverGetDescriptorsZeroToTwo) {
  write_file(dir.file("t.dbf"), "table bytes");
  // The three descriptors are closed in a child, so the test program keeps its own output.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    // The system hands out the lowest free descriptor, so a plain open would now get 0. The exit
    // codes name the check that failed: 10 the open, 11 a stat, 12 the contents, and 20, 30 or 40
    // plus the descriptor for the loop below. 32, for example, means that descriptor 2 is the
    // table.
    std::unique_ptr<File> file;
    if (!fs->open(dir.file("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file).ok())
      ::_exit(10);
    struct stat table {
    }, null_dev{};
    if (::stat(dir.file("t.dbf").c_str(), &table) != 0 || ::stat("/dev/null", &null_dev) != 0) {
      ::_exit(11);
    }
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) ::_exit(20 + fd);  // left free: the next open could take it
      // Inode and device together identify a file, whatever path it was opened by.
      if (st.st_ino == table.st_ino && st.st_dev == table.st_dev) ::_exit(30 + fd);
      // The device number shows that the descriptor leads to the null device, where stray output
      // vanishes.
      if (st.st_rdev != null_dev.st_rdev) ::_exit(40 + fd);
    }
    (void)!::write(2, "stray", 5);
    char buf[16] = {};
    std::size_t moved = 0;
    // Reads the table back after the stray write to descriptor 2: had that landed in the table,
    // "stray" would have replaced its first five bytes.
    if (!file->read_at(0, buf, 11, moved).ok() || moved != 11 ||
        std::string(buf, 11) != "table bytes") {
      ::_exit(12);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read once more from the parent, after the child and its descriptors are gone.
  EXPECT_EQ(read_file(dir.file("t.dbf")), "table bytes");
}

TEST_F(PosixFiles, DescriptorsAreClosedOnExec) {
  write_file(dir.file("t.dbf"), "abc");
  int code = 0;
  auto file = open("t.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code);
  ASSERT_TRUE(file);
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) GTEST_SKIP() << "no /proc/self/fd";
  char real[PATH_MAX];
  // The links under /proc/self/fd show resolved paths, so the name has to be resolved too in case
  // the scratch directory is reached through a symbolic link.
  ASSERT_NE(::realpath(dir.file("t.dbf").c_str(), real), nullptr);
  int found = 0;
  while (const dirent* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink() adds no terminating zero, so only the n bytes it reports are compared. It fails
    // for the entries "." and "..", which are skipped that way.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != real) continue;
    ++found;
    EXPECT_GE(fd, 3);
    // Without this flag a program started by the process would inherit the descriptor, and with it
    // the lock on the table.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  ::closedir(d);
  // None found would mean that the checks in the loop never ran, and two that the open left a
  // second descriptor behind.
  EXPECT_EQ(found, 1);
}

TEST_F(PosixFiles, PositionedReadsWritesLengthSyncClose) {
  write_file(dir.file("t.dbf"), "0123456789");
  int code = 0;
  auto f = open("t.dbf", FileAccess::ReadWrite, FileShare::Exclusive, code);
  ASSERT_TRUE(f);
  char buf[8] = {};
  std::size_t moved = 0;
  EXPECT_TRUE(f->read_at(6, buf, 8, moved).ok());  // short at the end, no error
  // Eight bytes are asked for at offset 6 of a file of 10, so only 4 are there. The caller has to
  // go by moved and not by the status.
  EXPECT_EQ(moved, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_TRUE(f->write_at(2, "ab", 2, moved).ok());
  EXPECT_EQ(moved, 2u);
  std::uint64_t length = 0;
  EXPECT_TRUE(f->length(length).ok());
  // The write replaced the bytes 2 and 3 in place, so the length is unchanged.
  EXPECT_EQ(length, 10u);
  EXPECT_TRUE(f->sync().ok());
  EXPECT_TRUE(f->close().ok());
  EXPECT_TRUE(f->close().ok());  // closed once only
  // After the close a read gives 6, the code that EBADF also has. The old descriptor number must
  // not be used again, as it may by then belong to another file.
  EXPECT_EQ(f->read_at(0, buf, 1, moved).os_code(), 6);
  EXPECT_EQ(read_file(dir.file("t.dbf")), "01ab456789");
  // Read only: writes are refused by the system.
  auto ro = open("t.dbf", FileAccess::ReadOnly, FileShare::Shared, code);
  ASSERT_TRUE(ro);
  const Status refused = ro->write_at(0, "x", 1, moved);
  // A refused write reports no bytes moved, so moved can be relied on after a failure too.
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(read_file(dir.file("t.dbf")), "01ab456789");
}

TEST_F(PosixFiles, AppendCreatesAndAppends) {
  const std::string log = dir.file("pq_out.log");
  // The mask decides the permissions of a created file, so it is fixed at 022 to make the 0644
  // below independent of the user's setting. It applies to the whole process and is put back
  // afterwards.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(fs->append(log, "one\n").ok());
  EXPECT_TRUE(fs->append(log, "two\n").ok());
  ::umask(mask);
  EXPECT_EQ(read_file(log), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The append creates a file but not the directory for it.
  EXPECT_FALSE(fs->append(dir.file("nodir/pq_out.log"), "x").ok());
}

// The table of errno values against the codes callers see, through the
// system calls of each operation.
TEST(PosixSystemCalls, ErrnoOfEachCallReachesTheCallerAsItsCode) {
  enum class Op { Open, Read, Write, Length, Sync };
  const struct {
    // op is the operation the test calls, and call is the system call beneath it that fails. One
    // operation can rest on several: an open can fail in open, fstat, flock or fcntl_lock.
    Op op;
    const char* call;
    int err;
    int code;
    // clang-format off
  } cases[] = {
      {Op::Open, "open", ENOENT, 2},         {Op::Open, "open", ENOTDIR, 3},
      {Op::Open, "open", EACCES, 32},        {Op::Open, "open", EPERM, 32},
      {Op::Open, "open", EROFS, 32},         {Op::Open, "open", ETXTBSY, 32},
      {Op::Open, "open", EMFILE, 4},         {Op::Open, "open", ENFILE, 4},
      {Op::Open, "open", ENOMEM, 8},         {Op::Open, "open", ENAMETOOLONG, 206},
      {Op::Open, "open", ELOOP, 1921},       {Op::Open, "open", EIO, 1117},
      {Op::Open, "open", ENXIO, 21},         {Op::Open, "open", EPROTO, 31},
      {Op::Open, "fstat", EIO, 1117},        {Op::Open, "fstat", EOVERFLOW, 223},
      {Op::Open, "flock", EWOULDBLOCK, 32},  {Op::Open, "flock", ENOLCK, 32},
      {Op::Open, "flock", EOPNOTSUPP, 32},   {Op::Open, "flock", EIO, 1117},
      {Op::Open, "fcntl_lock", EAGAIN, 32},  {Op::Open, "fcntl_lock", EACCES, 32},
      {Op::Open, "fcntl_lock", ENOLCK, 32},  {Op::Open, "fcntl_lock", ENOMEM, 8},
      {Op::Read, "pread", EIO, 1117},        {Op::Read, "pread", EOVERFLOW, 223},
      {Op::Read, "pread", EISDIR, 32},       {Op::Write, "pwrite", ENOSPC, 112},
      {Op::Write, "pwrite", EDQUOT, 112},    {Op::Write, "pwrite", EFBIG, 223},
      {Op::Write, "pwrite", EIO, 1117},      {Op::Write, "pwrite", EBADF, 6},
      {Op::Length, "fstat", EIO, 1117},      {Op::Sync, "fdatasync", EIO, 1117},
      {Op::Sync, "fdatasync", ENOSPC, 112},  {Op::Sync, "fdatasync", EROFS, 32},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " errno " + std::to_string(c.err));
    TempDir dir;
    // Written by the helper and not through the file system under test, so the planned fault
    // cannot strike here.
    write_file(dir.file("t.dbf"), "0123456789");
    SystemCallFaults faults;
    auto fs = make_posix_file_system(faults.calls());
    std::unique_ptr<File> file;
    // The first call of that name fails with the given errno. For an open this has to be planned
    // before the file is opened.
    if (c.op == Op::Open) faults.plan({{c.call}, 1, c.err});
    const Status opened =
        fs->open(dir.file("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file);
    Status s = opened;
    if (c.op != Op::Open) {
      ASSERT_TRUE(opened.ok());
      // Planned only after the open, which makes calls of its own: a planned fstat failure would
      // otherwise hit the open and never reach length().
      faults.plan({{c.call}, 1, c.err});
      char buffer[4] = {};
      std::size_t moved = 0;
      std::uint64_t length = 0;
      switch (c.op) {
        case Op::Read: s = file->read_at(0, buffer, sizeof buffer, moved); break;
        case Op::Write: s = file->write_at(0, "abcd", 4, moved); break;
        case Op::Length: s = file->length(length); break;
        case Op::Sync: s = file->sync(); break;
        case Op::Open: break;
      }
    } else {
      EXPECT_EQ(file, nullptr);
    }
    // Shows that the fault was really met, and met once.
    EXPECT_EQ(faults.injected(), 1u);
    EXPECT_EQ(s.os_code(), c.code);
    // The file holds what it held: no failed call wrote, and the lock of a
    // failed open is gone with it.
    file.reset();
    EXPECT_EQ(read_file(dir.file("t.dbf")), "0123456789");
    // A file system without faults asks for exclusive use. It would be refused if a failed open
    // had left its locked descriptor behind.
    auto plain = make_system_file_system();
    std::unique_ptr<File> again;
    EXPECT_TRUE(
        plain->open(dir.file("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, again).ok());
  }
}

// One open, read, write, length, sync and close; with an interrupted call
// (EINTR) at each position in turn, and with a read or a write that moves
// only part of the bytes, the results are those of the undisturbed sequence.
TEST(PosixSystemCalls, InterruptedAndPartialCallsAreContinued) {
  // Holds everything a caller can observe, so that two runs are compared with a single ==.
  struct Result {
    bool opened = false;
    std::string read;
    std::uint64_t length = 0;
    bool wrote = false, synced = false, closed = false;
    std::string after;
    bool operator==(const Result&) const = default;
  };
  // Each run works on a new directory and file, so nothing carries over from one fault to the
  // next.
  auto sequence = [](SystemCallFaults& faults) {
    TempDir dir;
    write_file(dir.file("t.dbf"), "0123456789");
    auto fs = make_posix_file_system(faults.calls());
    Result r;
    std::unique_ptr<File> file;
    r.opened = fs->open(dir.file("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file).ok();
    if (!r.opened) return r;
    char buffer[8] = {};
    std::size_t moved = 0;
    if (file->read_at(1, buffer, sizeof buffer, moved).ok()) r.read.assign(buffer, moved);
    // Six bytes at offset 2 turn "0123456789" into "01abcdef89". The write counts only if all of
    // them were moved.
    r.wrote = file->write_at(2, "abcdef", 6, moved).ok() && moved == 6;
    r.synced = file->sync().ok();
    if (!file->length(r.length).ok()) r.length = 0;
    r.closed = file->close().ok();
    r.after = read_file(dir.file("t.dbf"));
    return r;
  };
  SystemCallFaults clean_faults;
  // The run without faults gives both the expected result and, through its journal, the number of
  // system calls to disturb.
  const Result clean = sequence(clean_faults);
  ASSERT_EQ(clean, (Result{true, "12345678", 10, true, true, true, "01abcdef89"}));
  const std::size_t calls = clean_faults.journal().size();
  for (std::size_t k = 1; k <= calls; ++k) {
    SystemCallFaults faults;
    // With no name given, the k-th call counts whatever its kind. k starts at 1, hence the k - 1
    // for the journal below.
    faults.plan({{}, k, EINTR});
    EXPECT_EQ(sequence(faults), clean)
        << "EINTR at call " << k << " (" << clean_faults.journal()[k - 1].name << ")";
    // Guards against a run in which position k was never reached and which would equal the
    // undisturbed one for that reason alone.
    EXPECT_EQ(faults.injected(), 1u);
  }
  for (const char* call : {"pread", "pwrite"}) {
    SystemCallFaults faults;
    // The last value asks for a transfer of only a part, with no errno. The remaining bytes have
    // to be moved by a further call at the advanced offset.
    faults.plan({{call}, 1, 0, true});
    EXPECT_EQ(sequence(faults), clean) << "partial " << call;
    EXPECT_EQ(faults.injected(), 1u);
  }
}

// The internal-error log is appended only to a regular file: a FIFO is left
// alone, whether somebody reads it or not, and the append never waits.
TEST(PosixSystemCalls, AppendSkipsWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = dir.file("pq_out.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ::symlink("pq_out.log", dir.file("link.log").c_str());
  auto fs = make_system_file_system();
  // With a reader: the open would succeed; nothing may be written.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // A FIFO opened for reading with O_NONBLOCK opens at once, although nobody has it open for
  // writing.
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(fs->append(fifo, "report\n").ok());
  EXPECT_FALSE(fs->append(dir.file("link.log"), "report\n").ok());
  char c;
  // The read gives 0 when no writer is there, or -1 when one is but has sent nothing. Only 1 would
  // mean that the report got through.
  EXPECT_LE(::read(reader, &c, 1), 0);  // no byte came through
  ::close(reader);
  // Without a reader: a blocking open would wait forever; a child with an
  // alarm shows it does not.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // If the append waits, the alarm ends the child by a signal. A normal exit therefore proves that
  // it returned, and the value 0 that it refused.
  if (pid == 0) {
    ::alarm(10);
    ::_exit(fs->append(fifo, "report\n").ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the append blocked on the FIFO";
  // The exit value has a meaning only after a normal exit, so a child ended by a signal counts as
  // -1.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

}  // namespace
}  // namespace kov::test
