#include "results/summary.h"

#include <cstdint>

#include "pathrules/format.h"
#include "results/large_text.h"

namespace tessvane::results {

std::string scanSummary(const FindStore& finds, const ScanGaps& gaps) {
  std::size_t count = 0;
  std::size_t directories = 0;
  std::size_t locked = 0;
  std::int64_t totalSize = 0;
  std::size_t lineBytes = 0;
  finds.forEachInWalkOrder([&](const FindView& find) {
    ++count;
    if (find.isDirectory) ++directories;
    if (find.locked) ++locked;
    lineBytes += find.path.size() + 40;
    // A folder counts as nothing, whatever its directory blocks take: Windows reports 0 for a
    // folder, a POSIX file system the size of its listing (4 KiB and up), and the total would
    // otherwise depend on where the scan ran.
    if (find.isDirectory) return;
    // A file system can report anything; the total stops at the largest count instead of overflowing.
    if (__builtin_add_overflow(totalSize, find.size, &totalSize)) totalSize = INT64_MAX;
  });

  std::string summary = reserveLargeText(lineBytes + 256);
  summary += "=== Scan Summary ===\n";
  summary += "Total items found: " + std::to_string(count) + "\n";
  summary += "  Directories: " + std::to_string(directories) + "\n";
  summary += "  Files: " + std::to_string(count - directories) + "\n";
  if (locked > 0) summary += "  🔒 Locked: " + std::to_string(locked) + "\n";
  summary += "\nTotal size: " + pathrules::formatSize(totalSize) + "\n\n";
  if (const std::string notice = gapsNotice(gaps); !notice.empty()) summary += notice + "\n";
  summary += "Items (showing path length):\n";
  finds.forEachInWalkOrder([&summary](const FindView& find) {
    if (find.locked) summary += "🔒 ";
    summary += find.isDirectory ? "📁" : "📄";
    summary += " [";
    summary += std::to_string(find.length);
    summary += " chars] ";
    summary += find.path;
    summary += '\n';
  });
  return summary;
}

}  // namespace tessvane::results
