// The whole run against a file system that fails: once for every file
// operation a successful run performs, the run is repeated with that
// operation failing (once, or from then on; with an error, or moving only
// part of the bytes), and the operator answers each box with each option it
// offers. Every time the run must end the way its failure calls for (notice,
// box, answer, exit code), and the tables must hold either what they held or
// the new version in SS_DPCNES of record 1 and nothing else, also at every
// instant a power loss could have frozen them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/crash_file_system.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

// ------------------------------------------------------- the operations

// What an operation of a run is for, as the table steps name them.
enum class Step { Search, Open, Header, Descriptors, Length, Record, Write, Flush, Close, Other };

const char* step_name(Step s) {
  switch (s) {
    case Step::Search: return "presence test";
    case Step::Open: return "open";
    case Step::Header: return "header read";
    case Step::Descriptors: return "descriptor read";
    case Step::Length: return "length query";
    case Step::Record: return "record read";
    case Step::Write: return "record write";
    case Step::Flush: return "device flush";
    case Step::Close: return "close";
    case Step::Other: return "other";
  }
  return "?";
}

Step step_of(const FsEvent& e) {
  switch (e.op) {
    case FsOp::Present: return Step::Search;
    case FsOp::Open: return Step::Open;
    case FsOp::Read:
      // The header at 0, the field descriptors right after it, the record
      // after the header.
      if (e.offset == 0) return Step::Header;
      if (e.offset == 32) return Step::Descriptors;
      return Step::Record;
    case FsOp::Length: return Step::Length;
    case FsOp::Write: return Step::Write;
    case FsOp::Sync: return Step::Flush;
    case FsOp::Close: return Step::Close;
    case FsOp::IsFile:
    case FsOp::Append: return Step::Other;
  }
  return Step::Other;
}

// ------------------------------------------------------- what must happen

// One box as the operator sees it: its message lines and its buttons.
struct Box {
  std::string message;  // the first line
  int os_code = 0;      // "(DOS Error n)" on a line of its own when not 0
  bool retry = false;
  bool def = false;
  std::string trace;  // the "Called from" lines written after Quit

  std::vector<std::string> rows() const {
    std::vector<std::string> out{message};
    if (os_code != 0) out.push_back("(DOS Error " + std::to_string(os_code) + ")");
    std::string buttons = "Quit";
    if (retry) buttons += "    Retry";
    if (def) buttons += "    Default";
    out.push_back(buttons);
    return out;
  }
  std::string quit_output() const {
    std::string out = "\r\n" + message;
    if (os_code != 0) out += " (DOS Error " + std::to_string(os_code) + ")";
    return out + trace;
  }
};

// What a failing operation leads to.
struct Consequence {
  enum Kind { Nothing, Notice, OpenSettledSilently, ShowsBox } kind = Nothing;
  Box box;            // ShowsBox
  Box after_default;  // the box once the open has failed (ShowsBox with default; silent open)
  bool write_error = false;
};

struct FaultKind {
  const char* name;
  int os_code;
  std::size_t partial;  // bytes a failing read or write still moves
  bool silent;          // a failing read or write reports no code
  bool transfers_only;  // only reads and writes are swept with this kind
};

// clang-format off
const FaultKind kFaultKinds[] = {
    {"device error 1117", 1117, 0, false, false},
    {"access refused (32)", 32, 0, false, false},
    {"short transfer, disk full (112)", 112, 7, false, true},
    {"short transfer without a code", 1117, 7, true, true},
};
// clang-format on

