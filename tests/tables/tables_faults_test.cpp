// Reliability sweep: the run's whole use of the table layer, once per file
// system operation, with that operation failing. Whatever fails, the control
// table is never changed, the settings table changes at most inside the
// version field of record 1, the failure is raised with the row of its step,
// and no file stays held once the tables are gone.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/crash_file_system.h"
#include "support/dbf_builder.h"
#include "support/fault_file_system.h"
#include "support/run_tables.h"
#include "tables/tables.h"
#include "tables/tables_harness.h"

namespace kov::test {
namespace {

DbfBuilder settings_table() {
  SettingsTable t;
  t.width = 10;
  t.value = t.second = "05.02";
  t.code_width = 4;
  t.quantity = false;
  t.eof = true;
  return t.build();
}

// The run's sequence of table operations, then its end steps.
void scenario(TablesHarness& h, const TempDir& dir) {
  try {
    h.tables.present(dir.file("s_ctr.dbf"));
    h.tables.open(dir.file("s_ctr"), std::string("CTR"));
    h.tables.aliased_field_value("CTR", "CTR_MVM");
    for (const char* f : {"CTR_CAD", "CTR_FPO", "CTR_BDP", "CTR_PRD", "CTR_CRD"}) {
      h.tables.field_value(f);
    }
    h.tables.open(dir.file("s_ss"));
    h.tables.assign_field("SS_DPCNES", std::string("06.03"));
    h.tables.commit_all();
  } catch (const RunQuit&) {
  }
  h.tables.close_all();
}

bool free_to_open(const std::string& path) {
  auto fs = make_system_file_system();
  std::unique_ptr<File> file;
  return fs->open(path, FileAccess::ReadOnly, FileShare::Exclusive, file).ok();
}

// `bytes` with every recorded write to `file` laid over it, each as far as
// the layer beneath took it.
std::string with_writes(std::string bytes, const std::vector<FsEvent>& events,
                        const std::string& file) {
  for (const FsEvent& e : events) {
    if (e.op != FsOp::Write || e.file != file || e.bytes.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(e.offset);
    if (bytes.size() < at + e.bytes.size()) bytes.resize(at + e.bytes.size(), '\0');
    bytes.replace(at, e.bytes.size(), e.bytes);
  }
  return bytes;
}

// The general codes a failing operation of each kind may lead to; empty:
// such a failure needs no raise.
std::set<int> expected_codes(FsOp op) {
  switch (op) {
    case FsOp::Open: return {21};
    case FsOp::Read:
    case FsOp::Length: return {23};
    case FsOp::Write:
    case FsOp::Sync: return {24};
    default: return {};
  }
}

TEST(TablesFaults, EveryFailingOperationLeavesTheTablesSound) {
  const std::size_t header = settings_table().header_size();
  const std::size_t field_start = header + 1 + 4;
  std::uint64_t total = 0;
  {
    TempDir dir;
    auto real = make_system_file_system();
    RecordingFileSystem recording(*real);
    TablesHarness h(&recording);
    plain_control_table().write(dir.file("s_ctr.dbf"));
    settings_table().write(dir.file("s_ss.dbf"));
    scenario(h, dir);
    EXPECT_TRUE(h.raised.empty());
    const std::string after = read_file(dir.file("s_ss.dbf"));
    EXPECT_EQ(after.substr(field_start, 10), "06.03     ");
    // Every write to the file passed the recording: its writes rebuild the file.
    EXPECT_EQ(with_writes(settings_table().bytes(), recording.events(), dir.file("s_ss.dbf")),
              after);
    total = h.fs.total();
    EXPECT_EQ(h.fs.count(FsOp::Write), 1u);
    EXPECT_EQ(h.fs.count(FsOp::Sync), 1u);
  }
  ASSERT_GT(total, 10u);

  struct Mode {
    const char* label;
    bool persistent;
    std::size_t partial;
  };
  const Mode modes[] = {{"once", false, 0}, {"from then on", true, 0}, {"torn", false, 7}};
  for (const auto& mode : modes) {
    for (std::uint64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE(testing::Message() << mode.label << ", operation " << k);
      TempDir dir;
      auto real = make_system_file_system();
      RecordingFileSystem recording(*real);
      auto h = std::make_unique<TablesHarness>(&recording);
      plain_control_table().write(dir.file("s_ctr.dbf"));
      settings_table().write(dir.file("s_ss.dbf"));
      const std::string ctr = read_file(dir.file("s_ctr.dbf"));
      const std::string ss = read_file(dir.file("s_ss.dbf"));
      FaultPlan plan;
      plan.at = k;
      plan.persistent = mode.persistent;
      plan.os_code = 1117;
      plan.partial = mode.partial;
      h->fs.fail(plan);
      scenario(*h, dir);
      ASSERT_GE(h->fs.journal().size(), k);
      const FsOp failed = h->fs.journal()[k - 1];
      SCOPED_TRACE(fs_op_name(failed));

      const std::set<int> codes = expected_codes(failed);
      if (!mode.persistent && codes.empty()) {
        EXPECT_TRUE(h->raised.empty());
      }
      if (!codes.empty()) {
        ASSERT_FALSE(h->raised.empty());
        EXPECT_EQ(codes.count(h->raised.front().gencode), 1u) << h->raised.front().gencode;
        EXPECT_EQ(h->raised.front().oscode, 1117);
      }
      for (const auto& r : h->raised) EXPECT_EQ(r.severity, 2u);
      // Tables still open (a close that could not write) go with the layer,
      // releasing their files without writing. Only then are the files read:
      // a Windows system shares no file the layer holds.
      const std::vector<FsEvent> held = recording.events();
      h.reset();
      for (std::size_t i = held.size(); i < recording.events().size(); ++i) {
        const FsOp op = recording.events()[i].op;
        EXPECT_TRUE(op != FsOp::Write && op != FsOp::Sync && op != FsOp::Append)
            << fs_op_name(op) << " of " << recording.events()[i].file << " as the layer went";
      }
      EXPECT_TRUE(free_to_open(dir.file("s_ctr.dbf")));
      EXPECT_TRUE(free_to_open(dir.file("s_ss.dbf")));
      EXPECT_EQ(read_file(dir.file("s_ctr.dbf")), ctr);
      const std::string after = read_file(dir.file("s_ss.dbf"));
      // What the file held before the layer went: the writes that got through.
      EXPECT_EQ(after, with_writes(ss, held, dir.file("s_ss.dbf")));
      ASSERT_EQ(after.size(), ss.size());
      for (std::size_t at : diff_offsets(ss, after)) {
        EXPECT_GE(at, field_start);
        EXPECT_LT(at, field_start + 10);
      }
    }
  }
}

}  // namespace
}  // namespace kov::test
