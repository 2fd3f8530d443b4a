#include "deletion/deletion_actions.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pathrules/long_path.h"
#include "pathrules/remove_path.h"
#include "results/unicode_text.h"

namespace tessvane::deletion {
namespace {

// No batch deletion starts while a scan fills the list or another deletion runs.
bool batchAllowed(const app::WindowState& state) {
  return state.adminMode && !state.scanRunning && !state.deletionRunning;
}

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

std::string progressText(std::size_t position, std::size_t count) {
  return "Deleting " + std::to_string(position) + " of " + std::to_string(count) + "...";
}

// What a deletion run has to say to the window, gathered between two frames: the latest status line
// and the log lines since the last hand-over. The worker posts one task while there is something to
// hand over; the window takes everything at once, so a run of thousands of quick removals costs the
// window one panel append a frame, not one per removal.
class Progress : public std::enable_shared_from_this<Progress> {
 public:
  explicit Progress(app::WindowState& state) : state_(state) {}

  // Worker thread.
  void report(std::string status, std::string_view log) {
    bool post = false;
    {
      std::lock_guard lock(mutex_);
      status_ = std::move(status);
      log_.append(log);
      post = !posted_;
      posted_ = true;
    }
    if (post) state_.tasks.post([self = shared_from_this()] { self->handOver(); });
  }

  // UI thread.
  void handOver() {
    std::string status;
    std::string log;
    {
      std::lock_guard lock(mutex_);
      status.swap(status_);
      log.swap(log_);
      posted_ = false;
    }
    if (!status.empty()) state_.statusLabel.text = std::move(status);
    if (!log.empty()) state_.resultsPanel.append(log);
  }

