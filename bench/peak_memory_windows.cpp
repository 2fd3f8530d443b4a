/*
 * Reads the process's peak working set and processor time from the Windows API, giving 0 if a call
 * fails.
 */
#include <windows.h>
#include <psapi.h>

#include "bench/headless_window.h"

namespace tessvane::bench {

std::size_t peakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

double processorSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    // The high half is widened before shifting, as a DWORD has 32 bits; 15,000,000 ticks of 100 ns
    // give 1.5.
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

}  // namespace tessvane::bench
