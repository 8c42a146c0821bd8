// The whole run over the real POSIX file system, with faults injected
// beneath it, at the system calls: once for every call a successful run
// makes, the run is repeated with that call interrupted (EINTR), moving only
// part of its bytes, or failing with an errno the call can report. An
// interruption or a partial transfer must leave the run exactly as it is
// without one; an error must end it with the box its operation calls for,
// and the tables on disk must hold what they held, or the update and
// nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system_posix.h"
#include "run/koviltra_fixture.h"
#include "support/scripted_run.h"
#include "support/system_call_faults_posix.h"

namespace kov::test {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The table a call concerns ("s_ctr.dbf", "s_ss.dbf"), or empty.
std::string table_of(const SystemCall& c) {
  for (const char* t : {"s_ctr.dbf", "s_ss.dbf"}) {
    if (ends_with(c.file, std::string("/") + t)) return t;
  }
  return {};
}

// What the run makes of a failing call.
struct Effect {
  enum Kind { None, Notice, SilentOpen, Box } kind = None;
  std::vector<std::string> rows;  // the box: message, code line, buttons
  std::string trace;              // written after the message once Quit ends the run
  bool retry = false;
  bool written = false;  // the record had reached the file (or the closing writes it)
};

// The code a call reports for an errno, as the error rows carry it.
int code_of(const SystemCall& c, int err) {
  const bool lock = c.name == "flock" || c.name == "fcntl_lock";
  if (lock && (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)) return 32;
  return posix_fs::os_code_from_errno(err);
}

// The run's reaction to call `k` of a clean run failing with `err`.
Effect effect_of(const std::vector<SystemCall>& calls, std::size_t k, int err) {
  const SystemCall& c = calls[k - 1];
  const std::string table = table_of(c);
  const bool control = table == "s_ctr.dbf";
  const int code = code_of(c, err);
  Effect e;
  auto box = [&](std::string message, bool retry_default, std::string trace) {
    e.kind = Effect::Box;
    e.rows = {std::move(message)};
    if (code != 0) e.rows.push_back("(DOS Error " + std::to_string(code) + ")");
    e.rows.push_back(retry_default ? "Quit    Retry    Default" : "Quit");
    e.retry = retry_default;
    e.trace = std::move(trace);
  };
  const std::string open_trace =
      std::string("\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(") +
      (control ? "30" : "49") + ")  ";
  // Which step of the open a descriptor call belongs to: the calls on the
  // table's descriptor before this one.
  int fstats_before = 0;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    if (calls[i].name == "open" && calls[i].file == c.file) fstats_before = 0;
    if (calls[i].name == "fstat" && calls[i].file == c.file) ++fstats_before;
  }
  if (c.name == "lstat" || c.name == "stat") {
    // The presence test: a name that cannot be examined is not there.
    e.kind = Effect::Notice;
  } else if (c.name == "open" || (c.name == "fstat" && fstats_before == 0) || c.name == "flock" ||
             c.name == "fcntl_lock") {
    if (table.empty()) return e;  // /dev/null for a closed standard descriptor: not in a run
    if (code == 32) {
      e.kind = Effect::SilentOpen;
    } else {
      box("Error DBFNTX/1001  Open error: " + table, true, open_trace);
    }
  } else if (c.name == "fstat") {
    box("Error DBFNTX/1010  Read error: " + table, true, open_trace);
  } else if (c.name == "pread") {
    if (c.offset == 0 || c.offset == 32) {
      box("Error DBFNTX/1010  Read error: " + table, true, open_trace);
    } else {
      box("Error DBFNTX/1010  Read error: " + table, false,
          std::string("\r\nCalled from KOVILTRA(") + (control ? "31" : "50") + ")  ");
    }
  } else if (c.name == "pwrite" || c.name == "fdatasync") {
    box("Error DBFNTX/1011  Write error: " + table, false,
        "\r\nCalled from DBCOMMITALL(0)  \r\nCalled from KOVILTRA(51)  ");
    e.written = true;
  }
  // fcntl (descriptor flags), close: a failure changes nothing.
  return e;
}

