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

}  // namespace tessvane::bench
