/*
 * Sorts the finds, reapplies the filter and, when a scan has ended, replaces the panel's text with
 * a summary of it. The sort rearranges only the path list, so the summary's lines, built from the
 * records, keep the order of the walk. Both steps touch the shared finds under findsMutex, which
 * is released while the filter is applied.
 */
#include <cstdint>
#include <mutex>

#include "app/window_state.h"
#include "pathrules/format.h"
#include "results/large_text.h"
#include "results/summary.h"

namespace tessvane::results {

std::string scanSummary(std::size_t pathCount, const std::vector<PathItem>& items) {
  std::size_t directories = 0;
  std::size_t locked = 0;
  std::int64_t totalSize = 0;
  std::size_t lineBytes = 0;
  for (const PathItem& item : items) {
    if (item.IsDir) ++directories;
    if (item.Locked) ++locked;
    // A file system can report anything; the total stops at the largest count instead of overflowing.
    if (__builtin_add_overflow(totalSize, item.Size, &totalSize)) totalSize = INT64_MAX;
    // Beyond its path a line takes at most 40 bytes: 5 for the lock and its space, 4 for the icon,
    // 2 for " [", up to 20 for the number, 8 for " chars] " and 1 for the line break.
    lineBytes += item.Path.size() + 40;
  }

  std::string summary = reserveLargeText(lineBytes + 256);
  summary += "=== Scan Summary ===\n";
  summary += "Total items found: " + std::to_string(pathCount) + "\n";
  summary += "  Directories: " + std::to_string(directories) + "\n";
  summary += "  Files: " + std::to_string(items.size() - directories) + "\n";
  if (locked > 0) summary += "  🔒 Locked: " + std::to_string(locked) + "\n";
  summary += "\nTotal size: " + pathrules::formatSize(totalSize) + "\n\n";
  summary += "Items (showing path length):\n";
  for (const PathItem& item : items) {
    if (item.Locked) summary += "🔒 ";
    summary += item.IsDir ? "📁" : "📄";
    summary += " [";
    summary += std::to_string(item.Length);
    summary += " chars] ";
    summary += item.Path;
    summary += '\n';
  }
  return summary;
}

}  // namespace tessvane::results

namespace tessvane::app {

void WindowState::refreshResults(bool endOfScan) {
  // The rows view the entries that the sort is about to move.
  visiblePaths.clear();
  {
    std::lock_guard lock(findsMutex);
    findIndex.sortPaths(allPaths);
  }
  checkedPaths.clear();
  applyFilter();
  if (endOfScan) {
    std::lock_guard lock(findsMutex);
    // Without finds the panel keeps the text it already has.
    if (!allPaths.empty()) resultsPanel.setText(results::scanSummary(allPaths.size(), pathItems));
  }
  resultList.unhighlight();
  selectedRow = -1;
  statusLabel.text = "Ready";
  progressIndicator.stop();
}

}  // namespace tessvane::app
