// The procedure run whole, in-process, on the scripted console and real
// table files in a temporary directory: the screen, the checks of the
// control table, the update of the settings table, and the failures as the
// operator meets them in the error report's box.
#include "run/koviltra.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/koviltra_fixture.h"
#include "support/scripted_run.h"

namespace kov::test {
namespace {

const std::string kSuccess = " Finalizado com SUCESSO";
const std::string kUpdated = " Atualizado DEPARA 06.03";

TEST(Koviltra, OpeningScreenChecksAndUpdate) {
  ScriptedRun r;
  const ControlTable ctr;
  const SettingsTable ss;
  r.put("s_ctr.dbf", ctr.build());
  r.put("s_ss.dbf", ss.build());
  // Whatever the console showed before goes with the first statement.
  r.console().set_text(0, 0, U"$ previous output");
  r.console().set_text(20, 5, U"more of it");

  // The screen as the checks begin: the cursor at 7,0 and nothing cleared.
  std::vector<std::string> rows_at_check;
  int cursor_row = -1, cursor_col = -1;
  r.files().observer = [&](std::string_view op, const std::string& name) {
    if (op == "present" && name == "s_ctr.dbf") {
      cursor_row = r.console().cursor_row();
      cursor_col = r.console().cursor_col();
      for (int row = 0; row <= 11; ++row) rows_at_check.push_back(r.row(row));
    }
  };

  EXPECT_EQ(r.run(), 0);

  // clang-format off
  const std::vector<std::string> opening = {
      "", "", " PLOM/TRIVA/HELUN/BOSKI", "", " Ajusta DEPARA do NUV", "",
      " Para o Processamento 2026/08 - DEPARA 06.03", "", "", kPrompt, kPrompt, ""};
  EXPECT_EQ(rows_at_check, opening);
  EXPECT_EQ(cursor_row, 7);
  EXPECT_EQ(cursor_col, 0);

  for (int row = 0; row < 25; ++row) {
    std::string want;
    if (row < static_cast<int>(opening.size())) want = opening[static_cast<std::size_t>(row)];
    if (row == 14) want = kSuccess;
    if (row == 16) want = kUpdated;
    EXPECT_EQ(r.row(row), want) << "row " << row;
  }
  // clang-format on
  // Every cell in the standard colour.
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) ASSERT_EQ(r.console().cell(row, col).attr, 0x07);
  EXPECT_EQ(r.console().cursor_row(), 16);
  EXPECT_EQ(r.console().cursor_col(), 24);

  // The tone after the header and after the success screen: 420 Hz, 549 ms.
  ASSERT_EQ(r.tones().size(), 2u);
  for (const auto& tone : r.tones()) {
    EXPECT_EQ(tone.frequency_hz, 420);
    EXPECT_EQ(tone.duration_ms, 549);
  }
  EXPECT_EQ(r.stderr_bytes(), "");
  EXPECT_FALSE(r.console().is_open());

