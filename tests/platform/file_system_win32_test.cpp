// The Windows file system against real files in a scratch directory: which
// entries the directory search counts, the error codes of failed opens, the
// share modes between two holders, positioned transfers and the append.
#include "platform/file_system_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kov {
namespace {

// Each case works in a scratch directory of its own. Files opened with hold() stay open in files_
// until the case ends, while those from open() belong to the caller.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // GetTempPathA returns a path that ends in a backslash, so none is added. The process id keeps
    // two runs at the same time apart, and the test name keeps the cases apart.
    dir_ = std::string(temp) + "kov_fs_" + std::to_string(GetCurrentProcessId()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterised tests contain a slash, which Windows would take for a directory
    // separator.
    for (char& c : dir_) {
      if (c == '/') c = '_';
    }
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << GetLastError();
  }

  void TearDown() override {
    // Held files have to be closed first, because one open without delete sharing cannot be
    // deleted.
    files_.clear();
    remove_tree(dir_);
  }

  std::string path(const std::string& name) const { return dir_ + "\\" + name; }

  void make_file(const std::string& name, const std::string& bytes = "0123456789",
                 DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileA(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(h);
    // The attributes come last, when the content is written and the handle closed, so each file is
    // created and filled in the same way whatever it is to become.
    ASSERT_TRUE(SetFileAttributesA(path(name).c_str(), attributes));
  }

  std::string contents(const std::string& name) const {
    std::string out;
    HANDLE h = CreateFileA(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failed open gives this text, also that of a file somebody holds exclusively. The tests
    // use this to show that a handle was released.
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
  }

  // Opens and keeps the file for the rest of the case.
  File* hold(const std::string& name, FileAccess access, FileShare share) {
    // The slot is made first and filled by the open. The pointer returned stays valid when the
    // vector grows, since only the owning pointers move, and ends when files_ is cleared.
    files_.emplace_back();
    const Status s = fs_->open(path(name), access, share, files_.back());
    EXPECT_NE(files_.back(), nullptr) << name << " code " << s.os_code();
    EXPECT_TRUE(s.ok());
    return files_.back().get();
  }

  // The opened file, or null with the code in `code`.
  std::unique_ptr<File> open(const std::string& name, FileAccess access, FileShare share,
                             int& code) {
    std::unique_ptr<File> file;
    // name is a full path here, while hold() takes a name within the scratch directory.
    code = fs_->open(name, access, share, file).os_code();
    return file;
  }

  static void remove_tree(const std::string& dir) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        // Every directory lists itself and its parent; following them would recurse without end or
        // leave the scratch directory. The continue still goes through the loop condition, so the
        // search moves on.
        if (name == "." || name == "..") continue;
        const std::string full = dir + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(full);
        } else {
          // DeleteFileA refuses a file with the read-only attribute, which some cases set.
          SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(search, &entry));
      // The search keeps the directory open, so it has to end before the directory can be removed.
      FindClose(search);
    }
    // Only an empty directory can be removed, hence the contents first.
    RemoveDirectoryA(dir.c_str());
  }

  std::unique_ptr<FileSystem> fs_ = make_system_file_system();
  std::vector<std::unique_ptr<File>> files_;
  std::string dir_;
};

