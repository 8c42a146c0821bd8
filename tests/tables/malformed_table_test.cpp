// Hostile tables met by a whole run: header lengths that are too small, too
// large or not on a descriptor boundary, record lengths at and past their
// limit, names of nothing, files shorter than their headers, memo references
// and memo blocks that point past their files. Each ends in its error box,
// its notice or the documented outcome; none may crash or read outside the
// file (the sanitizer build runs these too), and no table is changed except
// SS_DPCNES of record 1 where the run succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

const std::string kOpenTrace = "\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(";

// The usual settings table with its header changed.
DbfBuilder settings() { return SettingsTable{}.build().trailing_eof(); }
constexpr std::size_t kSettingsHeader = 32 + 3 * 32 + 1;
constexpr std::size_t kField = kSettingsHeader + 1 + 3;  // SS_DPCNES of record 1

// A control table whose period is a memo field, with its memo file.
struct MemoControl {
  std::uint8_t version;
  std::string reference;  // the memo field's bytes (a block number in digits)
  std::string memo_name;
  std::string memo_bytes;

  void put(ScriptedRun& r) const {
    DbfBuilder b;
    b.version(version).field("CTR_MVM", 'M', 10);
    for (const char* name : {"CTR_CAD", "CTR_FPO", "CTR_BDP", "CTR_PRD", "CTR_CRD"}) {
      b.field(name, 'C', 1);
    }
    b.record({reference, "0", "F", "F", "F", "F"}).trailing_eof();
    r.put("s_ctr.dbf", b);
    r.put_bytes(memo_name, memo_bytes);
  }
};

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// An .fpt file with 64-byte blocks whose first block after the header holds
// a text block that claims `claimed` bytes and has `text`.
std::string fpt_with(std::uint32_t claimed, const std::string& text) {
  std::string head(512, '\0');
  head[6] = 0;
  head[7] = 64;
  return head + be32(1) + be32(claimed) + text;
}

struct Case {
  const char* name;
  std::function<void(ScriptedRun&)> put;
  int exit_code;
  std::vector<std::string> box;  // the first box: its lines and buttons; empty: none
  std::string stderr_bytes;
  std::string row14;  // after the run
  // Where "06.03" lands in s_ss.dbf (nothing else may change); none: unchanged.
  std::optional<std::size_t> written_at;
};

const std::string kSuccess = " Finalizado com SUCESSO";

