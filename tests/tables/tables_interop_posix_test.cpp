// Cross-checks against independent DBF implementations in Python: tables
// written by python3-dbf (dBASE III, FoxPro and Visual FoxPro) are read and
// changed here, and what this layer writes is read back by python3-dbf and
// python3-dbfread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "tables/table_format.h"
#include "tables/tables.h"
#include "tables/tables_harness.h"

namespace kov::test {
namespace {

// The bare fallback name is looked up in PATH by the shell that popen starts.
std::string python() {
  // The distribution's interpreter has the distribution's modules.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Within single quotes the shell takes everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a Python script with arguments; its standard output, and whether it
// ended with exit code 0.
bool run_python(const TempDir& dir, const std::string& script, const std::vector<std::string>& args,
                std::string& out) {
  // The script has a fixed name, so a second run in the same directory overwrites the first one's
  // script.
  const std::string file = dir.file("script.py");
  write_file(file, script);
  // Warnings are turned off because standard error is merged into the output below, which the
  // tests compare exactly.
  std::string cmd = python() + " -W ignore " + quote(file);
  for (const auto& a : args) cmd += " " + quote(a);
  // Brings a Python traceback into the output, where the assertions print it.
  cmd += " 2>&1";
  out.clear();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char buf[4096];
  // The output is read to its end before pclose, since a script still printing into a closed pipe
  // would fail.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  // The exit code has meaning only if the process ended normally, so a script killed by a signal
  // counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Tries the import in the same interpreter the tests use; a missing module raises, which gives a
// nonzero exit code.
bool have_module(const char* module) {
  TempDir dir;
  std::string out;
  return run_python(dir, std::string("import ") + module + "\n", {}, out);
}

// The second argument picks the dBASE dialect. The first record is the one the test later changes;
// the second must come through untouched.
constexpr const char* kWriteWithDbf = R"(
import sys, datetime, dbf
path, kind = sys.argv[1], sys.argv[2]
layout = 'SS_CODIGO C(4); SS_DPCNES C(10); SS_QTD N(7,2); SS_DATA D; SS_OK L; SS_NOTA M'
t = dbf.Table(path, layout, dbf_type=kind)
t.open(dbf.READ_WRITE)
t.append(('0001', '05.02', -12.5, datetime.date(2026, 8, 1), True, 'first memo'))
t.append(('0002', 'xx', 3, datetime.date(1999, 12, 31), False, 'second'))
t.close()
)";

// Each line starts with the name of the library that read it. Strict decoding makes an undecodable
// byte end the script with an error, which fails the run.
constexpr const char* kReadWithBoth = R"(
import sys, dbf
from dbfread import DBF
path = sys.argv[1]
t = dbf.Table(path)
t.open(dbf.READ_ONLY)
for r in t:
    print('dbf|%s|%s|%s|%s|%s|%s' % (r.ss_codigo, r.ss_dpcnes, r.ss_qtd, r.ss_data, r.ss_ok, r.ss_nota.strip()))
t.close()
for r in DBF(path, char_decode_errors='strict'):
    print('dbfread|%s|%s|%s|%s|%s|%s' % (r['SS_CODIGO'], r['SS_DPCNES'], r['SS_QTD'], r['SS_DATA'], r['SS_OK'], r['SS_NOTA']))
)";

TEST(TablesInterop, TablesWrittenByPythonDbfAreReadAndChangedHere) {
  if (!have_module("dbf") || !have_module("dbfread")) {
    GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
  }
  const struct {
    const char* kind;
    std::uint8_t version;
    const char* memo;
  } cases[] = {{"db3", 0x83, ".dbt"}, {"fp", 0xF5, ".fpt"}, {"vfp", 0x30, ".fpt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TablesHarness h;
    const std::string path = h.file("s_ss.dbf");
    std::string out;
    ASSERT_TRUE(run_python(h.dir, kWriteWithDbf, {path, c.kind}, out)) << out;
    std::string bytes = read_file(path);
    // Guards the direct access to bytes 0 and 28 of the header.
    ASSERT_GT(bytes.size(), 32u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), c.version);
    if (c.version == 0x30) {
      // Visual FoxPro itself marks a table with a memo file in byte 28;
      // python3-dbf leaves it 0, which makes the table unusable here (it
      // needs a memo file its header does not announce).
      EXPECT_THROW(h.tables.open(path), RunQuit);  // the row allows no answer
      ASSERT_EQ(h.raised.size(), 1u);
      EXPECT_EQ(h.raised[0].subcode, 1056);
      // The expected failure is removed so that the check for no raised errors after the change
      // covers only the real run.
      h.raised.clear();
      // The harness answered the raise by requesting a quit. That state must be reset in the same
      // object, which the tables were built with, before they are used again.
      h.control = RunControl{};
      bytes[28] = static_cast<char>(bytes[28] | 0x02);
      write_file(path, bytes);
    }

    ASSERT_TRUE(h.tables.open(path));
    EXPECT_EQ(h.tables.record_count(), 2u);
    auto value = [&](const char* f) { return h.tables.field_value(f).value; };
    EXPECT_EQ(value("SS_CODIGO"), Value(std::string("0001")));
    EXPECT_EQ(value("SS_DPCNES"), Value(std::string("05.02     ")));
    EXPECT_EQ(value("SS_QTD"), Value(-12.5));
    EXPECT_EQ(value("SS_DATA"), Value(Date{dbf::julian_day(2026, 8, 1)}));
    EXPECT_EQ(value("SS_OK"), Value(true));
    EXPECT_EQ(value("SS_NOTA"), Value(std::string("first memo")));

    // Both files are captured just before the assignment, so a later difference comes from the
    // change or from closing.
    const std::string before = read_file(path);
    const std::string memo_before = read_file(h.file(std::string("s_ss") + c.memo));
    ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    h.tables.commit_all();
    h.tables.close_all();
    EXPECT_TRUE(h.raised.empty());
    const std::string after = read_file(path);
    const auto diff = diff_offsets(before, after);
    // Must hold before front() and back() are used, which are undefined on an empty list.
    ASSERT_FALSE(diff.empty());
    // Going from 05.02 to 06.03 changes the second and fifth characters, a span of 3. A write to
    // the header or another record would stretch the span beyond 9.
    EXPECT_LE(diff.back() - diff.front(), 9u);  // inside one 10-byte field
    EXPECT_EQ(read_file(h.file(std::string("s_ss") + c.memo)), memo_before);

    ASSERT_TRUE(run_python(h.dir, kReadWithBoth, {path}, out)) << out;
    // The dbf lines keep the blanks that pad the field to 10 characters, while the dbfread lines
    // show the text without them.
    EXPECT_EQ(out,
              "dbf|0001|06.03     |-12.5|2026-08-01|True|first memo\n"
              "dbf|0002|xx        |3.0|1999-12-31|False|second\n"
              "dbfread|0001|06.03|-12.5|2026-08-01|True|first memo\n"
              "dbfread|0002|xx|3.0|1999-12-31|False|second\n");
  }
}

// Iterating the table gives only live records; deleted ones are listed separately. Printing with
// repr shows the type of each value, so a number read as text would appear in quotes.
constexpr const char* kReadRawWithDbfread = R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], char_decode_errors='strict')
print('count', len(t), 'deleted', len(t.deleted))
for r in t:
    print('|'.join(repr(v) for v in r.values()))
