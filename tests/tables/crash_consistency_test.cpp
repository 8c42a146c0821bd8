// What the tables hold if the power goes at any instant of a run: every write
// that reaches the file system is recorded, and for every point between two
// operations the possible contents of each file on the device are rebuilt
// (writes not yet flushed lost, whole or sector by sector). The settings
// table must always be the old or the new version; the control table is
// never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/crash_file_system.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

FsEvent write_event(const std::string& file, std::uint64_t offset, std::string bytes) {
  FsEvent e;
  e.op = FsOp::Write;
  e.file = file;
  e.offset = offset;
  e.length = e.moved = bytes.size();
  e.bytes = std::move(bytes);
  return e;
}

FsEvent sync_event(const std::string& file, bool ok) {
  FsEvent e;
  e.op = FsOp::Sync;
  e.file = file;
  e.ok = ok;
  return e;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The power-loss model itself, on writes made up for it: the crash test
// below is only as good as this.
TEST(CrashModel, UnflushedWritesAreLostWholeOrBySector) {
  const std::string old(1024, 'o');
  auto with = [&](std::size_t at, const std::string& bytes) {
    std::string s = old;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // clang-format off
  const std::vector<FsEvent> events = {
      write_event("t", 100, "AAAA"),      // within sector 0
      write_event("other", 0, "zzzz"),    // another file
      sync_event("t", false),             // a flush that failed secures nothing
      write_event("t", 510, "BBBB"),      // crosses into sector 1
      sync_event("t", true),
      write_event("t", 0, "CC"),
  };
  // clang-format on
  struct Case {
    std::size_t upto;
    std::vector<std::string> images;
  };
  // clang-format off
  const Case cases[] = {
      {0, {old}},
      {1, {old, with(100, "AAAA")}},
      {3, {old, with(100, "AAAA")}},
      {4,
       {old, with(100, "AAAA"), with(510, "BB"), with(512, "BB"), with(510, "BBBB"),
        with(100, "AAAA").replace(510, 2, "BB"), with(100, "AAAA").replace(512, 2, "BB"),
        with(100, "AAAA").replace(510, 4, "BBBB")}},
      {5, {with(100, "AAAA").replace(510, 4, "BBBB")}},
      {6, {with(100, "AAAA").replace(510, 4, "BBBB"),
           with(100, "AAAA").replace(510, 4, "BBBB").replace(0, 2, "CC")}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("power lost after " + std::to_string(c.upto) + " operations");
    EXPECT_EQ(sorted(crash_images(old, events, "t", c.upto)), sorted(c.images));
  }
  EXPECT_EQ(crash_images("xyz", events, "nothing written", events.size()),
            std::vector<std::string>{"xyz"});
}

// A settings table whose SS_DPCNES in record 1 starts at a chosen offset of
// the file: a filler field before it moves it.
struct Layout {
  const char* name;
  std::size_t field_offset;  // of SS_DPCNES in record 1, from the start of the file
};

constexpr std::size_t kHeader = 32 + 2 * 32 + 1;  // two fields

DbfBuilder settings_at(std::size_t field_offset, const std::string& value) {
  const std::size_t filler = field_offset - kHeader - 1;
  DbfBuilder b;
  b.field("SS_FILLER", 'C', static_cast<std::uint8_t>(filler % 256),
          static_cast<std::uint8_t>(filler / 256));
  b.field("SS_DPCNES", 'C', 5);
  b.record({std::string(filler, 'f'), value});
  b.record({"second", "99.99"});
  b.trailing_eof();
  return b;
}

TEST(CrashConsistency, SettingsTableIsAlwaysTheOldOrTheNewVersion) {
  // clang-format off
  const Layout layouts[] = {
      {"field well inside the first sector", 200},
      {"field ending on the last byte of a sector", 507},
      {"record crossing a sector boundary, field after it", 514},
      {"field starting a sector", 512},
      {"field crossing a sector boundary after 1 byte", 511},
      {"field crossing a sector boundary after 4 bytes", 508},
      {"field crossing the boundary of the second sector", 1022},
  };
  // clang-format on
  const std::string kOld = "17.28";  // differs from "06.03" in every byte but the point
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ScriptedRun r;
    const std::string ctr = ControlTable{}.build().bytes();
    const std::string before = settings_at(l.field_offset, kOld).bytes();
    const std::string after = settings_at(l.field_offset, "06.03").bytes();
    r.put_bytes("s_ctr.dbf", ctr);
    r.put_bytes("s_ss.dbf", before);
    RecordingFileSystem recording(r.faults());
    r.use_files(recording);
    ASSERT_EQ(r.run(), 0);
    ASSERT_EQ(r.bytes("s_ss.dbf"), after);
    const std::vector<FsEvent>& events = recording.events();

    // One write of the record, flushed before the run ends; nothing else.
    std::vector<FsOp> ss_changes;
    for (const FsEvent& e : events) {
      EXPECT_FALSE(e.file == "s_ctr.dbf" && e.op == FsOp::Write);
      if (e.file == "s_ss.dbf" && (e.op == FsOp::Write || e.op == FsOp::Sync)) {
        ss_changes.push_back(e.op);
      }
    }
    EXPECT_EQ(ss_changes, (std::vector<FsOp>{FsOp::Write, FsOp::Sync}));

    // A sector boundary inside the field splits it in two halves that the
    // device may keep one without the other.
    const std::size_t last = l.field_offset + 4;
    const bool split = l.field_offset / kSectorSize != last / kSectorSize;
    std::vector<std::string> allowed{before, after};
    if (split) {
      const std::size_t boundary = last / kSectorSize * kSectorSize;
      std::string new_then_old = before, old_then_new = before;
      new_then_old.replace(l.field_offset, boundary - l.field_offset,
                           after.substr(l.field_offset, boundary - l.field_offset));
      old_then_new.replace(boundary, last + 1 - boundary,
                           after.substr(boundary, last + 1 - boundary));
      allowed.push_back(new_then_old);
      allowed.push_back(old_then_new);
    }
    bool mixed_seen = false;
    for (std::size_t n = 0; n <= events.size(); ++n) {
      for (const std::string& image : crash_images(ctr, events, "s_ctr.dbf", n)) {
        EXPECT_EQ(image, ctr) << "s_ctr.dbf, power lost after " << n << " operations";
      }
      for (const std::string& image : crash_images(before, events, "s_ss.dbf", n)) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), image), allowed.end())
            << "s_ss.dbf, power lost after " << n << " operations";
        mixed_seen = mixed_seen || (image != before && image != after);
      }
    }
    // Each layout that splits the field does leave a torn field possible:
    // one write and one flush cannot update two sectors at once.
    EXPECT_EQ(mixed_seen, split);
    // Once the run has ended, only the new version remains.
    EXPECT_EQ(crash_images(before, events, "s_ss.dbf", events.size()),
              std::vector<std::string>{after});
  }
}

}  // namespace
}  // namespace kov::test
