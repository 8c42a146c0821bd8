// Time as the run sees it: a monotonic clock in milliseconds, plain sleeps and
// the local calendar time. The real clock is thin; tests use a virtual one.
#pragma once

#include <cstdint>
#include <memory>

namespace kov {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_ms() = 0;
  virtual void sleep_ms(int ms) = 0;
  virtual LocalTime local_time() = 0;
};

std::unique_ptr<Clock> make_system_clock();

// A virtual clock: sleeping advances it at once, so waits cost a test nothing.
class ScriptedClock : public Clock {
 public:
  std::int64_t now_ms() override { return now_; }
  void sleep_ms(int ms) override {
    if (ms > 0) {
      now_ += ms;
      slept_ += ms;
    }
  }
  LocalTime local_time() override { return local_; }

  void advance(std::int64_t ms) { now_ += ms; }
  void set_local_time(const LocalTime& t) { local_ = t; }
  std::int64_t total_slept_ms() const { return slept_; }

 private:
  std::int64_t now_ = 0;
  std::int64_t slept_ = 0;
  LocalTime local_{2026, 12, 15, 10, 30, 45};
};

}  // namespace kov