Consequence consequence(Step step, const std::string& file, const FaultKind& k) {
  const bool control = file == "s_ctr.dbf";
  const bool memo = file.size() > 4 && file.compare(file.size() - 4, 4, ".fpt") == 0;
  const std::string line = control ? "30" : "49";
  const std::string open_trace =
      "\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(" + line + ")  ";
  const int io_code = k.silent ? 0 : k.os_code;
  Consequence c;
  // Once the open has failed, the work area is empty and the next name
  // lookup (or the assignment) finds nothing.
  c.after_default = Box{std::string("Error BASE/1003  Variable does not exist: ") +
                            (control ? "CTR_MVM" : "SS_DPCNES"),
                        0, true, false,
                        std::string("\r\nCalled from KOVILTRA(") + (control ? "31" : "50") + ")  "};
  auto box = [&](std::string message, int code, bool retry_default, std::string trace) {
    c.kind = Consequence::ShowsBox;
    c.box = Box{std::move(message), code, retry_default, retry_default, std::move(trace)};
  };
  switch (step) {
    case Step::Search: c.kind = Consequence::Notice; break;
    case Step::Open:
      // The memo file's open fails like the data file's, under its own code.
      if (k.os_code == 32) {
        c.kind = Consequence::OpenSettledSilently;
      } else {
        box(std::string("Error DBFNTX/") + (memo ? "1002" : "1001") + "  Open error: " + file,
            k.os_code, true, open_trace);
      }
      break;
    case Step::Header:
      if (memo) {
        // A memo header that cannot be read whole gives no block size.
        box("Error DBFNTX/1012  Corruption detected: " + file, 0, false, open_trace);
        break;
      }
      box("Error DBFNTX/1010  Read error: " + file, io_code, true, open_trace);
      break;
    case Step::Descriptors:
      if (io_code != 0) {
        box("Error DBFNTX/1010  Read error: " + file, io_code, true, open_trace);
      } else {
        box("Error DBFNTX/1012  Corruption detected: " + file, 0, true, open_trace);
      }
      break;
    case Step::Length:
      box("Error DBFNTX/1010  Read error: " + file, k.os_code, true, open_trace);
      break;
    case Step::Record:
      box("Error DBFNTX/1010  Read error: " + file, io_code, false,
          std::string("\r\nCalled from KOVILTRA(") + (control ? "31" : "50") + ")  ");
      break;
    case Step::Write:
    case Step::Flush:
      box("Error DBFNTX/1011  Write error: " + file, step == Step::Write ? io_code : k.os_code,
          false, "\r\nCalled from DBCOMMITALL(0)  \r\nCalled from KOVILTRA(51)  ");
      c.write_error = true;
      break;
    case Step::Close:
      // Closing a table with nothing pending loses nothing: not reported.
      c.kind = Consequence::Nothing;
      break;
    case Step::Other:
      ADD_FAILURE() << "a successful run is not expected to " << step_name(step);
      break;
  }
  return c;
}

// ------------------------------------------------------- the operator

enum class Policy { Quit, Retry, Default };
const char* policy_name(Policy p) {
  return p == Policy::Quit ? "Quit" : p == Policy::Retry ? "Retry" : "Default";
}

constexpr int kRetriesBeforeQuit = 3;

// Answers every box by its policy: Retry where offered (three times, then
// Quit), or Default where offered (then Retry once where offered, then
// Quit), or Quit at once.
class Operator {
 public:
  Operator(ScriptedRun& r, Policy policy) : r_(r), policy_(policy) { arm(); }
  const std::vector<std::vector<std::string>>& boxes() const { return boxes_; }

 private:
  void arm() {
    r_.on_wait([this] { answer(); });
  }
  void answer() {
    std::vector<std::string> rows = inner_rows(r_.console());
    if (rows.empty()) {
      ADD_FAILURE() << "the run waits with no box on the screen";
      r_.console().raise_break();
      return;
    }
    const std::string& buttons = rows.back();
    const bool retry = buttons.find("Retry") != std::string::npos;
    const bool def = buttons.find("Default") != std::string::npos;
    boxes_.push_back(std::move(rows));
    char key = 'q';
    if (policy_ == Policy::Retry && retry && retries_ < kRetriesBeforeQuit) {
      key = 'r';
      ++retries_;
    } else if (policy_ == Policy::Default && def) {
      key = 'd';
    } else if (policy_ == Policy::Default && retry && retries_ < 1) {
      key = 'r';
      ++retries_;
    }
    r_.keys({keys::ch(static_cast<char32_t>(key))});
    arm();
  }

