#include "deletion/deletion_actions.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pathrules/long_path.h"
#include "pathrules/remove_path.h"
#include "results/find_store.h"
#include "results/unicode_text.h"

namespace tessvane::deletion {
namespace {

bool batchAllowed(const app::WindowState& state) { return state.adminMode && !state.scanRunning; }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += lines[i];
  }
  return joined;
}

std::string failureLine(std::string_view path, const Error& error) {
  std::string line = "✗ ";
  line += path;
  line += "\n  Error: ";
  line += error.text;
  return line;
}

void beginRun(app::WindowState& state, std::size_t count) {
  state.deleteSelectedButton.disable();
  state.deleteAllButton.disable();
  state.scanButton.disable();
  state.statusLabel.text = "Deleting " + std::to_string(count) + " items...";
  state.progressIndicator.start();
}

void endRun(app::WindowState& state) {
  state.checkedPaths.clear();
  state.scanButton.enable();
  state.deleteSelectedButton.enable();
  state.deleteAllButton.enable();
  state.progressIndicator.stop();
  state.statusLabel.text = "Ready";
  state.refreshResults(false);
}

std::string progressText(std::size_t position, std::size_t count) {
  return "Deleting " + std::to_string(position) + " of " + std::to_string(count) + "...";
}

void runDeleteSelected(app::WindowState& state, const std::vector<std::string>& work) {
  beginRun(state, work.size());
  state.resultsPanel.setText("Deleting " + std::to_string(work.size()) + " selected items...\n\n");

  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::unordered_set<std::string_view> deleted;
  for (std::size_t i = 0; i < work.size(); ++i) {
    state.statusLabel.text = progressText(i + 1, work.size());
    const Status removed = pathrules::removeFound(state.scanRoot, work[i], state.fileSystem);
    if (!removed.ok()) {
      failureLines.push_back(failureLine(work[i], removed.error()));
      continue;
    }
    state.resultsPanel.append("✓ Deleted: " + work[i] + "\n");
    deleted.insert(work[i]);
    ++succeeded;
  }

  const std::size_t failed = failureLines.size();
  std::string summary = "\n\n=== Deletion Summary ===\nSucceeded: " + std::to_string(succeeded) +
                        "\nFailed: " + std::to_string(failed) + "\n\n";
  if (failed > 0) summary += "Failed items:\n" + joinLines(failureLines);
  state.resultsPanel.append(summary);

  // What stays listed is decided by the outcome of each path, not by searching the failure texts: a
  // text search kept deleted paths whose text happens to occur in another path's failure.
  results::keepFinds(state, [&deleted](std::string_view path) { return !deleted.contains(path); });
  endRun(state);

  if (failed > 0) {
    state.dialogs.showInformation("Completed With Errors", "Deleted: " + std::to_string(succeeded) +
                                                               "\nFailed: " + std::to_string(failed) +
                                                               "\n\nSee results panel for details.");
  } else {
    state.dialogs.showInformation("Success", "Successfully deleted " + std::to_string(succeeded) + " item(s).");
  }
}

void runDeleteAll(app::WindowState& state, const std::vector<std::string>& work) {
  beginRun(state, work.size());
  state.resultsPanel.setText("Deleting all " + std::to_string(work.size()) + " items...\n\n");

  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  for (std::size_t i = 0; i < work.size(); ++i) {
    state.statusLabel.text = progressText(i + 1, work.size());
    const Status removed = pathrules::removeFound(state.scanRoot, work[i], state.fileSystem);
    if (!removed.ok()) {
      failureLines.push_back(failureLine(work[i], removed.error()));
      state.resultsPanel.append("✗ Failed: " + work[i] + " (Error: " + removed.error().text + ")\n");
      continue;
    }
    ++succeeded;
    if (succeeded % 10 == 0) state.resultsPanel.append("✓ Deleted " + std::to_string(succeeded) + " items...\n");
  }

  const std::size_t failed = failureLines.size();
  std::string summary = "\n\n=== Deletion Summary ===\nTotal items: " + std::to_string(work.size()) +
                        "\nSucceeded: " + std::to_string(succeeded) + "\nFailed: " + std::to_string(failed) +
                        "\n\n";
  summary += failed > 0 ? "Failed items:\n" + joinLines(failureLines) : "✓ All items successfully deleted!";
  state.resultsPanel.append(summary);

  results::clearFinds(state);
  endRun(state);

  if (failed > 0) {
    state.dialogs.showInformation("Completed With Errors", "Deleted: " + std::to_string(succeeded) +
                                                               "\nFailed: " + std::to_string(failed) +
                                                               "\n\nSee results panel for details.");
  } else {
    state.dialogs.showInformation("Success",
                                  "All " + std::to_string(succeeded) + " item(s) deleted successfully!");
  }
}