  EXPECT_EQ(r.bytes("s_ctr.dbf"), ctr.build().bytes());
  const std::string before = ss.build().bytes();
  const std::string after = r.bytes("s_ss.dbf");
  EXPECT_EQ(after, ss.with_value("06.03").bytes());
  // Only the five bytes of SS_DPCNES in record 1 differ.
  const std::size_t field = ss.build().header_size() + 1 + 3;
  const std::vector<std::size_t> changed = diff_offsets(before, after);
  ASSERT_FALSE(changed.empty());
  for (std::size_t offset : changed) {
    EXPECT_GE(offset, field);
    EXPECT_LT(offset, field + 5);
  }
  EXPECT_EQ(r.files().opened(), (std::vector<std::string>{"s_ctr.dbf", "s_ss.dbf"}));
}

// ------------------------------------------------------ checks and update

struct CheckCase {
  const char* name;
  std::optional<ControlTable> ctr;
  SettingsTable ss;
  std::array<std::string, 4> rows;  // rows 12, 14, 16, 18
  int exit_code;
  // What SS_DPCNES of record 1 holds afterwards; nothing: file unchanged.
  std::optional<std::string> written;
  std::string stderr_bytes;
  std::vector<InputEvent> keys_after_confirmations;
};

std::array<std::string, 4> notice(const std::string& message) {
  return {kAttention, " " + message, kCancelled, ""};
}
const std::array<std::string, 4> kSuccessRows{"", kSuccess, kUpdated, ""};
const std::array<std::string, 4> kBlankRows{"", "", "", ""};

ControlTable ctr_with(std::function<void(ControlTable&)> change) {
  ControlTable t;
  change(t);
  return t;
}
SettingsTable ss_with(std::function<void(SettingsTable&)> change) {
  SettingsTable t;
  change(t);
  return t;
}

TEST(Koviltra, ChecksOfTheControlTableAndTheUpdate) {
  const std::string wrong_period = "Data (2026/07) difere do Processamento Vigente (2026/08).";
  // clang-format off
  const CheckCase cases[] = {
      {"missing control table", std::nullopt, {},
       notice("Instalacao do NUV com problema. Sem S_CTR.DBF"), 0, std::nullopt, "", {}},
      {"other period, any flags", ctr_with([](auto& t) { t.period = "202607"; t.flags = {"1", "F", "F", "F", "F"}; }),
       {}, notice(wrong_period), 0, std::nullopt, "", {}},
      {"calculation done", ctr_with([](auto& t) { t.flags = {"1", "F", "F", "F", "F"}; }), {},
       notice("Calculo do credito realizado. Restaure posicao antes do Valor Bruto."), 0,
       std::nullopt, "", {}},
      {"flags 0FFFF", ControlTable{}, {}, kSuccessRows, 0, "06.03", "", {}},
      {"lower-case flag", ctr_with([](auto& t) { t.flags = {"1", "F", "F", "F", "f"}; }), {},
       kSuccessRows, 0, "06.03", "", {}},
      {"period width 8", ctr_with([](auto& t) { t.period_width = 8; }), {}, kSuccessRows, 0,
       "06.03", "", {}},
      {"period width 5", ctr_with([](auto& t) { t.period_width = 5; }), {},
       notice("Data (2026/0 ) difere do Processamento Vigente (2026/08)."), 0, std::nullopt, "", {}},
      {"flags of width 2", ctr_with([](auto& t) { t.flag_width = 2; t.flags = {"1", "F", "F", "F", "F"}; }),
       {}, kSuccessRows, 0, "06.03", "", {}},
      {"empty control table", ctr_with([](auto& t) { t.has_record = false; }), {},
       notice("Data (    /  ) difere do Processamento Vigente (2026/08)."), 0, std::nullopt, "", {}},
      {"deleted first record, calculation done",
       ctr_with([](auto& t) { t.deleted = true; t.flags = {"1", "F", "F", "F", "F"}; }), {},
       notice("Calculo do credito realizado. Restaure posicao antes do Valor Bruto."), 0,
       std::nullopt, "", {}},
      {"deleted first record", ctr_with([](auto& t) { t.deleted = true; }), {}, kSuccessRows, 0,
       "06.03", "", {}},
      // The version could not be stored: no success screen claims it.
      {"empty settings table", ControlTable{}, ss_with([](auto& t) { t.records = false; }),
       notice("DEPARA 06.03 nao gravado em S_SS.DBF"), 0, std::nullopt, "", {}},
      {"SS_DPCNES width 4", ControlTable{}, ss_with([](auto& t) { t.width = 4; t.value = "05.0"; }),
       kSuccessRows, 0, "06.0", "", {}},
      {"SS_DPCNES width 10", ControlTable{}, ss_with([](auto& t) { t.width = 10; }), kSuccessRows,
       0, "06.03     ", "", {}},
      {"no field SS_DPCNES", ControlTable{}, ss_with([](auto& t) { t.field_name = "SS_OUTRO"; }),
       kBlankRows, 1, std::nullopt,
       "\r\nError BASE/1003  Variable does not exist: SS_DPCNES\r\nCalled from KOVILTRA(50)  ",
       {keys::ch('q')}},
      {"numeric period", ctr_with([](auto& t) { t.period_kind = 'N'; }), {}, kBlankRows, 1,
       std::nullopt, "\r\nError BASE/1071  Argument error: =\r\nCalled from KOVILTRA(31)  ",
       {keys::enter()}},  // Enter takes the only option, Quit
      {"field WDATPRO in the control table",
       ctr_with([](auto& t) { t.period = "202511"; t.wdatpro_field = "202511"; }), {},
       kSuccessRows, 0, "06.03", "", {}},
  };
  // clang-format on
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    if (c.ctr) r.put("s_ctr.dbf", c.ctr->build());
    r.put("s_ss.dbf", c.ss.build());
    std::vector<InputEvent> keys{keys::enter(), keys::enter()};
    keys.insert(keys.end(), c.keys_after_confirmations.begin(), c.keys_after_confirmations.end());
    r.keys(keys);

    EXPECT_EQ(r.run(), c.exit_code);
    EXPECT_EQ(r.row(12), c.rows[0]);
    EXPECT_EQ(r.row(14), c.rows[1]);
    EXPECT_EQ(r.row(16), c.rows[2]);
    EXPECT_EQ(r.row(18), c.rows[3]);
    EXPECT_EQ(r.stderr_bytes(), c.stderr_bytes);
    EXPECT_EQ(r.console().unread_events(), 0u);
    // A notice or the success screen sounds the tone a second time.
    EXPECT_EQ(r.tones().size(), c.rows[0].empty() && c.rows[1].empty() ? 1u : 2u);

    if (c.ctr) {
      EXPECT_EQ(r.bytes("s_ctr.dbf"), c.ctr->build().bytes());
    }
    EXPECT_EQ(r.bytes("s_ss.dbf"),
              c.written ? c.ss.with_value(*c.written).bytes() : c.ss.build().bytes());
    // The settings table is opened only once every check has passed: for
    // the success screen and for a failure of the write (line 50).
    const bool checks_passed = c.rows == kSuccessRows ||
                               c.rows[1].find("nao gravado") != std::string::npos ||
                               c.stderr_bytes.find("KOVILTRA(50)") != std::string::npos;
    EXPECT_EQ(r.files().opens("s_ss.dbf"), checks_passed ? 1 : 0);
  }
}