  ScriptedRun& r_;
  Policy policy_;
  int retries_ = 0;
  std::vector<std::vector<std::string>> boxes_;
};

// ------------------------------------------------------- the expectations

enum class SettingsAfter { Old, New, OldOrPartlyNew };

struct Expected {
  int exit_code = 0;
  std::vector<Box> boxes;
  std::string stderr_bytes;
  enum Screen { Success, NoticeScreen, Neither } screen = Success;
  SettingsAfter settings = SettingsAfter::New;
  bool network_error = false;
};

Expected expected_run(const Consequence& c, bool persistent, Policy policy) {
  Expected e;
  switch (c.kind) {
    case Consequence::Nothing: return e;
    case Consequence::Notice:
      e.screen = Expected::NoticeScreen;
      e.settings = SettingsAfter::Old;
      return e;
    case Consequence::OpenSettledSilently: {
      // The lookup's box comes back on every retry: nothing can open the
      // table meanwhile.
      const int retries = policy == Policy::Retry     ? kRetriesBeforeQuit
                          : policy == Policy::Default ? 1
                                                      : 0;
      e.boxes.assign(static_cast<std::size_t>(retries + 1), c.after_default);
      e.network_error = true;
      break;
    }
    case Consequence::ShowsBox:
      if (policy == Policy::Retry && c.box.retry) {
        if (!persistent) {
          e.boxes = {c.box};  // the retry finds the fault gone
          return e;
        }
        e.boxes.assign(kRetriesBeforeQuit + 1, c.box);
      } else if (policy == Policy::Default && c.box.def) {
        e.boxes = {c.box, c.after_default, c.after_default};
      } else {
        e.boxes = {c.box};
      }
      break;
  }
  e.exit_code = 1;
  e.screen = Expected::Neither;
  e.stderr_bytes = e.boxes.back().quit_output();
  e.settings = SettingsAfter::Old;
  if (c.write_error) {
    // The record reached the file, or the closing at the end writes it again
    // (the fault gone); a write that keeps failing may have moved part of it.
    e.settings = persistent ? SettingsAfter::OldOrPartlyNew : SettingsAfter::New;
  }
  return e;
}

// ------------------------------------------------------- the sweep

// The tables of a run and what a successful run leaves in them.
struct TablesBefore {
  const char* name;
  std::string ctr_bytes;
  std::string ss_old;
  std::string ss_new;
  std::size_t field_offset;  // SS_DPCNES of record 1
  std::string memo_name;     // the settings table's memo file, if it has one
  std::string memo_bytes;

  void put(ScriptedRun& r) const {
    r.put_bytes("s_ctr.dbf", ctr_bytes);
    r.put_bytes("s_ss.dbf", ss_old);
    if (!memo_name.empty()) r.put_bytes(memo_name, memo_bytes);
  }
};

TablesBefore plain_tables() {
  const SettingsTable ss;
  // SS_DPCNES follows the flag byte and SS_CODIGO.
  return {"plain tables",
          ControlTable{}.build().bytes(),
          ss.build().bytes(),
          ss.with_value("06.03").bytes(),
          ss.build().header_size() + 1 + 3,
          "",
          ""};
}

// A settings table with a memo field and its ".fpt" file: the open also
// opens the memo file and reads its header.
TablesBefore memo_tables() {
  auto table = [](const std::string& value) {
    DbfBuilder b;
    b.version(0xF5).field("SS_CODIGO", 'C', 3).field("SS_DPCNES", 'C', 5).field("SS_NOTA", 'M', 10);
    b.record({"001", value, "         8"}).record({"002", "99.99", ""}).trailing_eof();
    return b;
  };
  std::string memo(512, '\0');
  memo[7] = 64;  // block size, big-endian
  memo += std::string("\0\0\0\1\0\0\0\4note", 12);
  return {"settings table with a memo file",
          ControlTable{}.build().bytes(),
          table("05.01").bytes(),
          table("06.03").bytes(),
          table("").header_size() + 1 + 3,
          "s_ss.fpt",
          memo};
}

