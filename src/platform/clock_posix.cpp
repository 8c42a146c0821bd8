// The real clock on POSIX systems: the monotonic clock, nanosleep and the
// local calendar time.
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace kov {
namespace {

class SystemClock : public Clock {
 public:
  std::int64_t now_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  void sleep_ms(int ms) override {
    if (ms <= 0) return;
    timespec wanted{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    // A signal cuts the sleep short; sleep the rest.
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
  }

  LocalTime local_time() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    LocalTime t;
    if (localtime_r(&now, &tm) == nullptr) return t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace kov