// ---------------------------------------------- the error report's box

// The run up to the open of the settings table, with s_ss.dbf missing.
struct MissingSettings {
  MissingSettings() { r.put("s_ctr.dbf", ControlTable{}.build()); }
  ScriptedRun r;
  SettingsTable ss;
};

const ExpectedBox kOpenErrorBox{9,
                                18,
                                14,
                                60,
                                {{10, 20, "Error DBFNTX/1001  Open error: s_ss.dbf"},
                                 {11, 33, "(DOS Error 2)"},
                                 {13, 26, " Quit ", kHighlightColour},
                                 {13, 34, " Retry "},
                                 {13, 43, " Default "}}};

ExpectedBox missing_field_box(std::uint8_t quit_colour, std::uint8_t retry_colour) {
  return ExpectedBox{10,
                     10,
                     14,
                     68,
                     {{11, 14, "Error BASE/1003  Variable does not exist: SS_DPCNES"},
                      {13, 32, " Quit ", quit_colour},
                      {13, 40, " Retry ", retry_colour}}};
}

TEST(Koviltra, MissingSettingsTableRetriedAfterItIsPutBack) {
  MissingSettings m;
  ScriptedRun& r = m.r;
  std::vector<Snapshot> shots;
  r.on_wait([&] {
    shots.push_back(Snapshot::of(r.console()));
    r.keys({keys::right(), keys::enter()});  // Retry, with the file still missing
  });
  r.on_wait([&] {
    shots.push_back(Snapshot::of(r.console()));
    r.put("s_ss.dbf", m.ss.build());
    r.keys({keys::ch('r')});
  });

  EXPECT_EQ(r.run(), 0);
  ASSERT_EQ(shots.size(), 2u);
  const Snapshot after = Snapshot::of(r.console());
  // The screen under the box is the screen before the success rows.
  Snapshot under = after;
  for (int col = 0; col < 80; ++col) {
    under.cells[static_cast<std::size_t>(14 * 80 + col)] = ConsoleCell{};
    under.cells[static_cast<std::size_t>(16 * 80 + col)] = ConsoleCell{};
  }
  EXPECT_EQ(box_differences(shots[0], kOpenErrorBox, under), std::vector<std::string>{});
  EXPECT_EQ(box_differences(shots[1], kOpenErrorBox, under), std::vector<std::string>{});
  EXPECT_EQ(r.row(9), kPrompt);
  EXPECT_EQ(r.row(10), kPrompt);
  EXPECT_EQ(r.row(14), kSuccess);
  EXPECT_EQ(r.row(16), kUpdated);
  EXPECT_EQ(r.stderr_bytes(), "");
  EXPECT_EQ(r.bytes("s_ss.dbf"), m.ss.with_value("06.03").bytes());
}