struct Outcome {
  int exit_code = -1;
  std::vector<std::vector<std::string>> boxes;
  std::vector<FsEvent> events;
  std::uint64_t injected = 0;
  bool network_error = false;
  bool console_open = false;
};

// Runs, then ends the process: a table whose close could not write stays
// open to the end of the process, and only then may its file be read (a
// Windows system refuses to share a file the run holds). The end of the
// process must write nothing.
Outcome run_once(ScriptedRun& r, const TablesBefore& t, const FaultPlan* plan, Policy policy) {
  t.put(r);
  RecordingFileSystem recording(r.faults());
  r.use_files(recording);
  if (plan) r.faults().fail(*plan);
  Operator op(r, policy);
  Outcome out;
  out.exit_code = r.run();
  out.boxes = op.boxes();
  out.injected = r.faults().injected();
  out.network_error = r.last_run().tables().network_error();
  out.console_open = r.console().is_open();
  const std::size_t before_end = recording.events().size();
  r.end_process();
  out.events = recording.events();
  for (std::size_t i = before_end; i < out.events.size(); ++i) {
    const FsEvent& e = out.events[i];
    EXPECT_TRUE(e.op != FsOp::Write && e.op != FsOp::Sync && e.op != FsOp::Append)
        << "the end of the process wrote to " << e.file << " (" << fs_op_name(e.op) << ")";
  }
  return out;
}

std::string describe(const std::vector<FsEvent>& events, std::size_t k) {
  const FsEvent& e = events[k - 1];
  return std::string(step_name(step_of(e))) + " of " + e.file + " (operation " + std::to_string(k) +
         ")";
}

void check_tables_at_every_instant(const TablesBefore& t, const std::vector<FsEvent>& events) {
  for (std::size_t n = 0; n <= events.size(); ++n) {
    for (const std::string& image : crash_images(t.ctr_bytes, events, "s_ctr.dbf", n)) {
      ASSERT_EQ(image, t.ctr_bytes) << "s_ctr.dbf after a power loss at point " << n;
    }
    for (const std::string& image : crash_images(t.ss_old, events, "s_ss.dbf", n)) {
      ASSERT_TRUE(only_field_bytes_changed(t.ss_old, t.ss_new, image, t.field_offset, 5))
          << "s_ss.dbf after a power loss at point " << n;
    }
  }
}

