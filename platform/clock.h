#pragma once

#include <chrono>

namespace tessvane::platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Time as the program sees it; tests substitute a clock whose ticks they control.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual std::chrono::nanoseconds monotonicNow() const = 0;
  [[nodiscard]] virtual LocalDateTime localNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::nanoseconds monotonicNow() const override;
  [[nodiscard]] LocalDateTime localNow() const override;
};

}  // namespace tessvane::platform