TEST(Koviltra, MissingSettingsTableDefaultThenEscThenQuit) {
  MissingSettings m;
  ScriptedRun& r = m.r;
  std::vector<Snapshot> shots;
  auto shoot_then = [&](std::vector<InputEvent> keys) {
    return [&r, &shots, keys] {
      shots.push_back(Snapshot::of(r.console()));
      r.keys(keys);
    };
  };
  r.on_wait(shoot_then({keys::ch('d')}));  // open error box: Default
  r.on_wait(shoot_then({keys::right()}));  // missing field box: Retry highlighted
  r.on_wait(shoot_then({keys::esc()}));    // shown again after Esc...
  r.on_wait(shoot_then({keys::ch('q')}));  // ...with Quit highlighted again

  EXPECT_EQ(r.run(), 1);
  ASSERT_EQ(shots.size(), 4u);
  const Snapshot under = Snapshot::of(r.console());
  EXPECT_EQ(box_differences(shots[0], kOpenErrorBox, under), std::vector<std::string>{});
  EXPECT_EQ(box_differences(shots[1], missing_field_box(kHighlightColour, kBoxColour), under),
            std::vector<std::string>{});
  EXPECT_EQ(box_differences(shots[2], missing_field_box(kBoxColour, kHighlightColour), under),
            std::vector<std::string>{});
  EXPECT_EQ(box_differences(shots[3], missing_field_box(kHighlightColour, kBoxColour), under),
            std::vector<std::string>{});
  EXPECT_EQ(r.row(9), kPrompt);
  EXPECT_EQ(r.row(14), "");
  EXPECT_EQ(
      r.stderr_bytes(),
      "\r\nError BASE/1003  Variable does not exist: SS_DPCNES\r\nCalled from KOVILTRA(50)  ");
  EXPECT_FALSE(r.exists("s_ss.dbf"));
  EXPECT_EQ(r.bytes("s_ctr.dbf"), ControlTable{}.build().bytes());
}

TEST(Koviltra, MissingSettingsTableQuit) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"//NOALERT"}}) {
    SCOPED_TRACE(args.empty() ? "box" : "//NOALERT");
    MissingSettings m;
    ScriptedRun& r = m.r;
    r.args = args;
    int waits_at_box = 0;
    r.on_wait([&] {
      ++waits_at_box;
      r.keys({keys::ch('Q')});
    });
    EXPECT_EQ(r.run(), 1);
    // The box is shown only without the switch.
    EXPECT_EQ(waits_at_box, args.empty() ? 1 : 0);
    EXPECT_EQ(r.stderr_bytes(),
              "\r\nError DBFNTX/1001  Open error: s_ss.dbf (DOS Error 2)"
              "\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(49)  ");
    EXPECT_EQ(r.row(9), kPrompt);
    EXPECT_EQ(r.row(10), kPrompt);
    for (int row = 11; row < 25; ++row) EXPECT_EQ(r.row(row), "") << row;
    EXPECT_EQ(r.bytes("s_ctr.dbf"), ControlTable{}.build().bytes());
    EXPECT_FALSE(r.console().is_open());
  }
}

// ---------------------------------------------------- every failure once