// One sweep over the operations of a successful run on these tables.
void sweep(const TablesBefore& t) {
  SCOPED_TRACE(t.name);
  // The operations of a successful run.
  std::vector<FsEvent> clean;
  {
    ScriptedRun r;
    const Outcome o = run_once(r, t, nullptr, Policy::Quit);
    ASSERT_EQ(o.exit_code, 0);
    ASSERT_EQ(r.bytes("s_ss.dbf"), t.ss_new);
    clean = o.events;
  }
  ASSERT_FALSE(clean.empty());

  std::size_t points = 0, runs = 0;
  for (const FaultKind& kind : kFaultKinds) {
    for (std::size_t k = 1; k <= clean.size(); ++k) {
      const Step step = step_of(clean[k - 1]);
      if (kind.transfers_only && step != Step::Header && step != Step::Descriptors &&
          step != Step::Record && step != Step::Write) {
        continue;
      }
      for (bool persistent : {false, true}) {
        ++points;
        // The first operation whose failure shows: from k on when the fault
        // persists, closes with nothing pending being passed over.
        std::size_t first = k;
        Consequence c = consequence(step_of(clean[k - 1]), clean[k - 1].file, kind);
        while (persistent && c.kind == Consequence::Nothing && first < clean.size()) {
          ++first;
          c = consequence(step_of(clean[first - 1]), clean[first - 1].file, kind);
        }
        for (Policy policy : {Policy::Quit, Policy::Retry, Policy::Default}) {
          SCOPED_TRACE(std::string(kind.name) + ", " + describe(clean, k) +
                       (persistent ? " and every one after it" : " once") + ", operator answers " +
                       policy_name(policy));
          ++runs;
          FaultPlan plan;
          plan.at = k;
          plan.persistent = persistent;
          plan.os_code = kind.os_code;
          plan.partial = kind.partial;
          plan.silent_short = kind.silent;
          ScriptedRun r;
          const Outcome o = run_once(r, t, &plan, policy);
          const Expected want = expected_run(c, persistent, policy);

          EXPECT_GE(o.injected, 1u) << "the fault was never met";
          EXPECT_EQ(o.exit_code, want.exit_code);
          std::vector<std::vector<std::string>> want_boxes;
          for (const Box& b : want.boxes) want_boxes.push_back(b.rows());
          EXPECT_EQ(o.boxes, want_boxes);
          EXPECT_EQ(r.stderr_bytes(), want.stderr_bytes);
          switch (want.screen) {
            case Expected::Success:
              EXPECT_EQ(r.row(14), " Finalizado com SUCESSO");
              EXPECT_EQ(r.row(16), " Atualizado DEPARA 06.03");
              break;
            case Expected::NoticeScreen:
              EXPECT_EQ(r.row(14), " Instalacao do NUV com problema. Sem S_CTR.DBF");
              EXPECT_EQ(r.row(16), kCancelled);
              break;
            case Expected::Neither:
              EXPECT_EQ(r.row(14), "");
              EXPECT_EQ(r.row(16), "");
              break;
          }
          EXPECT_EQ(o.network_error, want.network_error);
          EXPECT_FALSE(o.console_open);

          // The tables afterwards: the control table as it was; the settings
          // table as it was, or changed in the field's bytes only.
          EXPECT_EQ(r.bytes("s_ctr.dbf"), t.ctr_bytes);
          if (!t.memo_name.empty()) {
            EXPECT_EQ(r.bytes(t.memo_name), t.memo_bytes);
          }
          const std::string ss = r.bytes("s_ss.dbf");
          switch (want.settings) {
            case SettingsAfter::Old: EXPECT_EQ(ss, t.ss_old); break;
            case SettingsAfter::New: EXPECT_EQ(ss, t.ss_new); break;
            case SettingsAfter::OldOrPartlyNew:
              EXPECT_TRUE(only_field_bytes_changed(t.ss_old, t.ss_new, ss, t.field_offset, 5));
              if (kind.partial == 0 && step_of(clean[first - 1]) == Step::Write) {
                EXPECT_EQ(ss, t.ss_old);  // nothing moved
              }
              break;
          }
          // The run says which: success on the screen exactly when the
          // version is in the file.
          if (o.exit_code == 0 && r.row(14) == " Finalizado com SUCESSO") {
            EXPECT_EQ(ss, t.ss_new);
          }
          if (ss != t.ss_old && ss != t.ss_new) {
            EXPECT_NE(r.stderr_bytes().find("Write error: s_ss.dbf"), std::string::npos)
                << "a partly written field must be reported";
          }
          check_tables_at_every_instant(t, o.events);
        }
      }
    }
  }
  std::printf(
      "fault sweep, %s: %zu file operations in a successful run, %zu fault points, %zu runs\n",
      t.name, clean.size(), points, runs);
}

TEST(FaultSweep, EveryFileOperationFailingEndsTheRunAsItsFailureCallsFor) {
  for (const TablesBefore& t : {plain_tables(), memo_tables()}) sweep(t);
}

}  // namespace
}  // namespace kov::test
