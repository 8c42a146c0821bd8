// The real clock on Windows: the tick count since start-up, Sleep and the
// local calendar time of the machine.
#include <windows.h>

#include "platform/clock.h"

namespace kov {
namespace {

class SystemClock : public Clock {
 public:
  std::int64_t now_ms() override { return static_cast<std::int64_t>(GetTickCount64()); }

  void sleep_ms(int ms) override {
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
  }

  LocalTime local_time() override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    return t;
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace kov