struct FailureCase {
  const char* name;
  std::function<void(ScriptedRun&)> setup;
  std::vector<std::string> box_lines;  // the message lines of the box
  std::string buttons;                 // the button row, inside the frame, trimmed
  std::vector<InputEvent> answers;     // the keys given at the successive boxes
  std::string stderr_bytes;
};

TEST(Koviltra, FailuresAsTheOperatorMeetsThem) {
  const std::string kOpen = "\r\nCalled from DBUSEAREA(0)  \r\nCalled from KOVILTRA(";
  // clang-format off
  const FailureCase cases[] = {
      {"control table cannot be opened",
       [](ScriptedRun& r) { r.faults().fail_nth(FsOp::Open, 1, 2); },
       {"Error DBFNTX/1001  Open error: s_ctr.dbf", "(DOS Error 2)"}, "Quit    Retry    Default",
       {keys::ch('q')},
       "\r\nError DBFNTX/1001  Open error: s_ctr.dbf (DOS Error 2)" + kOpen + "30)  "},
      {"settings table with a damaged version byte",
       [](ScriptedRun& r) {
         r.put("s_ss.dbf", SettingsTable{}.build().header_byte(0, 0x04));
       },
       {"Error DBFNTX/1012  Corruption detected: s_ss.dbf"}, "Quit    Retry    Default",
       {keys::ch('q')}, "\r\nError DBFNTX/1012  Corruption detected: s_ss.dbf" + kOpen + "49)  "},
      {"settings table shorter than a header",
       [](ScriptedRun& r) { r.put_bytes("s_ss.dbf", std::string(10, '\x03')); },
       {"Error DBFNTX/1010  Read error: s_ss.dbf"}, "Quit    Retry    Default", {keys::ch('q')},
       "\r\nError DBFNTX/1010  Read error: s_ss.dbf" + kOpen + "49)  "},
      {"settings table with a damaged field description",
       [](ScriptedRun& r) {
         r.put("s_ss.dbf", DbfBuilder().field("SS_DPCNES", 'X', 5).record({"05.01"}));
       },
       {"Error DBFNTX/1012  Corruption detected: s_ss.dbf"}, "Quit    Default", {keys::ch('q')},
       "\r\nError DBFNTX/1012  Corruption detected: s_ss.dbf" + kOpen + "49)  "},
      {"control table open answered Default",
       [](ScriptedRun& r) { r.faults().fail_nth(FsOp::Open, 1, 2); },
       {"Error BASE/1003  Variable does not exist: CTR_MVM"}, "Quit    Retry",
       {keys::ch('d'), keys::ch('r'), keys::ch('q')},
       "\r\nError BASE/1003  Variable does not exist: CTR_MVM\r\nCalled from KOVILTRA(31)  "},
      {"control record unreadable",
       [](ScriptedRun& r) { r.faults().fail_nth(FsOp::Read, 3, 5); },
       {"Error DBFNTX/1010  Read error: s_ctr.dbf", "(DOS Error 5)"}, "Quit", {keys::ch('q')},
       "\r\nError DBFNTX/1010  Read error: s_ctr.dbf (DOS Error 5)\r\nCalled from KOVILTRA(31)  "},
      {"settings record unreadable",
       [](ScriptedRun& r) { r.faults().fail_nth(FsOp::Read, 6, 5); },
       {"Error DBFNTX/1010  Read error: s_ss.dbf", "(DOS Error 5)"}, "Quit", {keys::ch('q')},
       "\r\nError DBFNTX/1010  Read error: s_ss.dbf (DOS Error 5)\r\nCalled from KOVILTRA(50)  "},
      {"comparison with a numeric period",
       [](ScriptedRun& r) { r.put("s_ctr.dbf", ctr_with([](auto& t) { t.period_kind = 'N'; }).build()); },
       {"Error BASE/1071  Argument error: ="}, "Quit", {keys::ch('q')},
       "\r\nError BASE/1071  Argument error: =\r\nCalled from KOVILTRA(31)  "},
      {"join of a numeric flag",
       [](ScriptedRun& r) { r.put("s_ctr.dbf", ctr_with([](auto& t) { t.flag_kind = 'N'; t.flags = {"1", "2", "3", "4", "5"}; }).build()); },
       {"Error BASE/1071  Argument error: ="}, "Quit", {keys::ch('q')},
       "\r\nError BASE/1071  Argument error: =\r\nCalled from KOVILTRA(31)  "},
      {"join of a text and a number",
       [](ScriptedRun& r) {
         DbfBuilder b;
         b.field("CTR_MVM", 'C', 6).field("CTR_CAD", 'C', 1).field("CTR_FPO", 'N', 1);
         b.field("CTR_BDP", 'C', 1).field("CTR_PRD", 'C', 1).field("CTR_CRD", 'C', 1);
         r.put("s_ctr.dbf", b.record({"202608", "1", "2", "F", "F", "F"}));
       },
       {"Error BASE/1081  Argument error: +"}, "Quit", {keys::ch('q')},
       "\r\nError BASE/1081  Argument error: +\r\nCalled from KOVILTRA(31)  "},
      {"missing field SS_DPCNES",
       [](ScriptedRun& r) { r.put("s_ss.dbf", ss_with([](auto& t) { t.field_name = "SS_X"; }).build()); },
       {"Error BASE/1003  Variable does not exist: SS_DPCNES"}, "Quit    Retry",
       {keys::ch('r'), keys::ch('q')},
       "\r\nError BASE/1003  Variable does not exist: SS_DPCNES\r\nCalled from KOVILTRA(50)  "},
      {"numeric SS_DPCNES",
       [](ScriptedRun& r) { r.put("s_ss.dbf", ss_with([](auto& t) { t.kind = 'N'; t.value = "12.34"; }).build()); },
       {"Error DBFNTX/1020  Data type error: SS_DPCNES"}, "Quit    Default", {keys::ch('q')},
       "\r\nError DBFNTX/1020  Data type error: SS_DPCNES\r\nCalled from KOVILTRA(50)  "},
      {"commit cannot write",
       [](ScriptedRun& r) { r.faults().fail_nth(FsOp::Write, 1, 112, /*persistent=*/true); },
       {"Error DBFNTX/1011  Write error: s_ss.dbf", "(DOS Error 112)"}, "Quit", {keys::ch('q')},
       "\r\nError DBFNTX/1011  Write error: s_ss.dbf (DOS Error 112)"
       "\r\nCalled from DBCOMMITALL(0)  \r\nCalled from KOVILTRA(51)  "},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    r.put("s_ss.dbf", SettingsTable{}.build());
    c.setup(r);
    const std::string ctr_before = r.bytes("s_ctr.dbf");
    const std::string ss_before = r.bytes("s_ss.dbf");

    // The last box shown is the one the case describes; the earlier answers
    // lead to it.
    std::vector<std::string> last_box;
    for (const InputEvent& answer : c.answers) {
      r.on_wait([&r, &last_box, answer] {
        last_box = inner_rows(r.console());
        r.keys({answer});
      });
    }
    EXPECT_EQ(r.run(), 1);
    std::vector<std::string> want = c.box_lines;
    want.push_back(c.buttons);
    EXPECT_EQ(last_box, want);
    EXPECT_EQ(r.stderr_bytes(), c.stderr_bytes);
    EXPECT_FALSE(r.console().is_open());
    // A record that could not be written keeps its table open to the end of
    // the process, which writes nothing either.
    r.end_process();
    EXPECT_EQ(r.bytes("s_ctr.dbf"), ctr_before);
    EXPECT_EQ(r.bytes("s_ss.dbf"), ss_before);
  }
}

