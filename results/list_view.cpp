#include "results/list_view.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "results/unicode_text.h"

namespace tessvane::app {

void WindowState::updateCountLabel() {
  const std::size_t checked = checkedPaths.checkedCount();
  if (visiblePaths.empty()) {
    countLabel.text = "0 items";
  } else if (checked > 0) {
    countLabel.text = std::to_string(checked) + " of " + std::to_string(visiblePaths.size()) + " selected";
  } else {
    countLabel.text = std::to_string(visiblePaths.size()) + " items";
  }
}

void WindowState::applyFilter() {
  const std::string lowered = results::toLowerCase(filterEntry.text());
  const std::string_view query = results::trimWhiteSpace(lowered);
  {
    std::lock_guard lock(findsMutex);
    findIndex.collectMatches(query, allPaths, rowScratch);
  }
  // The old rows become the spare buffer: typing into the filter allocates nothing.
  visiblePaths.swap(rowScratch);
  rowScratch.clear();
  // Every row now views allPaths; what earlier scans left behind can go.
  retiredPaths.clear();
  resultList.refresh();
  updateCountLabel();
}

}  // namespace tessvane::app

namespace tessvane::results {
namespace {

struct RowFacts {
  std::int64_t length = 0;
  bool isDir = false;
  bool locked = false;
};

std::optional<RowFacts> rowFacts(const app::WindowState& state, std::size_t row, std::string_view path) {
  std::lock_guard lock(state.findsMutex);
  const auto record = state.findIndex.recordOfRow(row, path, state.allPaths, state.pathItems);
  if (!record) return std::nullopt;
  const PathItem& item = state.pathItems[*record];
  return RowFacts{item.Length, item.IsDir, item.Locked};
}

void updateRow(app::WindowState& state, std::ptrdiff_t index, ui::CheckList::Row& row) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.visiblePaths.size()) return;
  const std::string_view path = state.visiblePaths[static_cast<std::size_t>(index)];
  if (const auto facts = rowFacts(state, static_cast<std::size_t>(index), path)) {
    PathItem record;
    record.Length = facts->length;
    record.IsDir = facts->isDir;
    record.Locked = facts->locked;
    row.label = rowLabel(path, &record);
  } else {
    row.label = rowLabel(path, nullptr);
  }
  // The handler owns its path: the row may outlive the view it was built from.
  row.onCheckedChanged = [&state, bound = std::string(path)](bool checked) {
    // The check marks stand still while a deletion run works through them.
    if (state.deletionRunning) return;
    state.checkedPaths.set(bound, checked);
    state.updateCountLabel();
  };
  row.checked = state.checkedPaths.isChecked(path);
}

}  // namespace

std::string rowLabel(std::string_view path, const PathItem* record) {
  if (record == nullptr) return std::string(path);
  std::string label;
  label.reserve(path.size() + 32);
  if (record->IsDir) label += "📁 ";
  if (record->Locked) label += "🔒 ";
  label += "[";
  label += std::to_string(record->Length);
  label += " chars] ";
  label += path;
  return label;
}

void bindResultList(app::WindowState& state) {
  state.resultList.rowCount = [&state] { return state.visiblePaths.size(); };
  state.resultList.updateRow = [&state](std::ptrdiff_t index, ui::CheckList::Row& row) {
    updateRow(state, index, row);
  };
  state.resultList.onHighlighted = [&state](std::ptrdiff_t index) { state.selectedRow = index; };
  state.resultList.onUnhighlighted = [&state](std::ptrdiff_t index) {
    if (index == state.selectedRow) state.selectedRow = -1;
  };
}

void selectAll(app::WindowState& state) {
  if (state.deletionRunning) return;
  state.checkedPaths.reserveMore(state.visiblePaths.size());
  for (const std::string_view path : state.visiblePaths) state.checkedPaths.set(path, true);
  state.resultList.refresh();
  state.updateCountLabel();
}

void deselectAll(app::WindowState& state) {
  if (state.deletionRunning) return;
  state.checkedPaths.clear();
  state.resultList.refresh();
  state.updateCountLabel();
}

void copySelectedPath(app::WindowState& state) {
  if (state.selectedRow >= 0 && static_cast<std::size_t>(state.selectedRow) < state.visiblePaths.size()) {
    state.clipboard.setText(std::string(state.visiblePaths[static_cast<std::size_t>(state.selectedRow)]));
    state.statusLabel.text = "Path copied to clipboard";
    return;
  }
  state.dialogs.showInformation("No Selection", "Please select an item from the list first.");
}

}  // namespace tessvane::results
