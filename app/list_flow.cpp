#include "app/list_flow.h"

#include <memory>
#include <string>
#include <utility>

#include "results/export.h"
#include "results/row_label.h"
#include "results/unicode_text.h"

namespace tessvane::app {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// How much of `path` the scanned root spells, as the picker gave it (forward slashes) or as typed; 0
// when the path does not start with it (a row of an earlier scan).
std::size_t rootLength(std::string_view path, std::string_view root) {
  if (root.size() > path.size()) return 0;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (path[i] != root[i] && !(isSeparator(path[i]) && isSeparator(root[i]))) return 0;
  }
  return root.size();
}

// Where a row too wide for the list may be cut: the marks and "[N chars] " stay, and the text the filter
// matched stays in sight, taken after the scanned folder where it occurs there too (every row holds the
// folder, so a match in it tells nothing about the row).
ui::PathCutHints rowCut(const WindowState& state, std::string_view label, std::string_view path) {
  ui::PathCutHints hints;
  hints.pathBegin = label.size() - path.size();
  const std::string lowered = results::toLowerCase(state.filterEntry.text());
  const std::string_view needle = results::trimWhiteSpace(lowered);
  const std::size_t afterRoot = rootLength(path, state.scanRoot);
  if (const auto match = results::findIgnoringCase(path, needle, afterRoot)) {
    hints.keepBegin = hints.pathBegin + match->begin;
    hints.keepEnd = hints.pathBegin + match->end;
  }
  return hints;
}

void updateRow(WindowState& state, std::ptrdiff_t index, ui::CheckList::Row& row) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.visiblePaths.size()) return;
  const auto at = static_cast<std::size_t>(index);
  const results::FindView find = state.finds.row(state.visiblePaths, at);
  row.label = results::rowLabel(find);
  row.spokenLabel = std::string(find.path);
  row.cut = rowCut(state, row.label, find.path);
  const std::uint32_t id = state.visiblePaths.id(at);
  row.onCheckedChanged = [&state, id](bool checked) {
    // The check marks stand still while a deletion run works through them.
    if (state.deletionRunning) return;
    state.checkedPaths.set(id, checked);
    state.updateCountLabel();
  };
  row.checked = state.checkedPaths.isChecked(id);
}

}  // namespace

void bindResultList(WindowState& state) {
  state.resultList.rowCount = [&state] { return state.visiblePaths.size(); };
  state.resultList.updateRow = [&state](std::ptrdiff_t index, ui::CheckList::Row& row) {
    updateRow(state, index, row);
  };
  state.resultList.onHighlighted = [&state](std::ptrdiff_t index) { state.selectedRow = index; };
  state.resultList.onUnhighlighted = [&state](std::ptrdiff_t index) {
    if (index == state.selectedRow) state.selectedRow = -1;
  };
  state.resultList.rowDetails = [&state](std::ptrdiff_t index) -> std::string {
    if (index < 0 || static_cast<std::size_t>(index) >= state.visiblePaths.size()) return {};
    return results::rowDetails(state.finds.row(state.visiblePaths, static_cast<std::size_t>(index)));
  };
  state.resultList.onCopy = [&state] { copySelectedPath(state); };
}

void selectAll(WindowState& state) {
  if (state.deletionRunning) return;
  for (std::size_t row = 0; row < state.visiblePaths.size(); ++row) {
    state.checkedPaths.set(state.visiblePaths.id(row), true);
  }
  state.resultList.refresh();
  state.updateCountLabel();
}

void deselectAll(WindowState& state) {
  if (state.deletionRunning) return;
  state.checkedPaths.clear();
  state.resultList.refresh();
  state.updateCountLabel();
}

void copySelectedPath(WindowState& state) {
  if (state.selectedRow >= 0 && static_cast<std::size_t>(state.selectedRow) < state.visiblePaths.size()) {
    const auto row = static_cast<std::size_t>(state.selectedRow);
    state.clipboard.setText(std::string(state.finds.row(state.visiblePaths, row).path));
    state.statusLabel.text = "Path copied to clipboard";
    return;
  }
  state.dialogs.showInformation("No Selection", "Please select an item from the list first.");
}

void exportList(WindowState& state) {
  // The list is about to change and the disk is being worked on: the report waits for the run's end.
  if (state.deletionRunning) return;
  if (state.finds.empty()) {
    state.dialogs.showInformation("Nothing to Export", "Scan to find long-path items first.");
    return;
  }
  state.dialogs.showFileSave(
      results::suggestedExportName(state.clock.localNow()), [&state](ui::Dialogs::SaveResult chosen) {
        if (!chosen.ok() || !chosen.value()) return;
        const std::unique_ptr<platform::OutputStream> stream = std::move(chosen).value();
        if (auto failure = results::writeReport(*stream, state.finds, state.clock.localNow(), state.scanGaps)) {
          // A short or unfinished report must not pass for a complete one.
          state.dialogs.showError(Error{"failed to export: " + failure->text, failure->code});
          return;
        }
        state.dialogs.showInformation("Success", "List exported successfully!");
      });
}

}  // namespace tessvane::app
