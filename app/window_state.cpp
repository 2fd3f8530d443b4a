#include "app/window_state.h"

#include <string>
#include <string_view>

#include "results/summary.h"
#include "results/unicode_text.h"

namespace tessvane::app {

void WindowState::updateControls() {
  const bool scanning = scanRunning;
  const bool deleting = deletionRunning;
  const bool idle = !scanning && !deleting;
  chooseFolderButton.enabled = true;
  chooseFileButton.enabled = true;
  stopButton.enabled = !idle;
  scanButton.enabled = idle;
  deleteFileButton.enabled = adminMode && !deleting;
  deleteSelectedButton.enabled = adminMode && idle;
  deleteAllButton.enabled = adminMode && idle;
  moveSelectedButton.enabled = adminMode && idle;
  restoreButton.enabled = adminMode && idle;
  selectAllButton.enabled = !deleting;
  deselectAllButton.enabled = !deleting;
  exportButton.enabled = !deleting;
  copyPathButton.enabled = true;
}

void WindowState::updateCountLabel() {
  const std::size_t checked = checkedPaths.checkedCount();
  if (visiblePaths.empty()) {
    countLabel.text = "0 items";
  } else if (checked > 0) {
    countLabel.text = std::to_string(checked) + " of " + std::to_string(visiblePaths.size()) + " selected";
  } else {
    countLabel.text = results::counted(visiblePaths.size(), "item", "items");
  }
}

void WindowState::applyFilter() {
  const std::string lowered = results::toLowerCase(filterEntry.text());
  const std::string_view query = results::trimWhiteSpace(lowered);
  // Marks are kept by find: the marks made on rows of an earlier scan's finds go over to the current
  // finds of the same paths.
  if (!finds.isCurrent(visiblePaths) && checkedPaths.checkedCount() > 0) {
    const auto marked = finds.currentIds(visiblePaths, checkedPaths.checkedList());
    checkedPaths.clear();
    for (const auto id : marked) checkedPaths.set(id, true);
  }
  // The rows now show the store's current finds; what an earlier scan left behind can go.
  finds.match(query, visiblePaths);
  resultList.refresh();
  updateCountLabel();
}

void WindowState::refreshResults(bool endOfScan) {
  finds.sortForDisplay();
  checkedPaths.clear();
  applyFilter();
  if (endOfScan && !finds.empty()) resultsPanel.setText(results::scanSummary(finds, scanGaps));
  resultList.unhighlight();
  selectedRow = -1;
  statusLabel.text = endOfScan ? results::statusAfterScan(scanGaps) : "Ready";
  progressIndicator.stop();
}

}  // namespace tessvane::app
