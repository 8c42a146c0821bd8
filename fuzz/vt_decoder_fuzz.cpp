// Fuzzes the terminal input decoder: whatever bytes a terminal (or anyone
// writing to it) sends, decoding never reads out of bounds, always makes
// progress, never asks for more once the input has ended, gives only valid
// characters and positions, and gives the same events however the bytes were
// split into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "platform/vt_decoder.h"

namespace {

struct Result {
  int kind;
  int code;
  int x, y;
};

void check(bool ok) {
  if (!ok) std::abort();
}

// Decodes the reads one after the other; the input ends after the last.
std::vector<Result> decode(const std::vector<std::string_view>& reads, bool reports) {
  std::vector<Result> out;
  std::string buffer;
  kov::VtMouseClicks clicks;
  for (std::size_t r = 0; r < reads.size(); ++r) {
    buffer.append(reads[r]);
    const bool at_end = r + 1 == reads.size();
    while (!buffer.empty()) {
      kov::VtDecodeOptions options;
      options.at_end = at_end;
      options.cursor_reports = reports;
      kov::VtDecoded d = kov::vt_decode(buffer, options);
      if (d.status == kov::VtDecoded::Status::NeedMore) {
        check(!at_end);
        check(d.used == 0);
        check(buffer.size() < kov::kVtMaxSequence + 8);
        break;
      }
      check(d.used > 0 && d.used <= buffer.size());
      if (d.status == kov::VtDecoded::Status::Event) {
        Result res{static_cast<int>(d.kind), 0, 0, 0};
        switch (d.kind) {
          case kov::VtDecoded::Kind::Key: {
            char32_t ch = d.key.ch;
            check(ch <= 0x10ffff && !(ch >= 0xd800 && ch <= 0xdfff) && !(ch >= 0x80 && ch <= 0x9f));
            res.code = kov::translate_key(d.key);
            break;
          }
          case kov::VtDecoded::Kind::Mouse: {
            check(d.mouse.x >= 0 && d.mouse.y >= 0);
            kov::MouseEvent m = clicks.event(d.mouse, 0);
            res.code = static_cast<int>(m.buttons ^ (m.flags << 24));
            res.x = m.x;
            res.y = m.y;
            break;
          }
          case kov::VtDecoded::Kind::ModeReport:
            res.x = d.mode;
            res.y = d.mode_state;
            break;
          case kov::VtDecoded::Kind::CursorReport:
            check(reports);
            res.x = d.report_col;
            res.y = d.report_row;
            break;
        }
        out.push_back(res);
      }
      buffer.erase(0, d.used);
    }
  }
  return out;
}

bool same(const std::vector<Result>& a, const std::vector<Result>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].x != b[i].x || a[i].y != b[i].y) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is cut into reads.
  const unsigned seed = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool reports = seed & 1u;

  const std::vector<Result> whole = decode({bytes}, reports);

  std::vector<std::string_view> reads;
  std::size_t step = 1 + (seed >> 1) % 9;
  for (std::size_t pos = 0; pos < bytes.size();) {
    reads.push_back(bytes.substr(pos, step));
    pos += step;
    step = 1 + (step * 7 + seed) % 11;
  }
  if (reads.empty()) reads.push_back(bytes);
  check(same(whole, decode(reads, reports)));

  std::vector<std::string_view> single;
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) single.push_back(bytes.substr(pos, 1));
  if (!single.empty()) check(same(whole, decode(single, reports)));
  return 0;
}
