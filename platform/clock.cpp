/*
 * Reads the system's clocks: a steady one for intervals and local calendar time for display
 * fields.
 */
#include "platform/clock.h"

#include <ctime>

namespace tessvane::platform {

std::chrono::nanoseconds SystemClock::monotonicNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

LocalDateTime SystemClock::localNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // tm_year counts from 1900 and tm_mon from 0, so January 2024 arrives as 124 and 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace tessvane::platform