// Default leaves the field as it was; the run says so instead of claiming
// the update.
TEST(Koviltra, DataTypeErrorAnsweredDefaultEndsWithTheNotStoredNotice) {
  ScriptedRun r;
  const SettingsTable ss = ss_with([](auto& t) {
    t.kind = 'N';
    t.value = "12.34";
  });
  r.put("s_ctr.dbf", ControlTable{}.build());
  r.put("s_ss.dbf", ss.build());
  r.keys({keys::enter(), keys::enter(), keys::ch('d')});
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.row(12), kAttention);
  EXPECT_EQ(r.row(14), " DEPARA 06.03 nao gravado em S_SS.DBF");
  EXPECT_EQ(r.row(16), kCancelled);
  // The record was written back as it was read.
  EXPECT_EQ(r.bytes("s_ss.dbf"), ss.build().bytes());
  EXPECT_EQ(r.faults().count(FsOp::Write), 1u);
  EXPECT_EQ(r.stderr_bytes(), "");
}

// ------------------------------------------- the verdict for every kind

// SS_DPCNES of each field kind the table layer accepts, in a table of the
// version that kind needs (with its memo file where it is memo-stored). The
// verdict after the commit must say what record 1 holds in the file:
// "Atualizado" exactly when the field's bytes there are the version as a
// write stores it, the not-stored notice exactly when they are not. Kinds
// that take no text raise the data type error first; it is answered Default.
struct KindCase {
  const char* name;
  std::uint8_t version;
  const char* memo;  // the memo file's extension; empty: none
  std::uint8_t kind;
  std::uint8_t length;
  std::uint8_t flags;
  std::string before;  // the field's bytes in record 1 before the run
  std::string after;   // ...and in the file afterwards
  enum Verdict { Updated, NotStored, NoVerdict } verdict;
  std::vector<std::string> box;  // the box shown after the confirmations; empty: none
};

