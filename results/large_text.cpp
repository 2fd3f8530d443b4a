#include "results/large_text.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessvane::results {

std::string reserveLargeText(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t end = begin + text.capacity();
  const std::uintptr_t alignedBegin = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t alignedEnd = end & ~(kHugePage - 1);
  if (alignedEnd > alignedBegin) {
    // Only a hint: when the kernel declines, the buffer works the same, just with small pages.
    static_cast<void>(madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE));
  }
#endif
  return text;
}

}  // namespace tessvane::results