struct Tables {
  std::string ctr = ControlTable{}.build().bytes();
  std::string ss_old = SettingsTable{}.build().bytes();
  std::string ss_new = SettingsTable{}.with_value("06.03").bytes();
};

struct Outcome {
  int exit_code = -1;
  std::vector<std::vector<std::string>> boxes;
  std::string stderr_bytes, row14, row16, ctr, ss;
  bool network_error = false;
};

constexpr int kRetries = 3;

// One run over the real file system on these calls; the operator answers
// each box with Retry while offered (three times at most) when `retry`,
// else with Quit.
Outcome run_once(SystemCallFaults& faults, const Tables& t, bool retry) {
  ScriptedRun r(make_posix_file_system(faults.calls()));
  r.put_bytes("s_ctr.dbf", t.ctr);
  r.put_bytes("s_ss.dbf", t.ss_old);
  Outcome o;
  int retries = 0;
  std::function<void()> answer = [&] {
    std::vector<std::string> rows = inner_rows(r.console());
    if (rows.empty()) {
      ADD_FAILURE() << "the run waits with no box on the screen";
      r.console().raise_break();
      return;
    }
    const bool offered = rows.back().find("Retry") != std::string::npos;
    o.boxes.push_back(std::move(rows));
    const bool again = retry && offered && retries < kRetries;
    if (again) ++retries;
    r.keys({keys::ch(again ? U'r' : U'q')});
    r.on_wait(answer);
  };
  r.on_wait(answer);
  o.exit_code = r.run();
  o.network_error = r.last_run().tables().network_error();
  o.stderr_bytes = r.stderr_bytes();
  o.row14 = r.row(14);
  o.row16 = r.row(16);
  r.end_process();
  o.ctr = r.bytes("s_ctr.dbf");
  o.ss = r.bytes("s_ss.dbf");
  return o;
}

void expect_success(const Outcome& o, const Tables& t) {
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_TRUE(o.boxes.empty());
  EXPECT_EQ(o.stderr_bytes, "");
  EXPECT_EQ(o.row14, " Finalizado com SUCESSO");
  EXPECT_EQ(o.row16, " Atualizado DEPARA 06.03");
  EXPECT_EQ(o.ctr, t.ctr);
  EXPECT_EQ(o.ss, t.ss_new);
}

std::string describe(const SystemCall& c, std::size_t k) {
  std::string out = c.name + " (call " + std::to_string(k);
  if (!c.file.empty()) out += ", " + c.file.substr(c.file.rfind('/') + 1);
  if (c.offset >= 0) out += " at " + std::to_string(c.offset);
  return out + ")";
}

struct ErrnoKind {
  const char* name;
  int err;
  std::vector<std::string> calls;  // the calls that can report it; empty: every call
};

