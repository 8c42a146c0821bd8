// The table layer's operations against real files written by the builder.
#include "tables/tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_record.h"
#include "support/dbf_builder.h"
#include "support/host_platform.h"
#include "support/run_tables.h"
#include "tables/table_format.h"
#include "tables/tables_harness.h"

namespace kov::test {
namespace {

// Opens held by "another holder" during a case.
struct Holders {
  // This is a file system of its own, apart from the harness's h.fs, so opens made here use up
  // none of the planned faults and stay out of the counts that the cases check. It is declared
  // before files, so the held handles are destroyed first.
  std::unique_ptr<FileSystem> fs = make_system_file_system();
  std::vector<std::unique_ptr<File>> files;
  // Returns void because ASSERT_TRUE leaves the function with a plain return. A failed hold is
  // therefore recorded as a test failure, but the calling setup carries on.
  void hold(const std::string& path, FileAccess access, FileShare share) {
    // The empty slot is added first and the open fills it in place, so the handle lives in files
    // until that vector is cleared or destroyed.
    files.emplace_back();
    const Status s = fs->open(path, access, share, files.back());
    ASSERT_TRUE(s.ok()) << s.os_code();
  }
};

// The settings table: a four-letter code, the version field of the given
// width and a number, two records and the end-of-file byte.
DbfBuilder settings_table(std::uint8_t width = 10, bool eof = true) {
  // The version field of record 1 is filled to its full width with x. A blank found there later
  // can therefore come only from padding, and an x from the original content.
  SettingsTable t;
  t.width = width;
  t.value = std::string(width, 'x');
  t.code_width = 4;
  t.quantities = {" 1.50", "22.00"};
  t.second = "yyyyy";
  t.eof = eof;
  return t.build();
}

// True when nobody holds the file open with a lock: an exclusive open of our
// own succeeds.
bool free_to_open(const std::string& path) {
  // The probe handle is a local, so a successful exclusive open ends with the return and does not
  // disturb the next check. False means that the open failed for some reason, so callers pass
  // paths of files they know exist.
  auto fs = make_system_file_system();
  std::unique_ptr<File> file;
  return fs->open(path, FileAccess::ReadOnly, FileShare::Exclusive, file).ok();
}

// Compares a raised record with a row. The description is not taken from the row but looked up
// from its gencode, and severity is 2 throughout. The row's file name is relative, so dir is put
// in front of it; an empty name stays empty, and callers expecting no file name can pass an empty
// dir.
void expect_record(const Raised& got, const Raised& want, const std::string& dir) {
  EXPECT_EQ(got.subsystem, want.subsystem);
  EXPECT_EQ(got.gencode, want.gencode);
  EXPECT_EQ(got.subcode, want.subcode);
  EXPECT_EQ(got.description, general_code_text(want.gencode));
  EXPECT_EQ(got.filename, want.filename.empty() ? "" : dir + "/" + want.filename);
  EXPECT_EQ(got.operation, want.operation);
  EXPECT_EQ(got.oscode, want.oscode);
  EXPECT_EQ(got.severity, 2u);
  EXPECT_EQ(got.permissions, want.permissions);
}

// The two permission sets used by the rows: retry together with default, and default alone. A row
// with 0 permits neither, and in the table of open errors those are the rows whose quits is true.
constexpr unsigned kRD = permission::kRetry | permission::kDefault;
constexpr unsigned kD = permission::kDefault;

// One refused open: setup prepares the directory, then name and alias go to the open. An alias
// without a value leaves the table layer to derive one from the file name, as the row for 1ss
// shows, where 1SS is refused.
struct OpenErrorCase {
  const char* label;
  std::function<void(TablesHarness&, Holders&)> setup;
  const char* name;
  std::optional<std::string> alias;
  Raised want;  // file name relative to the directory
  bool quits;   // the row permits no answer: the run ends
};

// Builds an expected record from the fields that vary between rows. Tries, severity and
// description are left alone, because expect_record does not read them from the expected side.
Raised row(const char* subsystem, int gen, int sub, std::string file, std::string op, int os,
           unsigned perms) {
  Raised r;
  r.subsystem = subsystem;
  r.gencode = gen;
  r.subcode = sub;
  r.filename = std::move(file);
  r.operation = std::move(op);
  r.oscode = os;
  r.permissions = perms;
  return r;
}

// The row whose refusal comes from the file's read-only mark.
constexpr std::string_view kReadOnlyMarkRow = "E1 read-only file";

// The rows follow the order of the E numbers in their labels. Two sizes need working out. The
// header length 32 + 32 * 4 + 1 = 161 claims four descriptors while the file holds one, so the
// descriptors run past the end. A C field given as 255, 255 has length 255 + 256 * 255 = 65535,
// and the one-byte field B pushes the record over the limit. The memo field row expects the name
// as passed, without .dbf.
std::vector<OpenErrorCase> open_error_cases() {
  // The builder is captured by value because the setup runs much later, inside the test body, when
  // the temporaries of this function are gone. The name is kept as a bare pointer, so it has to be
  // a string literal.
  auto table = [](DbfBuilder b, const char* name = "s_ss.dbf") {
    return [b, name](TablesHarness& h, Holders&) { b.write(h.file(name)); };
  };
  // Writes exact bytes instead of a built table, for files that are cut short: 31 bytes is one
  // less than the 32 of the fixed header.
  auto raw = [](std::string bytes, const char* name = "s_ss.dbf") {
    return [bytes, name](TablesHarness& h, Holders&) { write_file(h.file(name), bytes); };
  };
  return {
      {"E1 file missing",
       [](TablesHarness&, Holders&) {},
       "s_ss",
       {},
       row("DBFNTX", 21, 1001, "s_ss.dbf", "", 2, kRD),
       false},
      {"E1 directory missing",
       [](TablesHarness&, Holders&) {},
       "nodir/s_ss",
       {},
       row("DBFNTX", 21, 1001, "nodir/s_ss.dbf", "", 3, kRD),
       false},
      {kReadOnlyMarkRow.data(),
       [](TablesHarness& h, Holders&) {
         // The table itself is well formed, so the mark is the sole reason for a refusal. The open
         // under test asks for the default access, which includes writing.
         settings_table().write(h.file("s_ss.dbf"));
         // The read-only mark: no write permission for anybody.
         std::filesystem::permissions(h.file("s_ss.dbf"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
       },
       "s_ss",
       {},
       row("DBFNTX", 21, 1001, "s_ss.dbf", "", 32, kRD),
       false},
      {"E1 a directory of that name",
       [](TablesHarness& h, Holders&) { std::filesystem::create_directory(h.file("s_ss.dbf")); },
       "s_ss",
       {},
       row("DBFNTX", 21, 1001, "s_ss.dbf", "", 32, kRD),
       false},
      {"E1 held open elsewhere",
       [](TablesHarness& h, Holders& held) {
         settings_table().write(h.file("s_ss.dbf"));
         // The exclusive handle stays in held while the open runs, which makes the refusal a real
         // sharing conflict rather than an injected one.
         held.hold(h.file("s_ss.dbf"), FileAccess::ReadWrite, FileShare::Exclusive);
       },
       "s_ss",
       {},
       row("DBFNTX", 21, 1001, "s_ss.dbf", "", 32, kRD),
       false},
      {"E1 access refused (the file system reports it as 32)",
       [](TablesHarness& h, Holders&) {
         settings_table().write(h.file("s_ss.dbf"));
         // Fails the table layer's first open. The builder writes past h.fs, so creating the file
         // has not moved the count.
         h.fs.fail_nth(FsOp::Open, 1, os_error::kSharingViolation);
       },
       "s_ss",
       {},
       row("DBFNTX", 21, 1001, "s_ss.dbf", "", 32, kRD),
       false},
      {"E2 shorter than a header",
       raw(std::string(31, '\x03')),
       "s_ss",
       {},
       row("DBFNTX", 23, 1010, "s_ss.dbf", "", 0, kRD),
       false},
      {"E2 empty file",
       raw(""),
       "s_ss",
       {},
       row("DBFNTX", 23, 1010, "s_ss.dbf", "", 0, kRD),
       false},
      {"E2 read fails",
       [](TablesHarness& h, Holders&) {
         settings_table().write(h.file("s_ss.dbf"));
         // The first read of an open is the fixed header. The injected code 1117 has to reach the
         // record's oscode, unlike in the short-file rows, where no call fails and oscode is 0.
         h.fs.fail_nth(FsOp::Read, 1, 1117);
       },
       "s_ss",
       {},
       row("DBFNTX", 23, 1010, "s_ss.dbf", "", 1117, kRD),
       false},
      {"E3 version 0x04",
       table(settings_table().version(0x04)),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kRD),
       false},
      {"E3 version 0xFB",
       table(settings_table().version(0xFB)),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kRD),
       false},
      {"E4 descriptors past the end",
       raw(DbfBuilder().field("A", 'C', 1).header_length(32 + 32 * 4 + 1).bytes()),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kRD),
       false},
      {"E4 header length below 32",
       table(settings_table().header_length(31)),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kRD),
       false},
      {"E4 descriptor read fails",
       [](TablesHarness& h, Holders&) {
         settings_table().write(h.file("s_ss.dbf"));
         // The second read fetches the field descriptors. A failing read gives 23/1010 as for the
         // header, whereas descriptors that are readable but wrong give 32/1012.
         h.fs.fail_nth(FsOp::Read, 2, 1117);
       },
       "s_ss",
       {},
       row("DBFNTX", 23, 1010, "s_ss.dbf", "", 1117, kRD),
       false},
      {"E5 kind X",
       table(DbfBuilder().field("A", 'X', 4).record({"abcd"})),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kD),
       false},
      {"E5 kind B of length 4",
       table(DbfBuilder().field("A", 'B', 4).record({"abcd"})),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kD),
       false},
      {"E5 empty field name",
       table(DbfBuilder().field(" \t", 'C', 4).record({"abcd"})),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kD),
       false},
      {"E5 null flags without the system bit",
       table(DbfBuilder().version(0x30).field("_NullFlags", '0', 1).header_padding(263)),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kD),
       false},
      {"E5 record longer than 65535",
       table(DbfBuilder().field("A", 'C', 255, 255).field("B", 'C', 1)),
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.dbf", "", 0, kD),
       false},
      {"E6 memo field without memo kind",
       table(DbfBuilder().field("NOTE", 'M', 10).record({"         1"})),
       "s_ss",
       {},
       row("DBFNTX", 21, 1056, "s_ss", "", 0, 0),
       true},
      {"E7 memo file missing",
       table(settings_table().version(0x83)),
       "s_ss",
       {},
       row("DBFNTX", 21, 1002, "s_ss.dbt", "", 2, kRD),
       false},
      {"E7 memo file held elsewhere",
       [](TablesHarness& h, Holders& held) {
         // Version 0xF5 makes the open look for an .fpt file beside the table.
         settings_table().version(0xF5).write(h.file("s_ss.dbf"));
         write_file(h.file("s_ss.fpt"), std::string(512, '\0'));
         // Even a shared, read-only hold refuses the memo open with 32. The memo content has a
         // zero block size, which would be an error of its own, but the open is refused before
         // that is looked at.
         held.hold(h.file("s_ss.fpt"), FileAccess::ReadOnly, FileShare::Shared);
       },
       "s_ss",
       {},
       row("DBFNTX", 21, 1002, "s_ss.fpt", "", 32, kRD),
       false},
      {"E8 .fpt shorter than its header",
       [](TablesHarness& h, Holders&) {
         settings_table().version(0xF5).write(h.file("s_ss.dbf"));
         // The 100 bytes are all non-zero, so the block size field is not zero and the length
         // alone, under the 512 bytes of the header, causes the refusal.
         write_file(h.file("s_ss.fpt"), std::string(100, '\x01'));
       },
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.fpt", "", 0, 0),
       true},
      {"E8 .fpt block size 0",
       [](TablesHarness& h, Holders&) {
         settings_table().version(0xF5).write(h.file("s_ss.dbf"));
         // Here the header has its full 512 bytes, so the length check passes and the zero block
         // size is what remains to refuse.
         write_file(h.file("s_ss.fpt"), std::string(512, '\0'));
       },
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.fpt", "", 0, 0),
       true},
      {"E8 .smt block size 0",
       [](TablesHarness& h, Holders&) {
         settings_table().version(0xE5).write(h.file("s_ss.dbf"));
         // The same zero header under the other memo format: 0xE5 looks for .smt, which keeps its
         // block size in a different place and byte order.
         write_file(h.file("s_ss.smt"), std::string(512, '\0'));
       },
       "s_ss",
       {},
       row("DBFNTX", 32, 1012, "s_ss.smt", "", 0, 0),
       true},
      {"E9 alias starting with a digit", table(settings_table()), "s_ss", std::string("1AB"),
       row("DBCMD", 17, 1010, "", "1AB", 0, kD), false},
      {"E9 alias with a blank inside", table(settings_table()), "s_ss", std::string("A B"),
       row("DBCMD", 17, 1010, "", "A B", 0, kD), false},
      {"E9 derived alias not valid",
       table(settings_table(), "1ss.dbf"),
       "1ss",
       {},
       row("DBCMD", 17, 1010, "", "1SS", 0, kD),
       false},
      {"E10 reserved letter", table(settings_table()), "s_ss", std::string("k"),
       row("DBCMD", 18, 1011, "", "k", 0, kD), false},
      {"E10 reserved M", table(settings_table()), "s_ss", std::string("M "),
       row("DBCMD", 18, 1011, "", "M ", 0, kD), false},
      {"E10 alias held by another area",
       [](TablesHarness& h, Holders&) {
         settings_table().write(h.file("s_ss.dbf"));
         plain_control_table().write(h.file("s_ctr.dbf"));
         // The alias CTR is taken in area 2 and the case then returns to area 1, because an open
         // works on the current area. Opening over area 1 itself would close the table there and
         // free its alias. The row asks for ctr in lower case, so the clash must be found without
         // regard to case.
         h.tables.select_area(2);
         ASSERT_TRUE(h.tables.open(h.file("s_ctr"), std::string("CTR")));
         h.tables.select_area(1);
       },
       "s_ss", std::string("ctr"), row("DBCMD", 18, 1011, "", "ctr", 0, kD), false},
  };
}