 private:
  app::WindowState& state_;
  std::mutex mutex_;
  std::string status_;
  std::string log_;
  bool posted_ = false;
};

enum class Batch { Selected, All };

// One batch deletion, shared by the worker that carries it out and the window that shows its end.
struct Run {
  Batch batch = Batch::All;
  std::string root;                // the scan's root, as the finds were walked from it
  std::vector<std::string> work;   // the finds, in the order they are deleted
  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::vector<std::string> failureLines;
  std::unordered_set<std::string_view> deleted;  // views of `work`
  bool stopped = false;
};

// UI thread, when the run has ended: the summary, what stays listed, the buttons, the dialog.
void finishRun(app::WindowState& state, const Run& run) {
  const std::size_t failed = run.failureLines.size();
  std::string summary;
  if (run.stopped) summary += "⚠ Deletion stopped by user.\n";
  summary += "\n\n=== Deletion Summary ===\n";
  if (run.batch == Batch::All) summary += "Total items: " + std::to_string(run.attempted) + "\n";
  summary += "Succeeded: " + std::to_string(run.succeeded) + "\nFailed: " + std::to_string(failed) + "\n\n";
  if (failed > 0) {
    summary += "Failed items:\n" + joinLines(run.failureLines);
  } else if (run.batch == Batch::All) {
    summary += "✓ All items successfully deleted!";
  }
  state.resultsPanel.append(summary);

  // What stays listed is decided by the outcome of each path, not by searching the failure texts: a
  // text search kept deleted paths whose text happens to occur in another path's failure. "Delete All"
  // that went to its end takes every find off the list; stopped, it keeps what it did not delete.
  if (run.batch == Batch::All && !run.stopped) {
    state.visiblePaths.clear();
    state.finds.clear();
  } else {
    state.visiblePaths.clear();
    state.finds.keep([&run](std::string_view path) { return !run.deleted.contains(path); });
  }
  state.checkedPaths.clear();
  state.deletionRunning = false;
  state.updateControls();
  state.progressIndicator.stop();
  state.statusLabel.text = "Ready";
  state.refreshResults(false);

  if (failed > 0) {
    state.dialogs.showInformation("Completed With Errors", "Deleted: " + std::to_string(run.succeeded) +
                                                               "\nFailed: " + std::to_string(failed) +
                                                               "\n\nSee results panel for details.");
  } else if (run.batch == Batch::Selected) {
    state.dialogs.showInformation("Success", "Successfully deleted " + std::to_string(run.succeeded) + " item(s).");
  } else {
    state.dialogs.showInformation("Success",
                                  "All " + std::to_string(run.succeeded) + " item(s) deleted successfully!");
  }
}

// The worker: removes each find from the scanned root, reporting as it goes, until the work is done or
// Stop is pressed (the entry at hand is finished first).
void runWorker(app::WindowState& state, const std::shared_ptr<Run>& run) {
  const auto progress = std::make_shared<Progress>(state);
  const std::size_t count = run->work.size();
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (state.stopRequested) {
      run->stopped = true;
      break;
    }
    const std::string& path = run->work[i];
    progress->report(progressText(i + 1, count), {});
    const Status removed = pathrules::removeFound(run->root, path, state.fileSystem);
    ++run->attempted;
    line.clear();
    if (!removed.ok()) {
      run->failureLines.push_back(failureLine(path, removed.error()));
      if (run->batch == Batch::All) line = "✗ Failed: " + path + " (Error: " + removed.error().text + ")\n";
    } else {
      run->deleted.insert(path);
      ++run->succeeded;
      if (run->batch == Batch::Selected) line = "✓ Deleted: " + path + "\n";
      if (run->batch == Batch::All && run->succeeded % 10 == 0) {
        line = "✓ Deleted " + std::to_string(run->succeeded) + " items...\n";
      }
    }
    if (!line.empty()) progress->report(progressText(i + 1, count), line);
  }
  // The last hand-over and the end of the run in one task, posted after every report, so that the log
  // is complete before the summary follows it.
  state.tasks.post([&state, run, progress] {
    progress->handOver();
    finishRun(state, *run);
  });
}

void startRun(app::WindowState& state, Batch batch, std::vector<std::string> work) {
  auto run = std::make_shared<Run>();
  run->batch = batch;
  run->root = state.scanRoot;
  run->work = std::move(work);
  const std::size_t count = run->work.size();

  state.deletionRunning = true;
  state.stopRequested = false;
  state.updateControls();
  state.statusLabel.text = "Deleting " + std::to_string(count) + " items...";
  state.progressIndicator.start();
  state.resultsPanel.setText(batch == Batch::All ? "Deleting all " + std::to_string(count) + " items...\n\n"
                                                 : "Deleting " + std::to_string(count) + " selected items...\n\n");
  // The previous worker has handed over already (deletionRunning was clear); it may still be returning.
  if (state.deletionWorker.joinable()) state.deletionWorker.join();
  state.deletionWorker = std::thread([&state, run = std::move(run)] { runWorker(state, run); });
}

}  // namespace

void stopDeletion(app::WindowState& state) {
  if (!state.deletionRunning) return;
  state.stopRequested = true;
  state.statusLabel.text = "Stopping deletion...";
}

namespace {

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
  if (!state.adminMode || state.deletionRunning) return;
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
    if (!yes || !state.adminMode || state.deletionRunning) return;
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
  std::vector<std::string> work = state.finds.paths(state.visiblePaths, state.checkedPaths.checkedList());
  if (work.empty()) {
    state.dialogs.showInformation("No Selection", "Please check items in the list to select them for deletion.");
    return;
  }
  const std::string message =
      "Delete " + std::to_string(work.size()) + " selected item(s)?\n\nThis action cannot be undone.";
  state.dialogs.showConfirm("Confirm Delete", message, [&state, work = std::move(work)](bool yes) mutable {
    if (yes && batchAllowed(state)) startRun(state, Batch::Selected, std::move(work));
  });
}

void deleteAll(app::WindowState& state) {
  if (!batchAllowed(state)) return;
  std::vector<std::string> work = state.finds.listedPaths();
  if (work.empty()) {
    state.dialogs.showInformation("Nothing To Delete", "Scan to find long-path items first.");
    return;
  }
  const std::string message =
      "Delete ALL " + std::to_string(work.size()) + " item(s)?\n\nThis action cannot be undone!";
  state.dialogs.showConfirm("⚠ Confirm Delete All", message, [&state, work = std::move(work)](bool yes) mutable {
    if (yes && batchAllowed(state)) startRun(state, Batch::All, std::move(work));
  });
}

}  // namespace tessvane::deletion