std::vector<Case> cases() {
  auto ss = [](DbfBuilder b) { return [b](ScriptedRun& r) { r.put("s_ss.dbf", b); }; };
  auto ctr = [](DbfBuilder b) { return [b](ScriptedRun& r) { r.put("s_ctr.dbf", b); }; };
  auto corrupt = [](const char* file, bool retry) {
    return std::vector<std::string>{std::string("Error DBFNTX/1012  Corruption detected: ") + file,
                                    retry ? "Quit    Retry    Default" : "Quit    Default"};
  };
  auto corrupt_out = [](const char* file, const char* line) {
    return std::string("\r\nError DBFNTX/1012  Corruption detected: ") + file + kOpenTrace + line +
           ")  ";
  };
  return {
      // Header lengths. Below 32 the descriptor count would wrap; the open
      // refuses it at once.
      {"header length 0", ss(settings().header_length(0)), 1, corrupt("s_ss.dbf", true),
       corrupt_out("s_ss.dbf", "49"), "", std::nullopt},
      {"header length 1 in the control table", ctr(ControlTable{}.build().header_length(1)), 1,
       corrupt("s_ctr.dbf", true), corrupt_out("s_ctr.dbf", "30"), "", std::nullopt},
      {"header length 65535, past the end", ss(settings().header_length(0xFFFF)), 1,
       corrupt("s_ss.dbf", true), corrupt_out("s_ss.dbf", "49"), "", std::nullopt},
      {"header length 65535 in the control table",
       ctr(ControlTable{}.build().header_length(0xFFFF)), 1, corrupt("s_ctr.dbf", true),
       corrupt_out("s_ctr.dbf", "30"), "", std::nullopt},
      // 32: no descriptors at all, a table without fields.
      {"header length 32",
       ss(settings().header_length(32)),
       1,
       {"Error BASE/1003  Variable does not exist: SS_DPCNES", "Quit    Retry"},
       "\r\nError BASE/1003  Variable does not exist: SS_DPCNES\r\nCalled from KOVILTRA(50)  ",
       "",
       std::nullopt},
      // Not on a descriptor boundary: two whole descriptors count, and the
      // records start where the header says, inside the third descriptor.
      {"header length between descriptors",
       ss(settings().header_length(32 + 64 + 20)),
       0,
       {},
       "",
       kSuccess,
       std::size_t{32 + 64 + 20 + 1 + 3}},
      // Longer than the file (its descriptors still in it): no records,
      // nothing to write, and the run ends as for an empty settings table,
      // saying that the version was not stored.
      {"file shorter than its header",
       ss(DbfBuilder().field("SS_DPCNES", 'C', 5).header_padding(40).header_length(32 + 64 + 31)),
       0,
       {},
       "",
       " DEPARA 06.03 nao gravado em S_SS.DBF",
       std::nullopt},
      // Record lengths: the header's own is not used; the descriptors'
      // sum may reach 65535 and not pass it.
      {"record length 0 in the header",
       ss(settings().header_record_length(0)),
       0,
       {},
       "",
       kSuccess,
       kField},
      {"record of 65535 bytes",
       ss(DbfBuilder()
              .field("SS_FILL", 'C', 249, 255)
              .field("SS_DPCNES", 'C', 5)
              .record({"x", "05.01"})
              .trailing_eof()),
       0,
       {},
       "",
       kSuccess,
       std::size_t{32 + 64 + 1 + 1 + 65529}},
      {"record of 65536 bytes in the control table",
       ctr(DbfBuilder()
               .field("CTR_MVM", 'C', 6)
               .field("CTR_FILL", 'C', 249, 255)
               .record({"202608"})),
       1, corrupt("s_ctr.dbf", false), corrupt_out("s_ctr.dbf", "30"), "", std::nullopt},
      // Names of nothing.
      {"field name of blanks", ss(DbfBuilder().field("          ", 'C', 5).record({"05.01"})), 1,
       corrupt("s_ss.dbf", false), corrupt_out("s_ss.dbf", "49"), "", std::nullopt},
      {"field name starting with a zero byte",
       ctr(ControlTable{}.build().poke(32, std::string(1, '\0'))), 1, corrupt("s_ctr.dbf", false),
       corrupt_out("s_ctr.dbf", "30"), "", std::nullopt},
      // Memo files that give no block size.
      {"memo block size 0",
       [](ScriptedRun& r) {
         MemoControl{0xF5, "         8", "s_ctr.fpt", std::string(512, '\0')}.put(r);
       },
       1,
       {"Error DBFNTX/1012  Corruption detected: s_ctr.fpt", "Quit"},
       "\r\nError DBFNTX/1012  Corruption detected: s_ctr.fpt" + kOpenTrace + "30)  ",
       "",
       std::nullopt},
      // Memo references and blocks that point past the memo file: the text
      // ends with the file, or is empty.
      {"memo block claiming 4 GiB",
       [](ScriptedRun& r) {
         MemoControl{0xF5, "         8", "s_ctr.fpt", fpt_with(0xFFFFFFFFu, "202608")}.put(r);
       },
       0,
       {},
       "",
       kSuccess,
       kField},
      {"memo text without an end marker",
       [](ScriptedRun& r) {
         MemoControl{0x83, "         1", "s_ctr.dbt", std::string(512, '\0') + "202608"}.put(r);
       },
       0,
       {},
       "",
       kSuccess,
       kField},
      {"memo reference past the memo file",
       [](ScriptedRun& r) {
         MemoControl{0x83, "9999999999", "s_ctr.dbt", std::string(512, '\0') + "202608"}.put(r);
       },
       0,
       {},
       "",
       " Data (    /  ) difere do Processamento Vigente (2026/08).",
       std::nullopt},
      {"memo reference at the very end of the memo file",
       [](ScriptedRun& r) {
         MemoControl{0xF5, "        16", "s_ctr.fpt", fpt_with(6, "202608") + std::string(498, 'z')}
             .put(r);
       },
       0,
       {},
       "",
       " Data (    /  ) difere do Processamento Vigente (2026/08).",
       std::nullopt},
  };
}

TEST(MalformedTables, EachEndsTheRunAsDocumentedAndChangesNothingElse) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.put("s_ss.dbf", settings());
    c.put(r);
    const std::string ctr_before = r.bytes("s_ctr.dbf");
    const std::string ss_before = r.bytes("s_ss.dbf");
    std::vector<std::string> first_box;
    r.on_wait([&] {
      first_box = inner_rows(r.console());
      r.keys({keys::ch('q')});
    });

    EXPECT_EQ(r.run(), c.exit_code);
    EXPECT_EQ(first_box, c.box);
    EXPECT_EQ(r.stderr_bytes(), c.stderr_bytes);
    EXPECT_EQ(r.row(14), c.row14);
    EXPECT_EQ(r.bytes("s_ctr.dbf"), ctr_before);
    std::string want = ss_before;
    if (c.written_at) want.replace(*c.written_at, 5, "06.03");
    EXPECT_EQ(r.bytes("s_ss.dbf"), want);
  }
}

}  // namespace
}  // namespace kov::test