// Cases are listed by their label.
void PrintTo(const OpenErrorCase& c, std::ostream* out) { *out << c.label; }

// The fixture holds no state: harness and holders are locals of the test body, so each row starts
// from a new directory and new counts.
class TablesRefusal : public testing::TestWithParam<OpenErrorCase> {};

// Runs one row from setup to release. Besides the record itself it checks that the refusal has no
// side effects: no level left on the control stack, no alias in the area, no write, unchanged
// bytes and no handle still open.
TEST_P(TablesRefusal, RaisesItsRowAndLeavesNothingOpen) {
  const OpenErrorCase& c = GetParam();
  // kReadOnlyMarkRow is a string_view, so this compares the text and not the pointers. Changing
  // the label in one place keeps row and skip together.
  if (c.label == kReadOnlyMarkRow && running_under_wine()) {
    GTEST_SKIP() << "wine, run by root, opens a file with the read-only mark for writing; "
                    "Windows itself refuses it";
  }
  TablesHarness h;
  Holders held;
  c.setup(h, held);
  const std::string before = read_file(h.file("s_ss.dbf"));
  std::vector<std::string> levels;
  // The levels are copied while the error is being raised, since they are popped before the open
  // returns and the stack is empty by the time the test can look.
  h.on_raise = [&](ErrorRecord&) {
    for (const auto& l : h.control.levels()) levels.push_back(l.name + "/" + l.module);
  };
  // Rows with no permitted answer end the run, which the harness shows as a RunQuit exception. The
  // other rows queue no answer either, yet there the open comes back with false.
  if (c.quits) {
    EXPECT_THROW(h.tables.open(h.file(c.name), c.alias), RunQuit);
  } else {
    EXPECT_FALSE(h.tables.open(h.file(c.name), c.alias));
  }
  ASSERT_EQ(h.raised.size(), 1u);
  expect_record(h.raised[0], c.want, h.dir.path());
  // The comparison also fixes the depth: one raise with exactly one level active, named DBUSEAREA
  // in module dbcmd.
  EXPECT_EQ(levels, std::vector<std::string>{"DBUSEAREA/dbcmd"});
  EXPECT_TRUE(h.control.levels().empty());
  EXPECT_EQ(h.tables.current_alias(), "");
  // A lookup with no table open reports NotFound and raises nothing.
  EXPECT_EQ(h.tables.field_value("SS_DPCNES").status, FieldLookup::Status::NotFound);
  EXPECT_EQ(h.fs.count(FsOp::Write), 0u);
  EXPECT_EQ(read_file(h.file("s_ss.dbf")), before);
  // The case's own holds have to go first. Otherwise the exclusive probe below would be refused by
  // them and report a leak that the table layer does not have.
  held.files.clear();
  for (const char* f : {"s_ss.dbf", "s_ss.dbt", "s_ss.fpt", "s_ss.smt"}) {
    // Skips names that this row did not create, and also the row in which s_ss.dbf is a directory.
    if (std::filesystem::is_regular_file(h.file(f))) {
      EXPECT_TRUE(free_to_open(h.file(f))) << f << " still held";
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so other characters
// become underscores: "E1 file missing" turns into E1_file_missing. Two labels that differ just in
// punctuation would collide, and the suite requires unique names.
INSTANTIATE_TEST_SUITE_P(TablesOpen, TablesRefusal, testing::ValuesIn(open_error_cases()),
                         [](const testing::TestParamInfo<OpenErrorCase>& row_info) {
                           std::string name;
                           for (const char ch : std::string_view(row_info.param.label)) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can have.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Follows one record through two failed attempts and a third that works. Retry reuses the record
// and raises its tries count instead of starting a new one.
TEST(TablesOpen, RetryKeepsOneRecordAndSucceedsOnceTheFileIsBack) {
  TablesHarness h;
  h.answers = {Reply::Retry, Reply::Retry};
  h.on_raise = [&](ErrorRecord& r) {
    // The handler runs before the answer is acted on, so a file written during the second raise is
    // there for the third attempt. The second record still carries code 2, because its failure
    // came before the write.
    if (r.tries == 2) settings_table().write(h.file("s_ss.dbf"));
  };
  EXPECT_TRUE(h.tables.open(h.file("s_ss")));
  ASSERT_EQ(h.raised.size(), 2u);
  EXPECT_EQ(h.raised[0].tries, 1u);
  EXPECT_EQ(h.raised[1].tries, 2u);
  EXPECT_EQ(h.raised[1].oscode, 2);
  // With no alias given, the file name s_ss becomes the alias in upper case.
  EXPECT_EQ(h.tables.current_alias(), "S_SS");
  EXPECT_EQ(std::get<std::string>(h.tables.field_value("ss_codigo").value), "0001");
}

TEST(TablesOpen, RetryOfEveryRetryableStepRunsThatStepAgain) {
  // Each step fails once through the fault layer, is answered retry and then
  // succeeds: the table opens, one record raised per step.
  struct Case {
    const char* label;
    FsOp op;
    // Counted from 1 among operations of this kind only. Read 1 is the header and read 2 the
    // descriptors; open 1 is the table and open 2 its memo file.
    std::uint64_t nth;
    int gencode;
    std::uint8_t version;
  };
  // clang-format off
  const Case cases[] = {
      {"E1", FsOp::Open, 1, 21, 0x03},   {"E2", FsOp::Read, 1, 23, 0x03},
      {"E4", FsOp::Read, 2, 23, 0x03},   {"E7", FsOp::Open, 2, 21, 0x83},
      {"length", FsOp::Length, 1, 23, 0x03},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TablesHarness h;
    settings_table().version(c.version).write(h.file("s_ss.dbf"));
    // Needed by the 0x83 case alone, the others do not look for it. An empty .dbt is enough to
    // open the table.
    write_file(h.file("s_ss.dbt"), "");
    h.fs.fail_nth(c.op, c.nth, 1117);
    h.answers = {Reply::Retry};
    // The fault hits one operation and is then used up, so a single retry answer is enough. Had
    // the step not been run again, the open could not return true.
    EXPECT_TRUE(h.tables.open(h.file("s_ss")));
    ASSERT_EQ(h.raised.size(), 1u);
    EXPECT_EQ(h.raised[0].gencode, c.gencode);
    EXPECT_EQ(h.raised[0].oscode, 1117);
    // For the length case this shows that the count is derived from the second, successful query
    // and not from the failed one.
    EXPECT_EQ(h.tables.record_count(), 2u);
  }
}

TEST(TablesOpen, QuitDuringTheOpenReleasesEverything) {
  TablesHarness h;
  // No .dbt is written, so the open fails at the memo file, when the table file has already been
  // opened. That gives the quit a handle to release, which the exclusive probe below checks.
  settings_table().version(0x83).write(h.file("s_ss.dbf"));
  h.answers = {Reply::Quit};
  EXPECT_THROW(h.tables.open(h.file("s_ss")), RunQuit);
  EXPECT_EQ(h.raised.size(), 1u);
  EXPECT_TRUE(free_to_open(h.file("s_ss.dbf")));
  EXPECT_EQ(h.tables.current_alias(), "");
  EXPECT_TRUE(h.control.levels().empty());
  // The run is ending: nothing is raised any more, operations just fail.
  EXPECT_FALSE(h.tables.open(h.file("nothing")));
  // No table is open here, which would normally raise an error with retry. After the quit the call
  // just returns false and the number of records stays at 1.
  EXPECT_FALSE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
  EXPECT_EQ(h.raised.size(), 1u);
}

TEST(TablesOpen, AcceptedVersionBytesAndTheirMemoFiles) {
  struct Case {
    std::uint8_t version;
    // Matters for the versions around 0x30: with 0x30 the value 0 needs no companion and the value
    // 2 needs an .fpt. For versions such as 0x83 or 0xF5 the version byte alone decides.
    std::uint8_t byte28;
    const char* memo;  // companion file the open needs, or ""
  };
  // clang-format off
  const Case cases[] = {
      {0x03, 0, ""},        {0x07, 0, ""},        {0x83, 0, "s_ss.dbt"}, {0x87, 0, "s_ss.dbt"},
      {0xF5, 0, "s_ss.fpt"}, {0xE5, 0, "s_ss.smt"}, {0x30, 0, ""},         {0x30, 2, "s_ss.fpt"},
      {0x31, 2, "s_ss.fpt"}, {0x32, 0, ""},        {0x06, 0, ""},         {0x86, 0, "s_ss.dbt"},
      {0xE6, 0, "s_ss.smt"}, {0xF6, 0, "s_ss.fpt"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The cast to int is what makes the trace print a number; a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << int(c.version));
    TablesHarness h;
    settings_table().version(c.version).header_byte(28, c.byte28).write(h.file("s_ss.dbf"));
    // One 512-byte header serves all three memo formats. The two block sizes lie in different
    // bytes, so setting both does no harm: bytes 4 and 5 read as 0 + 1 * 256 = 256, bytes 6 and 7
    // as 0 * 256 + 64 = 64.
    std::string memo_header(512, '\0');
    memo_header[5] = 1;   // .smt: 256, little-endian
    memo_header[7] = 64;  // .fpt: 64, big-endian
    if (*c.memo) write_file(h.file(c.memo), memo_header);
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    EXPECT_TRUE(h.raised.empty());
    EXPECT_EQ(std::get<std::string>(h.tables.field_value("SS_CODIGO").value), "0001");
    // Two opens for a table with a companion, one without. A surplus open would mean that a memo
    // file is being looked for where the version does not ask for it.
    EXPECT_EQ(h.fs.count(FsOp::Open), *c.memo ? 2u : 1u);
    // The memo file has to be released before it can be removed, and the next open then starts
    // from an empty area.
    h.tables.close_all();
    if (*c.memo) {
      // Without its memo file the same table cannot be opened.
      std::remove(h.file(c.memo).c_str());
      EXPECT_FALSE(h.tables.open(h.file("s_ss")));
      ASSERT_EQ(h.raised.size(), 1u);
      EXPECT_EQ(h.raised[0].subcode, 1002);
    }
  }
}

// The count is the whole number of records that fit between the end of the header and the end of
// the file. The header's own record count is ignored, and so is its record length, which is worked
// out from the fields instead.
TEST(TablesOpen, RecordCountComesFromTheFileLength) {
  struct Case {
    const char* label;
    DbfBuilder table;
    std::uint64_t count;
  };
  auto two = [] { return settings_table(); };  // 2 records and 0x1A
  // Used to append one byte less than a record, the longest tail that must still not count. With n
  // records and r bytes each, (n * r + r - 1) / r is still n, and a lone end-of-file byte is
  // dropped in the same way.
  const std::size_t rec = two().record_length();
  // clang-format off
  const Case cases[] = {
      {"header says 0", two().header_record_count(0), 2},
      {"header says more", two().header_record_count(1000), 2},
      {"no end-of-file byte", settings_table(10, false), 2},
      {"partial record after", settings_table(10, false).trailing(std::string(rec - 1, 'z')), 2},
      {"header record length wrong", two().header_record_length(3), 2},
      {"no records", DbfBuilder().field("SS_DPCNES", 'C', 10).trailing_eof(), 0},
      {"only a partial record", DbfBuilder().field("SS_DPCNES", 'C', 10).trailing("0123"), 0},
      {"shorter than its header",
       DbfBuilder().field("SS_DPCNES", 'C', 10).header_padding(40).header_length(32 + 64 + 20), 0},
      {"no fields", DbfBuilder().trailing(" ab"), 3},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TablesHarness h;
    c.table.write(h.file("t.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("t.dbf")));
    // Some rows traced: a 10-byte field plus the flag byte makes a record of 11, so the 4 bytes
    // "0123" give 4 / 11 = 0. A table without fields has records of the flag byte alone, so " ab"
    // is 3 records. A header length of 32 + 64 + 20 = 116 lies beyond the end of the file, and the
    // count must then be 0 and not wrap around.
    EXPECT_EQ(h.tables.record_count(), c.count);
  }
}

TEST(TablesOpen, SecondOpenInTheSameAreaClosesTheFirst) {
  TablesHarness h;
  plain_control_table().write(h.file("s_ctr.dbf"));
  settings_table().write(h.file("s_ss.dbf"));
  // Set beforehand so that the check after the open proves that a successful open clears the flag.
  h.tables.set_network_error(true);
  ASSERT_TRUE(h.tables.open(h.file("s_ctr"), std::string("CTR")));
  EXPECT_FALSE(h.tables.network_error());
  EXPECT_EQ(h.tables.current_alias(), "CTR");
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  EXPECT_EQ(h.tables.current_alias(), "S_SS");
  EXPECT_TRUE(free_to_open(h.file("s_ctr.dbf")));
  // The reverse probe: the table now open must refuse an exclusive open, which also shows that
  // free_to_open can return false.
  EXPECT_FALSE(free_to_open(h.file("s_ss.dbf")));
  // CTR names no open table any more.
  h.answers = {Reply::Retry, Reply::Quit};
  // The unknown alias is looked up again after the retry, which gives the second record with tries
  // 2; the quit then ends the run. The current area has to be 1 again although the call was left
  // by an exception.
  EXPECT_THROW(h.tables.aliased_field_value("CTR", "CTR_MVM"), RunQuit);
  ASSERT_EQ(h.raised.size(), 2u);
  expect_record(h.raised[0], row("BASE", 15, 1002, "", "CTR", 0, permission::kRetry), "");
  EXPECT_EQ(h.raised[1].tries, 2u);
  EXPECT_EQ(h.tables.current_area(), 1);
}

// Reads one record that holds a value of each kind next to its awkward variants: blank number,
// blank date, lower-case logical, duplicate name and a name with a leading blank.
TEST(TablesFields, ValuesByKind) {
  TablesHarness h;
  DbfBuilder b;
  // The names are matched without regard to case or outer blanks, so the later field "name"
  // collides with NAME, and " lower" is found as LOWER.
  b.field("NAME", 'C', 8).field("QTD", 'N', 7, 2).field("RATE", 'F', 6, 1).field("DAY", 'D', 8);
  b.field("OK", 'L', 1).field("NO", 'L', 1).field("name", 'C', 3).field("BLANKN", 'N', 4);
  b.field("BLANKD", 'D', 8).field(" lower", 'C', 2).field("NOTE", 'M', 10);
  // The values stand in the order in which the fields were added. The memo field holds the number
  // of a block, here 1, right-aligned in its 10 bytes.
  b.record({"ab  \x01\xff  ", "-123.45", "  0.5", "20260801", "y", "N", "dup", "    ", "        ",
            "lo", "         1"});
  b.version(0x83).write(h.file("t.dbf"));
  // Blocks are 512 bytes long, so block 1 starts right after the zero-filled block 0. The text
  // ends at the 0x1A bytes, and what follows them must not appear in the value.
  write_file(h.file("t.dbt"), std::string(512, '\0') + "memo text\x1A\x1Agarbage");
  ASSERT_TRUE(h.tables.open(h.file("t.dbf")));
  // Checks the status before handing out the value, so a field that is not found shows up under
  // its name.
  auto value = [&](const char* name) {
    FieldLookup r = h.tables.field_value(name);
    EXPECT_EQ(r.status, FieldLookup::Status::Found) << name;
    return r.value;
  };
  // Character fields come back at full width, with trailing blanks and with the bytes 0x01 and
  // 0xFF untouched.
  EXPECT_EQ(value("NAME"), Value(std::string("ab  \x01\xff  ", 8)));
  EXPECT_EQ(value("qtd"), Value(-123.45));
  EXPECT_EQ(value("RATE"), Value(0.5));
  EXPECT_EQ(value("DAY"), Value(Date{dbf::julian_day(2026, 8, 1)}));
  EXPECT_EQ(value("OK"), Value(true));
  EXPECT_EQ(value("NO"), Value(false));
  EXPECT_EQ(value("Name"), Value(std::string("ab  \x01\xff  ", 8)));  // first of duplicates
  EXPECT_EQ(value("BLANKN"), Value(0.0));
  EXPECT_EQ(value("BLANKD"), Value(Date{}));
  EXPECT_EQ(value("LOWER"), Value(std::string("lo")));
  EXPECT_EQ(value("NOTE"), Value(std::string("memo text")));
  EXPECT_EQ(h.tables.field_value("MISSING").status, FieldLookup::Status::NotFound);
  // One read of the record serves every field.
  EXPECT_EQ(h.fs.count(FsOp::Read), 4u);  // header, descriptors, record, memo text
  EXPECT_TRUE(h.raised.empty());
}

// With no record to stand on, reads give blanks of the field's width and zero for numbers. An
// assignment is accepted without error and dropped, so neither the commit nor the close has
// anything to write or flush.
TEST(TablesFields, EmptyTableGivesBlanksAndIsNeverWritten) {
  TablesHarness h;
  DbfBuilder()
      .field("SS_DPCNES", 'C', 10)
      .field("SS_N", 'N', 3)
      .trailing_eof()
      .write(h.file("s_ss.dbf"));
  const std::string before = read_file(h.file("s_ss.dbf"));
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  EXPECT_EQ(h.tables.field_value("SS_DPCNES").value, Value(std::string(10, ' ')));
  EXPECT_EQ(h.tables.field_value("SS_N").value, Value(0.0));
  EXPECT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
  h.tables.commit_all();
  h.tables.close_all();
  EXPECT_EQ(read_file(h.file("s_ss.dbf")), before);
  EXPECT_EQ(h.fs.count(FsOp::Write), 0u);
  EXPECT_EQ(h.fs.count(FsOp::Sync), 0u);
  EXPECT_TRUE(h.raised.empty());
}

TEST(TablesFields, RecordReadFailureIsE14AndTheAccessFails) {
  struct Case {
    const char* label;
    bool silent;  // a short count and no error: the file was cut after the open
    int oscode;
  };
  const Case cases[] = {{"file cut after the open", true, 0}, {"device error", false, 1117}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TablesHarness h;
    settings_table().write(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    // From the first read after the open (record 1's) on, every read moves
    // 5 bytes only.
    FaultPlan plan;
    // Restricts the fault to reads. Being persistent, it would also fail a further attempt, so the
    // access cannot succeed by reading again. The 5 bytes are too few for a record, which needs 1
    // + 4 + 10 for the flag, the code and the version field alone.
    plan.any_kind = false;
    plan.kind = FsOp::Read;
    plan.at = 1;
    plan.persistent = true;
    plan.os_code = 1117;
    plan.partial = 5;
    // Decides which case is played: when set, the read reports success with a short count and the
    // record carries oscode 0; otherwise the read itself fails with 1117.
    plan.silent_short = c.silent;
    h.fs.fail(plan);
    h.answers = {Reply::Quit};
    EXPECT_THROW(h.tables.field_value("SS_CODIGO"), RunQuit);
    ASSERT_EQ(h.raised.size(), 1u);
    // Permissions are 0, so this error offers neither retry nor default.
    expect_record(h.raised[0], row("DBFNTX", 23, 1010, "s_ss.dbf", "", c.oscode, 0), h.dir.path());
    EXPECT_FALSE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));  // ending: no raise
    EXPECT_EQ(h.raised.size(), 1u);
    EXPECT_EQ(h.fs.count(FsOp::Write), 0u);
  }
}

// After open, assign and commit, the file differs from its copy only inside
// the field's bytes of record 1, which hold the text cut or padded.
TEST(TablesAssign, OnlyTheFieldBytesOfRecordOneChange) {
  struct Case {
    std::uint8_t width;
    const char* stored;
  };
  // The value has five characters. Width 3 cuts it to "06.", width 5 takes it exactly, and widths
  // 8 and 10 add three and five blanks.
  const Case cases[] = {{3, "06."}, {5, "06.03"}, {8, "06.03   "}, {10, "06.03     "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.width));
    TablesHarness h;
    const DbfBuilder table = settings_table(c.width);
    table.write(h.file("s_ss.dbf"));
    plain_control_table().write(h.file("s_ctr.dbf"));
    const std::string before = read_file(h.file("s_ss.dbf"));
    const std::string ctr_before = read_file(h.file("s_ctr.dbf"));

    ASSERT_TRUE(h.tables.open(h.file("s_ctr"), std::string("CTR")));
    EXPECT_EQ(h.tables.aliased_field_value("CTR", "CTR_MVM"), Value(std::string("202608")));
    EXPECT_EQ(h.tables.field_value("CTR_CRD").value, Value(std::string("F")));
    // Still area 1, so this open closes the control table first, as a program would that reads one
    // table and then changes the other.
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    // Read back before the commit: the value comes from the changed record in memory, already cut
    // or padded to the width.
    EXPECT_EQ(h.tables.field_value("SS_DPCNES").value, Value(std::string(c.stored)));
    // Clears what the opens and reads have counted, so that the numbers below belong to the commit
    // alone.
    h.fs.reset_counts();
    h.tables.commit_all();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);
    EXPECT_EQ(h.fs.count(FsOp::Sync), 1u);
    h.tables.close_all();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);  // nothing left for the close

    const std::string after = read_file(h.file("s_ss.dbf"));
    // The field starts after the header, the flag byte of the record and the four bytes of the
    // code.
    const std::size_t field_start = table.header_size() + 1 + 4;
    ASSERT_EQ(after.size(), before.size());
    // The length is compared first, so the offsets refer to the same places in both copies. A
    // change to the header, the flag, the neighbouring fields or record 2 would fall outside the
    // range and fail.
    for (std::size_t at : diff_offsets(before, after)) {
      EXPECT_GE(at, field_start);
      EXPECT_LT(at, field_start + c.width);
    }
    EXPECT_EQ(after.substr(field_start, c.width), c.stored);
    EXPECT_EQ(read_file(h.file("s_ctr.dbf")), ctr_before);
    EXPECT_TRUE(h.raised.empty());
  }
}

TEST(TablesAssign, DeletedAndPasswordFlagsStayAsStored) {
  struct Case {
    std::uint8_t version;
    char flag;
  };
  const Case cases[] = {{0x03, '*'}, {0x06, 'D'}, {0x06, 'E'}, {0x03, 'Q'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    TablesHarness h;
    DbfBuilder b = settings_table().version(c.version);
    // The first byte after the header is the flag byte of record 1. Each case replaces it, and
    // since a commit writes the record back, the flag must be carried along instead of being reset
    // to a blank.
    b.poke(b.header_size(), std::string(1, c.flag));
    b.write(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    EXPECT_EQ(h.tables.field_value("SS_CODIGO").value, Value(std::string("0001")));
    ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    h.tables.commit_all();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);
    // Closed before the file is read (a Windows system shares no file the
    // table layer holds); the close has nothing left to write.
    h.tables.close_all();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);
    const std::string after = read_file(h.file("s_ss.dbf"));
    ASSERT_EQ(after.size(), b.bytes().size());
    EXPECT_EQ(after[b.header_size()], c.flag);
    // Offset 5 is the flag byte plus the code of 4, and the field has its default width of 10.
    EXPECT_EQ(after.substr(b.header_size() + 5, 10), "06.03     ");
  }
}

TEST(TablesAssign, TextIntoAFieldThatTakesNoTextIsE16) {
  struct Case {
    char kind;
    std::uint8_t length;
  };
  const Case cases[] = {{'N', 10}, {'D', 8}, {'L', 1}, {'I', 4}, {'M', 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TablesHarness h;
    DbfBuilder b;
    // A memo field needs a version with a memo file, otherwise the open would already be refused.
    // The other kinds use the plain version.
    b.version(c.kind == 'M' ? 0x83 : 0x03)
        .field("SS_DPCNES", static_cast<std::uint8_t>(c.kind), c.length);
    b.record({std::string(c.length, '1')}).trailing_eof().write(h.file("s_ss.dbf"));
    write_file(h.file("s_ss.dbt"), "");
    const std::string before = read_file(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    // The error permits the default answer, and with it the assignment reports true although the
    // field keeps its old content. The record still counts as changed, which explains the one
    // write after the commit.
    EXPECT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    ASSERT_EQ(h.raised.size(), 1u);
    expect_record(h.raised[0], row("DBFNTX", 33, 1020, "", "SS_DPCNES", 0, kD), "");
    h.tables.commit_all();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);  // written back unchanged
    h.tables.close_all();  // before the read: a Windows system shares no held file
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);
    EXPECT_EQ(read_file(h.file("s_ss.dbf")), before);
    EXPECT_EQ(read_file(h.file("s_ss.dbt")), "");
  }
}

TEST(TablesAssign, NoTableOrNoFieldIsE13WithRetry) {
  TablesHarness h;
  settings_table().write(h.file("s_ss.dbf"));
  h.answers = {Reply::Quit};
  // The file exists but was not opened, so there is no table to find the field in. The error is
  // the one an unknown field gives, with the field name as the operation.
  EXPECT_THROW(h.tables.assign_field("SS_DPCNES", std::string("06.03")), RunQuit);
  ASSERT_EQ(h.raised.size(), 1u);
  expect_record(h.raised[0], row("BASE", 14, 1003, "", "SS_DPCNES", 0, permission::kRetry), "");

  // A second harness is needed because the first run has ended and would raise nothing more.
  TablesHarness g;
  settings_table().write(g.file("s_ss.dbf"));
  ASSERT_TRUE(g.tables.open(g.file("s_ss")));
  g.answers = {Reply::Retry, Reply::Quit};
  // The retry looks the field up again, fails again and raises the same record with tries 2. The
  // quit is what ends the loop.
  EXPECT_THROW(g.tables.assign_field("SS_NONE", std::string("x")), RunQuit);
  ASSERT_EQ(g.raised.size(), 2u);
  EXPECT_EQ(g.raised[1].operation, "SS_NONE");
  EXPECT_EQ(g.raised[1].tries, 2u);
}

TEST(TablesAssign, ReadOnlyAndSharedTablesRefuseAssignments) {
  struct Case {
    bool read_only;
    FileShare share;
    int gencode;
    int subcode;
  };
  // The two rows differ in one property each: a read-only table held exclusively gives 39/1025, a
  // writable table opened shared gives 38/1022.
  const Case cases[] = {{true, FileShare::Exclusive, 39, 1025},
                        {false, FileShare::Shared, 38, 1022}};
  for (const auto& c : cases) {
    TablesHarness h;
    settings_table().write(h.file("s_ss.dbf"));
    const std::string before = read_file(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss"), std::nullopt, c.share, c.read_only));
    h.answers = {Reply::Quit};
    // The value is refused before it reaches the record, so the close afterwards has nothing
    // pending and the file keeps its bytes.
    EXPECT_THROW(h.tables.assign_field("SS_DPCNES", std::string("06.03")), RunQuit);
    ASSERT_EQ(h.raised.size(), 1u);
    expect_record(h.raised[0], row("DBFNTX", c.gencode, c.subcode, "", "", 0, 0), "");
    h.tables.close_all();
    EXPECT_EQ(read_file(h.file("s_ss.dbf")), before);
  }
}

TEST(TablesCommit, FailedWriteIsE15AndTheRecordStaysChanged) {
  struct Case {
    const char* label;
    FsOp op;
    // Number of bytes that still reach the file before the write fails. With 3, the record on disk
    // is left half old and half new.
    std::size_t partial;
  };
  const Case cases[] = {{"write refused", FsOp::Write, 0},
                        {"torn write", FsOp::Write, 3},
                        {"flush fails", FsOp::Sync, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TablesHarness h;
    settings_table().write(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    FaultPlan plan;
    plan.any_kind = false;
    plan.kind = c.op;
    // The plan is not persistent, so it hits the first write or flush after this point. The
    // assignment comes before it and needs no write of its own.
    plan.at = 1;
    plan.os_code = 112;
    plan.partial = c.partial;
    h.fs.fail(plan);
    h.answers = {Reply::Quit};
    std::vector<std::string> levels;
    h.on_raise = [&](ErrorRecord&) {
      for (const auto& l : h.control.levels()) levels.push_back(l.name);
    };
    EXPECT_THROW(h.tables.commit_all(), RunQuit);
    ASSERT_EQ(h.raised.size(), 1u);
    expect_record(h.raised[0], row("DBFNTX", 24, 1011, "s_ss.dbf", "", 112, 0), h.dir.path());
    EXPECT_EQ(levels, std::vector<std::string>{"DBCOMMITALL"});
    // The end steps close every table: what is pending is written then.
    h.fs.clear();
    // The counts start again here so that they show the close alone, without the failed attempt.
    h.fs.reset_counts();
    h.tables.close_all();
    // A failed write leaves the record pending, so the close writes it once more, whole, which
    // also mends the torn one. When just the flush failed, the bytes were already written: no
    // second write is due, but the flush is repeated.
    EXPECT_EQ(h.fs.count(FsOp::Write), c.op == FsOp::Write ? 1u : 0u);
    EXPECT_EQ(h.fs.count(FsOp::Sync), 1u);
    EXPECT_EQ(read_file(h.file("s_ss.dbf")).substr(settings_table().header_size() + 5, 10),
              "06.03     ");
    EXPECT_EQ(h.tables.current_alias(), "");
  }
}

// Whether the file holds a text is answered for the file: not before the
// record is read, not while a change waits to be written, and not after a
// write that failed.
TEST(TablesCommit, FileHoldsAnswersForWhatTheFileHolds) {
  TablesHarness h;
  settings_table().write(h.file("s_ss.dbf"));
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  // Opening reads the header and the descriptors but no record, so the answer is false even though
  // the file does hold these bytes.
  EXPECT_FALSE(h.tables.file_holds("SS_DPCNES", std::string(10, 'x')));  // not read yet
  ASSERT_TRUE(h.tables.field_value("SS_CODIGO").status == FieldLookup::Status::Found);
  EXPECT_TRUE(h.tables.file_holds("SS_DPCNES", std::string(10, 'x')));
  EXPECT_TRUE(h.tables.file_holds("ss_dpcnes", std::string(12, 'x')));  // cut to the width
  EXPECT_FALSE(h.tables.file_holds("SS_DPCNES", "xxxxx"));  // padded with blanks: not these bytes
  // An unknown field gives false and raises nothing, even for an empty text.
  EXPECT_FALSE(h.tables.file_holds("SS_OUTRO", ""));

  ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
  EXPECT_FALSE(h.tables.file_holds("SS_DPCNES", "06.03"));  // changed, not written
  h.fs.fail_nth(FsOp::Write, 1, 112);
  h.answers = {Reply::Quit};
  EXPECT_THROW(h.tables.commit_all(), RunQuit);
  // After a failed write neither text is vouched for, the new one or the old one, because the
  // write may have stopped partway.
  EXPECT_FALSE(h.tables.file_holds("SS_DPCNES", "06.03"));
  EXPECT_FALSE(h.tables.file_holds("SS_DPCNES", std::string(10, 'x')));

  // The same steps with a write that succeeds, in a new harness because the first run has ended:
  // now the new text is confirmed and a different one is not.
  TablesHarness ok;
  settings_table().write(ok.file("s_ss.dbf"));
  ASSERT_TRUE(ok.tables.open(ok.file("s_ss")));
  ASSERT_TRUE(ok.tables.assign_field("SS_DPCNES", std::string("06.03")));
  ok.tables.commit_all();
  EXPECT_TRUE(ok.tables.file_holds("SS_DPCNES", "06.03"));
  EXPECT_FALSE(ok.tables.file_holds("SS_DPCNES", "06.04"));

  // With no record the assignment is dropped, so the file holds nothing to match. Not even blanks
  // count, although reading the field would give blanks.
  TablesHarness empty;
  DbfBuilder().field("SS_DPCNES", 'C', 5).write(empty.file("s_ss.dbf"));
  ASSERT_TRUE(empty.tables.open(empty.file("s_ss")));
  ASSERT_TRUE(empty.tables.assign_field("SS_DPCNES", std::string("06.03")));
  empty.tables.commit_all();
  EXPECT_FALSE(empty.tables.file_holds("SS_DPCNES", "06.03"));
  EXPECT_FALSE(empty.tables.file_holds("SS_DPCNES", "     "));  // no record at all
}

TEST(TablesCommit, CloseThatCannotWriteKeepsTheOldTableOpen) {
  TablesHarness h;
  settings_table().write(h.file("s_ss.dbf"));
  plain_control_table().write(h.file("s_ctr.dbf"));
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
  // The last argument makes the fault persistent, so the close at the end meets it as well and not
  // just the first attempt.
  h.fs.fail_nth(FsOp::Write, 1, 28, true);
  h.answers = {Reply::Quit};
  // Opening in an occupied area closes the old table first, and that close has to write the
  // pending record. As this fails, the new open does not go through: the old alias stays and
  // s_ctr.dbf is not held.
  EXPECT_THROW(h.tables.open(h.file("s_ctr"), std::string("CTR")), RunQuit);
  ASSERT_EQ(h.raised.size(), 1u);
  EXPECT_EQ(h.raised[0].gencode, 24);
  EXPECT_EQ(h.tables.current_alias(), "S_SS");
  EXPECT_TRUE(free_to_open(h.file("s_ctr.dbf")));
  // Run ending and the write still failing: the close gives up quietly and
  // the handles go without writing.
  h.tables.close_all();
  EXPECT_EQ(h.tables.current_alias(), "S_SS");
  EXPECT_EQ(h.raised.size(), 1u);
}

TEST(TablesAreas, AliasesAndAreas) {
  TablesHarness h;
  settings_table().write(h.file("s_ss.dbf"));
  plain_control_table().write(h.file("s_ctr.dbf"));
  // The alias is stored in upper case and without its trailing blanks.
  ASSERT_TRUE(h.tables.open(h.file("s_ctr"), std::string("ctr  ")));
  EXPECT_EQ(h.tables.current_alias(), "CTR");
  h.tables.select_area(3);
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  EXPECT_EQ(h.tables.current_area(), 3);
  // Through the alias, the letter of the area, and back to area 3 each time.
  EXPECT_EQ(h.tables.aliased_field_value("Ctr", "CTR_MVM"), Value(std::string("202608")));
  // A single letter stands for an area by its place in the alphabet: a is area 1 and C is area 3.
  // This fits with those letters being refused as aliases when a table is opened.
  EXPECT_EQ(h.tables.aliased_field_value("a", "CTR_MVM"), Value(std::string("202608")));
  EXPECT_EQ(h.tables.aliased_field_value("C", "SS_CODIGO"), Value(std::string("0001")));
  EXPECT_EQ(h.tables.current_area(), 3);
  // Areas 1 and 3 hold tables at this point, so the first free one is 2.
  h.tables.select_area(0);  // the first free area
  EXPECT_EQ(h.tables.current_area(), 2);
  // A letter naming an empty area: the field is not there (E13).
  h.answers = {Reply::Quit};
  // B is area 2, which is empty. The letter is accepted as a valid area, so the error names the
  // field and not the alias, and the selection is restored although an exception leaves the call.
  EXPECT_THROW(h.tables.aliased_field_value("B", "CTR_MVM"), RunQuit);
  ASSERT_EQ(h.raised.size(), 1u);
  expect_record(h.raised[0], row("BASE", 14, 1003, "", "CTR_MVM", 0, permission::kRetry), "");
  EXPECT_EQ(h.tables.current_area(), 2);
}

TEST(TablesAreas, CloseAllClosesEveryTableAndSelectsAreaOne) {
  TablesHarness h;
  settings_table().write(h.file("s_ss.dbf"));
  plain_control_table().write(h.file("s_ctr.dbf"));
  h.tables.close_all();  // nothing open: nothing happens
  // The total covers operations of all kinds, so the call may not even touch the file system.
  EXPECT_EQ(h.fs.total(), 0u);
  ASSERT_TRUE(h.tables.open(h.file("s_ctr"), std::string("CTR")));
  // Area 5 leaves a gap after area 1, so closing has to go through all the areas and cannot stop
  // at the first empty one.
  h.tables.select_area(5);
  ASSERT_TRUE(h.tables.open(h.file("s_ss")));
  h.tables.close_all();
  EXPECT_EQ(h.tables.current_area(), 1);
  EXPECT_EQ(h.tables.current_alias(), "");
  EXPECT_TRUE(free_to_open(h.file("s_ctr.dbf")));
  EXPECT_TRUE(free_to_open(h.file("s_ss.dbf")));
  // Neither table was changed, so closing them must not write or flush anything.
  EXPECT_EQ(h.fs.count(FsOp::Write), 0u);
  EXPECT_EQ(h.fs.count(FsOp::Sync), 0u);
}

TEST(TablesPresence, PresenceTestNeverOpensOrRaises) {
  TablesHarness h;
  // The content does not matter for this test, which looks at names and never at what is inside
  // the file.
  settings_table().write(h.file("s_ctr.dbf"));
  std::filesystem::create_directory(h.file("dir.dbf"));
  struct Case {
    std::string name;
    bool present;
  };
  // A name counts as present when a regular file matches it. The pattern d* matches the directory
  // dir.dbf alone and gives false, while *.dbf is satisfied by s_ctr.dbf beside it.
  const Case cases[] = {{h.file("s_ctr.dbf"), true},      {h.file("s_ctr.*"), true},
                        {h.file("s_?tr.dbf"), true},      {h.file("dir.dbf"), false},
                        {h.file("*.dbf"), true},          {h.file("d*"), false},
                        {h.file("none/s_ctr.dbf"), false}};
  for (const auto& c : cases) EXPECT_EQ(h.tables.present(c.name), c.present) << c.name;
  EXPECT_EQ(h.fs.count(FsOp::Open), 0u);
  EXPECT_TRUE(h.raised.empty());
}

}  // namespace
}  // namespace kov::test

namespace kov::test {
namespace {

// Places one table in the default directory and the other in the search path, then checks that the
// presence test and the open find both by their bare names.
TEST(TablesPresence, DefaultDirectoryAndSearchPath) {
  TablesHarness h;
  std::filesystem::create_directory(h.file("a"));
  std::filesystem::create_directory(h.file("b"));
  settings_table().write(h.file("b/s_ss.dbf"));
  plain_control_table().write(h.file("a/s_ctr.dbf"));
  h.settings.tables.default_directory = h.file("a");
  // The first entry does not exist and has to be passed over without an error. The second ends in
  // a slash, which must not spoil the joined path.
  h.settings.tables.search_path = {h.file("nowhere"), h.file("b") + "/"};
  EXPECT_TRUE(h.tables.present("s_ctr.dbf"));
  EXPECT_TRUE(h.tables.present("s_ss.dbf"));
  EXPECT_FALSE(h.tables.present("b/s_ss.dbf"));  // a directory part: tested as given only
  ASSERT_TRUE(h.tables.open("s_ss"));
  EXPECT_EQ(h.tables.field_value("SS_CODIGO").value, Value(std::string("0001")));
  h.tables.select_area(2);
  ASSERT_TRUE(h.tables.open("s_ctr", std::string("CTR")));
  EXPECT_EQ(h.tables.field_value("CTR_MVM").value, Value(std::string("202608")));
  h.tables.select_area(3);
  // Not found in the default directory or along the path. The record then names the file as asked
  // for, with .dbf added, and none of the directories tried.
  EXPECT_FALSE(h.tables.open("missing"));
  ASSERT_EQ(h.raised.size(), 1u);
  EXPECT_EQ(h.raised[0].filename, "missing.dbf");
  EXPECT_EQ(h.raised[0].oscode, 2);
}

}  // namespace
}  // namespace kov::test
