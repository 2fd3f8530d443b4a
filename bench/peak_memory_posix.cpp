/*
 * Reads the process's memory peak and processor time from getrusage, giving 0 if the call fails.
 */
#include <sys/resource.h>

#include "bench/headless_window.h"

namespace tessvane::bench {

std::size_t peakResidentBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
}

double processorSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // Joins whole seconds and microseconds: 1 s and 500,000 µs give 1.5.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace tessvane::bench