TEST(SystemCallSweep, EveryCallOfARunInterruptedCutShortOrFailing) {
  const Tables t;
  SystemCallFaults clean_faults;
  {
    const Outcome clean = run_once(clean_faults, t, false);
    expect_success(clean, t);
  }
  const std::vector<SystemCall> calls = clean_faults.journal();
  ASSERT_FALSE(calls.empty());
  std::size_t runs = 0;

  // EINTR at every call, and a partial transfer at every read and write:
  // the run is the undisturbed run.
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("EINTR at " + describe(calls[k - 1], k));
    SystemCallFaults faults;
    faults.plan({{}, k, EINTR});
    expect_success(run_once(faults, t, false), t);
    EXPECT_EQ(faults.injected(), 1u);
    ++runs;
  }
  std::size_t transfers = 0;
  for (std::size_t k = 1; k <= calls.size(); ++k) {
    if (calls[k - 1].name != "pread" && calls[k - 1].name != "pwrite") continue;
    SCOPED_TRACE("partial " + describe(calls[k - 1], k));
    SystemCallFaults faults;
    faults.plan({{}, k, 0, true});
    expect_success(run_once(faults, t, false), t);
    EXPECT_EQ(faults.injected(), 1u);
    ++transfers;
    ++runs;
  }
  // Header, descriptors and record 1 of each table, and the record write.
  EXPECT_EQ(transfers, 7u);

  // Errors: each where the call can report it.
  // clang-format off
  const ErrnoKind kinds[] = {
      {"EIO", EIO, {}},
      {"ENOSPC", ENOSPC, {"pwrite", "fdatasync"}},
      {"EFBIG", EFBIG, {"pwrite"}},
      {"EAGAIN", EAGAIN, {"flock", "fcntl_lock"}},
      {"EWOULDBLOCK", EWOULDBLOCK, {"flock", "fcntl_lock"}},
      {"EACCES", EACCES, {"open", "fcntl_lock"}},
      {"EPERM", EPERM, {"open"}},
      {"ENOENT", ENOENT, {"open"}},
  };
  // clang-format on
  for (const ErrnoKind& kind : kinds) {
    for (std::size_t k = 1; k <= calls.size(); ++k) {
      const SystemCall& c = calls[k - 1];
      if (!kind.calls.empty() &&
          std::find(kind.calls.begin(), kind.calls.end(), c.name) == kind.calls.end()) {
        continue;
      }
      const Effect e = effect_of(calls, k, kind.err);
      for (bool retry : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + " at " + describe(c, k) +
                     (retry ? ", operator retries" : ", operator quits"));
        SystemCallFaults faults;
        faults.plan({{}, k, kind.err});
        const Outcome o = run_once(faults, t, retry);
        ++runs;
        EXPECT_EQ(faults.injected(), 1u);
        EXPECT_EQ(o.ctr, t.ctr);
        switch (e.kind) {
          case Effect::None: expect_success(o, t); break;
          case Effect::Notice:
            EXPECT_EQ(o.exit_code, 0);
            EXPECT_TRUE(o.boxes.empty());
            EXPECT_EQ(o.row14, " Instalacao do NUV com problema. Sem S_CTR.DBF");
            EXPECT_EQ(o.ss, t.ss_old);
            break;
          case Effect::SilentOpen: {
            // No box for the open; the lookup that finds no table asks, and
            // asks again on every retry (nothing reopens the table).
            const bool control = table_of(c) == "s_ctr.dbf";
            const std::vector<std::string> lookup{
                std::string("Error BASE/1003  Variable does not exist: ") +
                    (control ? "CTR_MVM" : "SS_DPCNES"),
                "Quit    Retry"};
            EXPECT_EQ(o.boxes,
                      std::vector<std::vector<std::string>>(retry ? kRetries + 1 : 1, lookup));
            EXPECT_TRUE(o.network_error);
            EXPECT_EQ(o.exit_code, 1);
            EXPECT_EQ(o.ss, t.ss_old);
            break;
          }
          case Effect::Box:
            ASSERT_FALSE(o.boxes.empty());
            EXPECT_EQ(o.boxes.front(), e.rows);
            if (retry && e.retry) {
              // The fault is gone when the step is tried again.
              EXPECT_EQ(o.boxes.size(), 1u);
              EXPECT_EQ(o.exit_code, 0);
              EXPECT_EQ(o.row14, " Finalizado com SUCESSO");
              EXPECT_EQ(o.ss, t.ss_new);
            } else {
              EXPECT_EQ(o.boxes.size(), 1u);
              EXPECT_EQ(o.exit_code, 1);
              std::string message = "\r\n" + e.rows.front();
              if (e.rows.size() == 3) message += " " + e.rows[1];
              EXPECT_EQ(o.stderr_bytes, message + e.trace);
              EXPECT_EQ(o.row14, "");
              // A record whose write or flush failed is written by the
              // closing at the end of the run (the fault gone); otherwise
              // nothing was written.
              EXPECT_EQ(o.ss, e.written ? t.ss_new : t.ss_old);
            }
            break;
        }
      }
    }
  }
  std::printf("system-call sweep: %zu calls in a successful run, %zu runs\n", calls.size(), runs);
}

}  // namespace
}  // namespace kov::test