TEST_F(Win32FileSystemTest, PresenceCountsOnlyPlainFilesAndFollowsWildcards) {
  make_file("plain.dbf");
  make_file("hidden.dbf", "x", FILE_ATTRIBUTE_HIDDEN);
  make_file("system.dbf", "x", FILE_ATTRIBUTE_SYSTEM);
  make_file("readonly.dbf", "x", FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA(path("folder.dbf").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(path("sub").c_str(), nullptr));
  // The only file in sub is hidden, so a wildcard there finds an entry and must still answer no.
  make_file("sub\\only_hidden.ntx", "x", FILE_ATTRIBUTE_HIDDEN);

  struct Case {
    const char* name;
    bool present;
    // clang-format off
  } cases[] = {
      {"plain.dbf", true},
      {"PLAIN.DBF", true},  // the file system's case rule
      {"readonly.dbf", true},
      {"hidden.dbf", false},
      {"system.dbf", false},
      {"folder.dbf", false},
      {"missing.dbf", false},
      {"nodir\\plain.dbf", false},
      {"plain.*", true},
      {"p?ain.dbf", true},
      {"*.dbf", true},  // the hidden and system entries are passed over
      {"sub\\*.ntx", false},
      {"sub\\*", false},
      {"", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // An empty name is passed on as it is. Joined with path() it would turn into the scratch
    // directory with a trailing backslash.
    const std::string name = *c.name ? path(c.name) : std::string();
    EXPECT_EQ(fs_->present(name), c.present) << c.name;
  }
}

TEST_F(Win32FileSystemTest, NameWithEmbeddedZeroIsNeverTakenForAShorterName) {
  make_file("s_ss.dbf");
  // The length is given because the literal starts with a zero and would otherwise make an empty
  // string. A system call that takes a zero-terminated name would see only the path of s_ss.dbf,
  // which exists.
  const std::string name = path("s_ss.dbf") + std::string("\0.bak", 5);
  EXPECT_FALSE(fs_->present(name));
  EXPECT_FALSE(fs_->is_file(name));
  int code = 0;
  EXPECT_EQ(open(name, FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
  // The exact code does not matter here, only that the refusal is not reported as success.
  EXPECT_NE(code, 0);
  EXPECT_FALSE(fs_->append(name, "x").ok());
  // The append would have added an "x" to this file had the name been cut at the zero.
  EXPECT_EQ(contents("s_ss.dbf"), "0123456789");
}

// The same attributes that make present() answer no do not matter to is_file(); only directories
// and absent names are refused.
TEST_F(Win32FileSystemTest, IsFileCountsHiddenAndSystemButNotDirectories) {
  make_file("hidden.dbf", "x", FILE_ATTRIBUTE_HIDDEN);
  make_file("system.dbf", "x", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(CreateDirectoryA(path("folder.dbf").c_str(), nullptr));
  EXPECT_TRUE(fs_->is_file(path("hidden.dbf")));
  EXPECT_TRUE(fs_->is_file(path("system.dbf")));
  EXPECT_FALSE(fs_->is_file(path("folder.dbf")));
  EXPECT_FALSE(fs_->is_file(path("missing.dbf")));
}

TEST_F(Win32FileSystemTest, FailedOpensReportTheSystemCodes) {
  make_file("readonly.dbf", "x", FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA(path("folder.dbf").c_str(), nullptr));
  struct Case {
    const char* name;
    FileAccess access;
    int code;
    // clang-format off
  } cases[] = {
      {"missing.dbf", FileAccess::ReadWrite, os_error::kFileNotFound},
      {"nodir\\missing.dbf", FileAccess::ReadWrite, os_error::kPathNotFound},
      // Access refused (5) comes back as a sharing violation. A directory is
      // refused everywhere; a read-only file is refused too on Windows, but
      // not under an emulator running as the superuser, so it is not a case.
      {"folder.dbf", FileAccess::ReadWrite, os_error::kSharingViolation},
  };
  // clang-format on
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(open(path(c.name), c.access, FileShare::Exclusive, code), nullptr) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  // Starts at -1 so that the 0 expected below has to come from the open.
  int code = -1;
  // The read-only attribute stands in the way of writing only, so an exclusive open for reading
  // succeeds.
  EXPECT_NE(open(path("readonly.dbf"), FileAccess::ReadOnly, FileShare::Exclusive, code), nullptr);
  EXPECT_EQ(code, 0);
}

TEST_F(Win32FileSystemTest, ExclusiveHolderShutsOutEveryOtherOpen) {
  make_file("s_ss.dbf");
  // Windows checks share modes in both directions. In the third case the first holder would allow
  // the second open, but the second refuses to share with the first and so fails itself.
  struct Case {
    FileShare first;
    FileAccess second_access;
    FileShare second_share;
    bool second_opens;
    // clang-format off
  } cases[] = {
      {FileShare::Exclusive, FileAccess::ReadWrite, FileShare::Exclusive, false},
      {FileShare::Exclusive, FileAccess::ReadOnly, FileShare::Shared, false},
      {FileShare::Shared, FileAccess::ReadWrite, FileShare::Exclusive, false},
      {FileShare::Shared, FileAccess::ReadWrite, FileShare::Shared, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    int code = -1;
    auto first = open(path("s_ss.dbf"), FileAccess::ReadWrite, c.first, code);
    ASSERT_NE(first, nullptr) << code;
    auto second = open(path("s_ss.dbf"), c.second_access, c.second_share, code);
    EXPECT_EQ(second != nullptr, c.second_opens);
    // On success the code has to be 0, which also shows that the open overwrote the value of the
    // one before.
    EXPECT_EQ(code, c.second_opens ? 0 : os_error::kSharingViolation);
    // Once the holder has closed, the file can be had exclusively again.
    second.reset();
    EXPECT_TRUE(first->close().ok());
    // The object first still exists here, so it is the close itself and not the destructor that
    // gives the file back.
    EXPECT_NE(open(path("s_ss.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
  }
}

TEST_F(Win32FileSystemTest, DestroyingAnOpenFileReleasesItWithoutWriting) {
  make_file("s_ss.dbf");
  {
    File* f = hold("s_ss.dbf", FileAccess::ReadWrite, FileShare::Exclusive);
    ASSERT_NE(f, nullptr);
    // Destroys the file without a close call, and f dangles from here on.
    files_.clear();
  }
  // Reading the file already needs the handle to be gone; otherwise the helper would return
  // "<missing>".
  EXPECT_EQ(contents("s_ss.dbf"), "0123456789");
  hold("s_ss.dbf", FileAccess::ReadWrite, FileShare::Exclusive);
}

TEST_F(Win32FileSystemTest, PositionedTransfersLengthSyncAndClose) {
  make_file("t.dbf", "0123456789");
  File* f = hold("t.dbf", FileAccess::ReadWrite, FileShare::Exclusive);
  ASSERT_NE(f, nullptr);

  std::size_t moved = 0;
  // Replaces the bytes 3 to 5, so "0123456789" becomes "012abc6789", which the reads below start
  // from.
  EXPECT_TRUE(f->write_at(3, "abc", 3, moved).ok());
  EXPECT_EQ(moved, 3u);

  struct Read {
    std::uint64_t offset;
    std::size_t length;
    std::string expected;
    // clang-format off
  } reads[] = {
      {0, 10, "012abc6789"},
      {8, 5, "89"},   // short at the end: no error
      {10, 4, ""},    // at the end
      {50, 4, ""},    // past the end
  };
  // clang-format on
  for (const Read& r : reads) {
    char buffer[16] = {};
    const Status got = f->read_at(r.offset, buffer, r.length, moved);
    // Only the first moved bytes are compared. At offset 8 there are two of the five asked for,
    // and from offset 10 on there are none.
    EXPECT_EQ(std::string(buffer, moved), r.expected) << r.offset;
    EXPECT_TRUE(got.ok()) << r.offset;
  }

  std::uint64_t length = 0;
  ASSERT_TRUE(f->length(length).ok());
  EXPECT_EQ(length, 10u);
  EXPECT_TRUE(f->write_at(12, "Z", 1, moved).ok());  // beyond the end: the file grows
  EXPECT_EQ(moved, 1u);
  ASSERT_TRUE(f->length(length).ok());
  // One byte at offset 12 makes the file 13 bytes long and leaves a gap at 10 and 11.
  EXPECT_EQ(length, 13u);

  EXPECT_TRUE(f->sync().ok());
  EXPECT_TRUE(f->close().ok());
  EXPECT_TRUE(f->close().ok());  // a second close is harmless
  // The gap reads as zeros. The length of 13 is given because the literal contains them and would
  // otherwise end at the first.
  EXPECT_EQ(contents("t.dbf"), std::string("012abc6789\0\0Z", 13));
}

TEST_F(Win32FileSystemTest, WritesThroughAReadOnlyOpenFailWithTheSystemCode) {
  make_file("t.dbf");
  File* f = hold("t.dbf", FileAccess::ReadOnly, FileShare::Shared);
  ASSERT_NE(f, nullptr);
  std::size_t moved = 0;
  const Status w = f->write_at(0, "x", 1, moved);
  EXPECT_EQ(moved, 0u);
  // A refused write keeps the system's own code; access denied is turned into a sharing violation
  // for opens only.
  EXPECT_EQ(w.os_code(), static_cast<int>(ERROR_ACCESS_DENIED));
  // The file is still held here. It can be read all the same because it was opened shared.
  EXPECT_EQ(contents("t.dbf"), "0123456789");
}

TEST_F(Win32FileSystemTest, AppendCreatesThenExtends) {
  EXPECT_TRUE(fs_->append(path("pq_out.log"), "first\n").ok());
  EXPECT_TRUE(fs_->append(path("pq_out.log"), "second\n").ok());
  EXPECT_EQ(contents("pq_out.log"), "first\nsecond\n");
  // The append does not create a directory on the way to the file.
  EXPECT_FALSE(fs_->append(path("nodir\\pq_out.log"), "x").ok());
}

TEST_F(Win32FileSystemTest, NamesAreTakenInTheAnsiCodePage) {
  // The byte 0xE9 used below means U+00E9 in this code page, while in others it can be a different
  // character.
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is " << GetACP();
  // "café.dbf" in code page 1252; the file system must find the file whose
  // wide name holds U+00E9.
  const std::wstring wide_dir(dir_.begin(), dir_.end());
  // Created through the wide interface, so the name on disk does not depend on the conversion
  // being tested.
  HANDLE h = CreateFileW((wide_dir + L"\\caf\u00e9.dbf").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // A hex escape takes in all the hex digits that follow it; the dot ends this one after E9.
  const std::string ansi = path("caf\xE9.dbf");
  EXPECT_TRUE(fs_->present(ansi));
  EXPECT_TRUE(fs_->is_file(ansi));
  int code = -1;
  EXPECT_NE(open(ansi, FileAccess::ReadWrite, FileShare::Exclusive, code), nullptr);
  EXPECT_EQ(code, 0);
}

// Faults beneath the Windows file system: the at-th call of one kind fails
// with an error code, or, for ReadFile and WriteFile, moves fewer bytes than
// asked (or, for WriteFile, none at all without an error). GetFileType can
// report a pipe.
struct Win32Faults {
  // Name of the function to disturb. Calls of other functions pass through and are not counted.
  std::string call;
  // Counted from 1, among the calls of that function alone.
  int at = 1;
  DWORD code = 0;
  enum Mode { Fail, Partial, Nothing } mode = Fail;
  int seen = 0;
  // Lets a test prove that its fault was met, as a fault never reached would look like correct
  // handling.
  int injected = 0;

  // The name is compared first, so seen rises only for the chosen function. It goes on rising
  // after the hit, so the fault strikes once: with at = 1 the first call is hit, and the second
  // makes seen 2 and goes through.
  bool hit(const char* name) {
    if (call != name || ++seen != at) return false;
    ++injected;
    return true;
  }

  // Starts from the default set of calls and wraps some of them. The wrappers keep a pointer to
  // this object, so it has to outlive the file system and the files made with them; the tests
  // declare it first for that.
  Win32Calls calls() {
    Win32Calls c;
    // The capture copies the function held so far before the assignment replaces it, so real is
    // the default and not the wrapper itself.
    c.CreateFileW = [this, real = c.CreateFileW](LPCWSTR n, DWORD a, DWORD s,
                                                 LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                                                 HANDLE m) {
      if (hit("CreateFileW")) {
        // The cause of a failure is read with GetLastError(), so the return value alone would not
        // carry the code.
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
      }
      return real(n, a, s, sa, d, f, m);
    };
    c.ReadFile = [this, real = c.ReadFile](HANDLE h, LPVOID b, DWORD n, LPDWORD got,
                                           LPOVERLAPPED o) -> BOOL {
      if (hit("ReadFile")) {
        if (mode == Fail) {
          SetLastError(code);
          return FALSE;
        }
        // Eight bytes become four. A single byte is left alone, since half of it would be a read
        // of nothing, which looks like the end of the file.
        if (n > 1) n /= 2;
      }
      return real(h, b, n, got, o);
    };
    c.WriteFile = [this, real = c.WriteFile](HANDLE h, LPCVOID b, DWORD n, LPDWORD put,
                                             LPOVERLAPPED o) -> BOOL {
      if (hit("WriteFile")) {
        if (mode == Fail) {
          SetLastError(code);
          return FALSE;
        }
        // Reports success with no bytes taken, which a loop that only continues partial writes
        // would repeat for ever.
        if (mode == Nothing) {
          *put = 0;
          return TRUE;
        }
        if (n > 1) n /= 2;
      }
      return real(h, b, n, put, o);
    };
    // Makes wrappers for functions that take a handle first and report failure with FALSE. The
    // parameter pack carries the other arguments, so one wrapper fits GetFileSizeEx with its
    // result pointer and FlushFileBuffers without any.
    auto simple = [this](const char* name, auto real) {
      return [this, name, real](HANDLE h, auto... more) -> BOOL {
        if (hit(name)) {
          SetLastError(code);
          return FALSE;
        }
        return real(h, more...);
      };
    };
    c.GetFileSizeEx = simple("GetFileSizeEx", c.GetFileSizeEx);
    c.FlushFileBuffers = simple("FlushFileBuffers", c.FlushFileBuffers);
    // A close that reports an error has given the handle up all the same.
    c.CloseHandle = [this, real = c.CloseHandle](HANDLE h) -> BOOL {
      // The real close comes first in any case, so a reported error leaves no handle open that
      // would block later opens of the file.
      const BOOL closed = real(h);
      if (!hit("CloseHandle")) return closed;
      SetLastError(code);
      return FALSE;
    };
    c.GetFileType = [this, real = c.GetFileType](HANDLE h) -> DWORD {
      // No error is set: the call succeeds and merely names another kind of file.
      return hit("GetFileType") ? FILE_TYPE_PIPE : real(h);
    };
    return c;
  }
};

TEST_F(Win32FileSystemTest, SystemErrorsReachTheCallerAsTheirCodes) {
  enum class Op { Open, Read, Write, Length, Sync, Close };
  // op is the operation called, call the function made to fail beneath it, code its error and
  // reported what the caller must see. The last two differ only where an open is refused access.
  const struct {
    Op op;
    const char* call;
    DWORD code;
    int reported;
    // clang-format off
  } cases[] = {
      {Op::Open, "CreateFileW", ERROR_ACCESS_DENIED, os_error::kSharingViolation},
      {Op::Open, "CreateFileW", ERROR_SHARING_VIOLATION, os_error::kSharingViolation},
      {Op::Open, "CreateFileW", ERROR_FILE_NOT_FOUND, os_error::kFileNotFound},
      {Op::Open, "CreateFileW", ERROR_PATH_NOT_FOUND, os_error::kPathNotFound},
      {Op::Open, "CreateFileW", ERROR_TOO_MANY_OPEN_FILES, 4},
      {Op::Read, "ReadFile", ERROR_CRC, 23},
      {Op::Read, "ReadFile", ERROR_ACCESS_DENIED, 5},  // only an open maps 5
      {Op::Write, "WriteFile", ERROR_DISK_FULL, 112},
      {Op::Write, "WriteFile", ERROR_HANDLE_DISK_FULL, 39},
      {Op::Write, "WriteFile", ERROR_IO_DEVICE, 1117},
      {Op::Length, "GetFileSizeEx", ERROR_IO_DEVICE, 1117},
      {Op::Sync, "FlushFileBuffers", ERROR_IO_DEVICE, 1117},
      {Op::Close, "CloseHandle", ERROR_INVALID_HANDLE, 6},
  };
  // clang-format on
  make_file("t.dbf", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.code));
    Win32Faults faults;
    // The mode stays Fail and at stays 1, so the first call of this function fails.
    faults.call = c.call;
    faults.code = c.code;
    auto fs = make_win32_file_system(faults.calls());
    std::unique_ptr<File> file;
    // The fault is already active during the open. The cases for other operations therefore need
    // an open that does not call the function they disturb, which the assertion below checks.
    Status s = fs->open(path("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file);
    if (c.op != Op::Open) {
      ASSERT_TRUE(s.ok());
      char buffer[4] = {};
      std::size_t moved = 0;
      std::uint64_t length = 0;
      switch (c.op) {
        case Op::Read: s = file->read_at(0, buffer, sizeof buffer, moved); break;
        case Op::Write: s = file->write_at(0, "abcd", 4, moved); break;
        case Op::Length: s = file->length(length); break;
        case Op::Sync: s = file->sync(); break;
        case Op::Close: s = file->close(); break;
        case Op::Open: break;
      }
    } else {
      EXPECT_EQ(file, nullptr);
    }
    // Checked before the file is destroyed, so a close made by the destructor cannot count here.
    EXPECT_EQ(faults.injected, 1);
    EXPECT_EQ(s.os_code(), c.reported);
    file.reset();
    // This shows two things: no failed operation changed the file, and no handle was left, since
    // an exclusive one would give "<missing>".
    EXPECT_EQ(contents("t.dbf"), "0123456789");
  }
}

TEST_F(Win32FileSystemTest, PartialTransfersAreContinued) {
  make_file("t.dbf", "0123456789");
  for (const char* call : {"ReadFile", "WriteFile"}) {
    SCOPED_TRACE(call);
    Win32Faults faults;
    faults.call = call;
    faults.mode = Win32Faults::Partial;
    auto fs = make_win32_file_system(faults.calls());
    std::unique_ptr<File> file;
    ASSERT_TRUE(fs->open(path("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file).ok());
    char buffer[8] = {};
    std::size_t moved = 0;
    // The first ReadFile moves 4 of the 8 bytes, so a second has to fetch the rest from offset 5.
    EXPECT_TRUE(file->read_at(1, buffer, sizeof buffer, moved).ok());
    EXPECT_EQ(std::string(buffer, moved), "12345678");
    // When WriteFile is disturbed, 3 of the 6 bytes go first and the rest has to follow at offset
    // 5.
    EXPECT_TRUE(file->write_at(2, "abcdef", 6, moved).ok());
    EXPECT_EQ(moved, 6u);
    // Both transfers run in each round, but only the one named in call is cut short.
    EXPECT_EQ(faults.injected, 1);
    EXPECT_TRUE(file->close().ok());
    // Read after the close, as the exclusive open would keep this helper out.
    EXPECT_EQ(contents("t.dbf"), "01abcdef89");
    // Puts the digits back for the next round, which expects to read them.
    make_file("t.dbf", "0123456789");
  }
  // A write that takes nothing without saying why is a full disk.
  Win32Faults faults;
  faults.call = "WriteFile";
  faults.mode = Win32Faults::Nothing;
  auto fs = make_win32_file_system(faults.calls());
  std::unique_ptr<File> file;
  ASSERT_TRUE(fs->open(path("t.dbf"), FileAccess::ReadWrite, FileShare::Exclusive, file).ok());
  std::size_t moved = 0;
  EXPECT_EQ(file->write_at(0, "ab", 2, moved).os_code(), 112);
  // Nothing was taken, so nothing may be reported as moved.
  EXPECT_EQ(moved, 0u);
}

TEST_F(Win32FileSystemTest, AppendLeavesAFileThatIsNotOnADiskAlone) {
  Win32Faults faults;
  // The log is an ordinary file; only the answer about its type is changed to a pipe. That needs
  // neither a real pipe nor a reader for it.
  faults.call = "GetFileType";
  auto fs = make_win32_file_system(faults.calls());
  EXPECT_FALSE(fs->append(path("pq_out.log"), "report\n").ok());
  EXPECT_EQ(faults.injected, 1);
  // An empty text and not "<missing>" shows that the file was created before its type was looked
  // at.
  EXPECT_EQ(contents("pq_out.log"), "");  // opened, never written
}

}  // namespace
}  // namespace kov
