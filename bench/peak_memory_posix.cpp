#include <sys/resource.h>

#include "bench/headless_window.h"

namespace tessvane::bench {

std::size_t peakResidentBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
}

}  // namespace tessvane::bench
