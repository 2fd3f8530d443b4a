/*
 * Ties the result list to the finds, the filter and the check marks. The list pulls its content
 * through callbacks that read the window state at each call, so whatever changes the rows or marks
 * in bulk must then refresh the list and the count label. Marks go by find id, while the
 * highlighted entry is a row position.
 */
#include "results/list_view.h"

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

// `query` may point into `lowered`, which therefore has to live until the match is done. A filter
// of blanks alone trims to an empty needle and lists every find.
void WindowState::applyFilter() {
  const std::string lowered = results::toLowerCase(filterEntry.text());
  const std::string_view query = results::trimWhiteSpace(lowered);
  // Marks are kept by find: the marks made on rows of an earlier scan's finds go over to the current
  // finds of the same paths.
  if (!finds.isCurrent(visiblePaths) && checkedPaths.checkedCount() > 0) {
    // Must come before match(), which replaces the rows that tell which scan the old ids belong
    // to. Marks whose path the current finds lack are dropped.
    const auto marked = finds.currentIds(visiblePaths, checkedPaths.checkedList());
    checkedPaths.clear();
    for (const auto id : marked) checkedPaths.set(id, true);
  }
  // The rows now show the store's current finds; what an earlier scan left behind can go.
  finds.match(query, visiblePaths);
  resultList.refresh();
  updateCountLabel();
}

}  // namespace tessvane::app

namespace tessvane::results {
namespace {

// An index outside the current rows leaves `row` as it was.
void updateRow(app::WindowState& state, std::ptrdiff_t index, ui::CheckList::Row& row) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.visiblePaths.size()) return;
  const auto at = static_cast<std::size_t>(index);
  const FindView find = state.finds.row(state.visiblePaths, at);
  row.label = rowLabel(find);
  const std::uint32_t id = state.visiblePaths.id(at);
  // Captures the find's id rather than the row index, so the mark reaches the same find even if a
  // filter has since moved the rows.
  row.onCheckedChanged = [&state, id](bool checked) {
    // The check marks stand still while a deletion run works through them.
    if (state.deletionRunning) return;
    state.checkedPaths.set(id, checked);
    state.updateCountLabel();
  };
  row.checked = state.checkedPaths.isChecked(id);
}

}  // namespace

// A locked folder of length 12 reads "📁 🔒 [12 chars] " and then its path.
std::string rowLabel(const FindView& find) {
  if (!find.recorded) return std::string(find.path);
  std::string label;
  // The icons and fixed text take at most 19 bytes, which leaves 13 for the digits before the
  // string must grow.
  label.reserve(find.path.size() + 32);
  if (find.isDirectory) label += "📁 ";
  if (find.locked) label += "🔒 ";
  label += "[";
  label += std::to_string(find.length);
  label += " chars] ";
  label += find.path;
  return label;
}

std::string rowLabel(std::string_view path, const PathItem* record) {
  if (record == nullptr) return std::string(path);
  // The values follow FindView's field order; `recorded` keeps its default of true, so the full
  // label is built.
  return rowLabel(FindView{path, record->Length, record->IsDir, record->Size, record->Locked, record->LockError});
}

void bindResultList(app::WindowState& state) {
  state.resultList.rowCount = [&state] { return state.visiblePaths.size(); };
  state.resultList.updateRow = [&state](std::ptrdiff_t index, ui::CheckList::Row& row) {
    updateRow(state, index, row);
  };
  state.resultList.onHighlighted = [&state](std::ptrdiff_t index) { state.selectedRow = index; };
  state.resultList.onUnhighlighted = [&state](std::ptrdiff_t index) {
    // Compared first, so that a late report for row 3 doesn't wipe a highlight already moved to
    // row 5.
    if (index == state.selectedRow) state.selectedRow = -1;
  };
}

// Marks just the rows the filter shows; marks on hidden finds stay as they are.
void selectAll(app::WindowState& state) {
  if (state.deletionRunning) return;
  for (std::size_t row = 0; row < state.visiblePaths.size(); ++row) state.checkedPaths.set(state.visiblePaths.id(row), true);
  state.resultList.refresh();
  state.updateCountLabel();
}

// Unlike selectAll, this also drops the marks of finds the filter hides.
void deselectAll(app::WindowState& state) {
  if (state.deletionRunning) return;
  state.checkedPaths.clear();
  state.resultList.refresh();
  state.updateCountLabel();
}

void copySelectedPath(app::WindowState& state) {
  // The bounds are tested anew because a filter may have shortened the list since the row was
  // highlighted.
  if (state.selectedRow >= 0 && static_cast<std::size_t>(state.selectedRow) < state.visiblePaths.size()) {
    state.clipboard.setText(std::string(state.finds.row(state.visiblePaths, static_cast<std::size_t>(state.selectedRow)).path));
    state.statusLabel.text = "Path copied to clipboard";
    return;
  }
  state.dialogs.showInformation("No Selection", "Please select an item from the list first.");
}

}  // namespace tessvane::results
