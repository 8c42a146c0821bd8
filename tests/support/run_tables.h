// The two tables of a run as the tests build them: the control table and
// the settings table, with every part a test may want to change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/dbf_builder.h"

namespace kov::test {

// The control table: period field and the five stage flags, one record.
struct ControlTable {
  std::string period = "202608";
  std::array<std::string, 5> flags{"0", "F", "F", "F", "F"};
  std::uint8_t period_width = 6;
  std::uint8_t flag_width = 1;
  std::uint8_t period_kind = 'C';
  std::uint8_t flag_kind = 'C';
  bool deleted = false;
  bool has_record = true;
  // Not empty: the table also has a field WDATPRO holding this text.
  std::string wdatpro_field;
  bool obs_field = true;  // a text field CTR_OBS after the flags
  bool eof = false;       // the end-of-file byte after the records

  DbfBuilder build() const {
    DbfBuilder b;
    b.field("CTR_MVM", period_kind, period_width);
    for (const char* name : {"CTR_CAD", "CTR_FPO", "CTR_BDP", "CTR_PRD", "CTR_CRD"}) {
      b.field(name, flag_kind, flag_width);
    }
    if (obs_field) b.field("CTR_OBS", 'C', 10);
    if (!wdatpro_field.empty()) b.field("WDATPRO", 'C', 6);
    if (has_record) {
      std::vector<std::string> values{period, flags[0], flags[1], flags[2], flags[3], flags[4]};
      if (obs_field) values.push_back("obs");
      if (!wdatpro_field.empty()) values.push_back(wdatpro_field);
      b.record(values, deleted);
    }
    return eof ? b.trailing_eof() : b;
  }
};

// The settings table: a code, SS_DPCNES (the field the run writes), a
// numeric field, two records; each part can be changed.
struct SettingsTable {
  std::uint8_t width = 5;
  std::uint8_t kind = 'C';
  std::string value = "05.01";
  std::string field_name = "SS_DPCNES";
  bool records = true;
  std::uint8_t code_width = 3;  // SS_CODIGO: "001", "002"
  bool quantity = true;         // the numeric field SS_QTD
  std::array<std::string, 2> quantities{"12.50", " 1.00"};
  std::string second = "99.99";  // SS_DPCNES of record 2
  bool eof = false;              // the end-of-file byte

  DbfBuilder build() const { return with_value(value); }

  // The same table with SS_DPCNES of record 1 holding v (as the run leaves it).
  DbfBuilder with_value(const std::string& v) const {
    DbfBuilder b;
    b.field("SS_CODIGO", 'C', code_width).field(field_name, kind, width);
    if (quantity) b.field("SS_QTD", 'N', 5, 2);
    if (records) {
      for (std::size_t i = 0; i < 2; ++i) {
        std::string code = std::to_string(i + 1);
        code.insert(0, code_width > code.size() ? code_width - code.size() : 0, '0');
        std::vector<std::string> values{code, i == 0 ? v : second};
        if (quantity) values.push_back(quantities[i]);
        b.record(values);
      }
    }
    return eof ? b.trailing_eof() : b;
  }
};

// The control table with only the period and the flags (these "1FFFF") and
// the end-of-file byte: what the table layer's own tests read.
inline DbfBuilder plain_control_table() {
  ControlTable t;
  t.flags = {"1", "F", "F", "F", "F"};
  t.obs_field = false;
  t.eof = true;
  return t.build();
}

}  // namespace kov::test