for r in t.deleted:
    print('deleted', '|'.join(repr(v) for v in r.values()))
)";

TEST(TablesInterop, WhatIsWrittenHereIsReadBackByDbfread) {
  if (!have_module("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  // Width 3 cuts the assigned text to "06." and width 5 holds it exactly. The deleted case shows
  // that opening stays on record 1 despite its mark, and that the assignment keeps the mark.
  const struct {
    std::uint8_t width;
    bool first_deleted;
    const char* first_line;
    // clang-format off
  } cases[] = {
      {10, false, "'0001'|'06.03'|1.5|datetime.date(2026, 8, 1)|True"},
      {3, false, "'0001'|'06.'|1.5|datetime.date(2026, 8, 1)|True"},
      {5, true, "deleted '0001'|'06.03'|1.5|datetime.date(2026, 8, 1)|True"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.width));
    TablesHarness h;
    DbfBuilder b;
    b.field("SS_CODIGO", 'C', 4).field("SS_DPCNES", 'C', c.width).field("SS_QTD", 'N', 5, 2);
    b.field("SS_DATA", 'D', 8).field("SS_OK", 'L', 1);
    // The target field starts blank, so the expected text can only come from the assignment.
    b.record({"0001", "", " 1.50", "20260801", "T"}, c.first_deleted);
    b.record({"0002", "zz", "22.00", "19991231", "F"});
    b.trailing_eof().write(h.file("s_ss.dbf"));
    ASSERT_TRUE(h.tables.open(h.file("s_ss")));
    ASSERT_TRUE(h.tables.assign_field("SS_DPCNES", std::string("06.03")));
    h.tables.commit_all();
    h.tables.close_all();
    std::string out;
    ASSERT_TRUE(run_python(h.dir, kReadRawWithDbfread, {h.file("s_ss.dbf")}, out)) << out;
    const std::string second = "'0002'|'zz'|22.0|datetime.date(1999, 12, 31)|False";
    // Deleted records are printed after the live ones, so marking the first record swaps the two
    // lines as well as changing the counts.
    const std::string expected =
        c.first_deleted ? "count 1 deleted 1\n" + second + "\n" + c.first_line + "\n"
                        : std::string("count 2 deleted 0\n") + c.first_line + "\n" + second + "\n";
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace kov::test