// The chosen entry must exist before the user is asked. A long path is looked at through its extended
// form as well: Windows refuses the plain form beyond MAX_PATH, and such files are the very ones this
// button is for.
std::optional<Error> unreachable(app::WindowState& state, const std::string& target) {
  auto plain = state.fileSystem.attributes(target, platform::LinkPolicy::NoFollowFinal);
  if (plain.ok()) return std::nullopt;
  const pathrules::MakeAbsolute makeAbsolute = [&state](std::string_view path) {
    return state.fileSystem.makeAbsolute(path);
  };
  if (!pathrules::isLongPath(target, makeAbsolute)) return plain.takeError();
  auto extended = state.fileSystem.attributes(pathrules::toExtended(target, makeAbsolute),
                                              platform::LinkPolicy::NoFollowFinal);
  if (extended.ok()) return std::nullopt;
  return extended.takeError();
}

}  // namespace

void deleteFile(app::WindowState& state) {
  if (!state.adminMode) return;
  const std::string target(results::trimWhiteSpace(state.filePath));
  if (target.empty()) {
    state.dialogs.showInformation("Missing File", "Please choose a file to delete.");
    return;
  }
  if (auto failure = unreachable(state, target)) {
    state.dialogs.showError(Error{"cannot access path: " + failure->text, failure->code});
    return;
  }
  state.dialogs.showConfirm("Confirm Delete", "Delete this file/folder?\n\n" + target, [&state, target](bool yes) {
    if (!yes || !state.adminMode) return;
    state.statusLabel.text = "Deleting...";
    const Status removed = pathrules::removePath(target, state.fileSystem);
    if (!removed.ok()) {
      state.statusLabel.text = "Delete failed";
      state.dialogs.showError(Error{"failed to delete: " + removed.error().text, removed.error().code});
      return;
    }
    state.statusLabel.text = "Deleted successfully";
    state.filePath.clear();
    state.fileLabel.text.clear();
    state.dialogs.showInformation("Success", "File/folder removed successfully.");
  });
}

void deleteSelected(app::WindowState& state) {
  if (!batchAllowed(state)) return;
  std::vector<std::string> work = state.checkedPaths.checkedList();
  if (work.empty()) {
    state.dialogs.showInformation("No Selection", "Please check items in the list to select them for deletion.");
    return;
  }
  const std::string message =
      "Delete " + std::to_string(work.size()) + " selected item(s)?\n\nThis action cannot be undone.";
  state.dialogs.showConfirm("Confirm Delete", message, [&state, work = std::move(work)](bool yes) {
    if (yes && batchAllowed(state)) runDeleteSelected(state, work);
  });
}

void deleteAll(app::WindowState& state) {
  if (!batchAllowed(state)) return;
  std::vector<std::string> work;
  {
    std::lock_guard lock(state.findsMutex);
    work.assign(state.allPaths.begin(), state.allPaths.end());
  }
  if (work.empty()) {
    state.dialogs.showInformation("Nothing To Delete", "Scan to find long-path items first.");
    return;
  }
  const std::string message =
      "Delete ALL " + std::to_string(work.size()) + " item(s)?\n\nThis action cannot be undone!";
  state.dialogs.showConfirm("⚠ Confirm Delete All", message, [&state, work = std::move(work)](bool yes) {
    if (yes && batchAllowed(state)) runDeleteAll(state, work);
  });
}

}  // namespace tessvane::deletion