TEST(Koviltra, VerdictAfterTheCommitSaysWhatRecordOneHoldsForEveryFieldKind) {
  const std::vector<std::string> type_box{"Error DBFNTX/1020  Data type error: SS_DPCNES",
                                          "Quit    Default"};
  const std::vector<std::string> missing_box{"Error BASE/1003  Variable does not exist: SS_DPCNES",
                                             "Quit    Retry"};
  const std::string zeros4(4, '\0'), zeros8(8, '\0');
  constexpr std::uint8_t kVfp = 0x30;  // with a memo file: byte 28 says so
  using V = KindCase::Verdict;
  // clang-format off
  const KindCase cases[] = {
      {"C width 5", 0x03, "", 'C', 5, 0, "05.01", "06.03", V::Updated, {}},
      {"C width 8", 0x03, "", 'C', 8, 0, "05.01   ", "06.03   ", V::Updated, {}},
      {"N", 0x03, "", 'N', 5, 0, "12.34", "12.34", V::NotStored, type_box},
      // The field takes no text, yet its bytes in the file are the version.
      {"N already holding the version's bytes", 0x03, "", 'N', 5, 0, "06.03", "06.03", V::Updated,
       type_box},
      {"F", 0x03, "", 'F', 5, 0, "12.34", "12.34", V::NotStored, type_box},
      {"D width 8", 0x03, "", 'D', 8, 0, "20260301", "20260301", V::NotStored, type_box},
      {"D width 3", kVfp, "", 'D', 3, 0, "\x7e\x03\x01", "\x7e\x03\x01", V::NotStored, type_box},
      {"D width 4", kVfp, "", 'D', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"L", 0x03, "", 'L', 1, 0, "T", "T", V::NotStored, type_box},
      {"M in a .dbt table, blank reference", 0x83, ".dbt", 'M', 10, 0, "          ", "          ",
       V::NotStored, type_box},
      {"M in a Visual FoxPro table", kVfp, ".fpt", 'M', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"I width 4", kVfp, "", 'I', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"I width 8", kVfp, "", 'I', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"2", kVfp, "", '2', 2, 0, std::string(2, '\0'), std::string(2, '\0'), V::NotStored, type_box},
      {"4", kVfp, "", '4', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"8", kVfp, "", '8', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"B", kVfp, "", 'B', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"Y", kVfp, "", 'Y', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"T timestamp", kVfp, "", 'T', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"T time", kVfp, "", 'T', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"@", kVfp, "", '@', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"=", kVfp, "", '=', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"^", kVfp, "", '^', 8, 0, zeros8, zeros8, V::NotStored, type_box},
      {"+", kVfp, "", '+', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"V in a Visual FoxPro table", kVfp, "", 'V', 8, 0, "05.01   ", "06.03   ", V::Updated, {}},
      {"V short, elsewhere", 0x03, "", 'V', 5, 0, "05.01", "06.03", V::Updated, {}},
      {"V of width 6 or more, elsewhere: memo-stored", 0x83, ".dbt", 'V', 10, 0, "          ",
       "          ", V::NotStored, type_box},
      // Padded with zero bytes, not blanks: stored all the same.
      {"Q", kVfp, "", 'Q', 8, 0, zeros8, "06.03" + std::string(3, '\0'), V::Updated, {}},
      {"Q width 3", kVfp, "", 'Q', 3, 0, std::string(3, '\0'), "06.", V::Updated, {}},
      {"P", kVfp, ".fpt", 'P', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"W", kVfp, ".fpt", 'W', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"G", kVfp, ".fpt", 'G', 4, 0, zeros4, zeros4, V::NotStored, type_box},
      {"0x1A", kVfp, "", 0x1A, 6, 0, "05.01 ", "06.03 ", V::Updated, {}},
      {"0x1B", kVfp, "", 0x1B, 5, 0, "05.01", "06.03", V::Updated, {}},
      {"0x1C, blank reference", 0x83, ".dbt", 0x1C, 10, 0, "          ", "          ", V::NotStored,
       type_box},
      // Null-flag bytes are no field: there is nothing to write into.
      {"0", kVfp, "", '0', 1, 0x01, std::string(1, '\0'), std::string(1, '\0'), V::NoVerdict,
       missing_box},
  };
  // clang-format on
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun r;
    r.put("s_ctr.dbf", ControlTable{}.build());
    DbfBuilder ss;
    const std::string memo = c.memo;
    ss.version(c.version);
    if (c.version == kVfp) ss.header_padding(263);
    if (c.version == kVfp && memo == ".fpt") ss.header_byte(28, 0x02);
    ss.field("SS_CODIGO", 'C', 3).field("SS_DPCNES", c.kind, c.length, 0, c.flags);
    ss.field("SS_QTD", 'N', 5, 2);
    ss.record({"001", c.before, "12.50"}).record({"002", c.before, " 1.00"}).trailing_eof();
    r.put("s_ss.dbf", ss);
    // The memo file, empty of memos (a .dbt header is not read; an .fpt
    // header gives the block size, big-endian at bytes 6 and 7).
    const std::string memo_name = memo.empty() ? "" : "s_ss" + memo;
    std::string memo_bytes(512, '\0');
    if (memo == ".fpt") memo_bytes[7] = 64;
    if (!memo.empty()) r.put_bytes(memo_name, memo_bytes);
    const std::string before = r.bytes("s_ss.dbf");
    ASSERT_EQ(before, ss.bytes());

    std::vector<std::string> box;
    r.on_wait([&] {
      box = inner_rows(r.console());
      r.keys({keys::ch(c.verdict == V::NoVerdict ? 'q' : 'd')});
    });
    EXPECT_EQ(r.run(), c.verdict == V::NoVerdict ? 1 : 0);
    EXPECT_EQ(box, c.box);

    switch (c.verdict) {
      case V::Updated:
        EXPECT_EQ(r.row(12), "");
        EXPECT_EQ(r.row(14), kSuccess);
        EXPECT_EQ(r.row(16), kUpdated);
        break;
      case V::NotStored:
        EXPECT_EQ(r.row(12), kAttention);
        EXPECT_EQ(r.row(14), " DEPARA 06.03 nao gravado em S_SS.DBF");
        EXPECT_EQ(r.row(16), kCancelled);
        break;
      case V::NoVerdict:
        EXPECT_EQ(r.row(12), "");
        EXPECT_EQ(r.row(14), "");
        EXPECT_EQ(r.row(16), "");
        break;
    }
    // Only SS_DPCNES of record 1 may change; the memo file never does.
    std::string want = before;
    want.replace(ss.header_size() + 1 + 3, c.after.size(), c.after);
    EXPECT_EQ(r.bytes("s_ss.dbf"), want);
    if (!memo_name.empty()) {
      EXPECT_EQ(r.bytes(memo_name), memo_bytes);
    }
  }
}

}  // namespace
}  // namespace kov::test
