#include "app/deletion_flow.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "deletion/deletion_run.h"
#include "deletion/move_run.h"
#include "pathrules/remove_path.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "results/unicode_text.h"

namespace tessvane::app {
namespace {

Result<platform::RecordKey> recordKeyOf(WindowState& state) {
  if (!state.recordKey) {
    return Error{"there is no key to seal and prove move records with.", platform::win32_error::kNotSupported};
  }
  return state.recordKey();
}

// No batch deletion starts while a scan fills the list or another deletion runs.
bool batchAllowed(const WindowState& state) {
  return state.adminMode && !state.scanRunning && !state.deletionRunning;
}

// What a deletion run has to say to the window, gathered between two frames: the latest status line
// and the log lines since the last hand-over. The worker posts one task while there is something to
// hand over; the window takes everything at once, so a run of thousands of quick removals costs the
// window one panel append a frame, not one per removal.
class Progress final : public deletion::RunEvents, public std::enable_shared_from_this<Progress> {
 public:
  explicit Progress(WindowState& state) : state_(state) {}

  // Worker thread.
  void progress(std::string status, std::string_view log) override {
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
    // Names are anybody's text: a bidirectional mark in one would reorder the lines drawn around it.
    if (!log.empty()) state_.resultsPanel.append(text::escapeControls(log, /*keepLineBreaks=*/true));
  }

 private:
  WindowState& state_;
  std::mutex mutex_;
  std::string status_;
  std::string log_;
  bool posted_ = false;
};

// UI thread, when the run has ended: the summary, what stays listed, the buttons, the dialog.
void finishRun(WindowState& state, const deletion::Run& run, const deletion::PickedFinds& work) {
  state.resultsPanel.append(text::escapeControls(deletion::summaryText(run), /*keepLineBreaks=*/true));

  // What stays listed is decided by the outcome of each path, not by searching the failure texts: a
  // text search kept deleted paths whose text happens to occur in another path's failure. "Delete All"
  // that went to its end takes every find off the list; stopped, it keeps what it did not delete.
  state.visiblePaths.clear();
  if (run.batch == deletion::Batch::All && !run.stopped) {
    state.finds.clear();
  } else {
    state.finds.unlist(work.rows(), run.deleted);
  }
  state.checkedPaths.clear();
  state.deletionRunning = false;
  state.updateControls();
  state.progressIndicator.stop();
  state.statusLabel.text = "Ready";
  state.refreshResults(false);

  const deletion::Notice notice = deletion::endNotice(run);
  state.dialogs.showInformation(notice.title, notice.message);
}

// What a confirmation is asked for: the finds of one scan, from that scan's root. The answer may come
// after another scan has begun; the work is then not carried out on the finds or the root of that one.
struct Confirmed {
  deletion::Batch batch;
  std::shared_ptr<const deletion::PickedFinds> work;
  std::string root;
  platform::EntryIdentity rootIdentity;
  std::uint64_t scan;
};

// Only the finds' ids are taken: their paths stay in the store, and the run reads each one as it gets to it.
Confirmed askedFor(const WindowState& state, deletion::Batch batch, results::Rows picked) {
  return {batch, std::make_shared<deletion::PickedFinds>(state.finds, std::move(picked)), state.scanRoot,
          state.scanRootIdentity, state.scansStarted};
}

bool stillAllowed(const WindowState& state, const Confirmed& confirmed) {
  return batchAllowed(state) && state.scansStarted == confirmed.scan;
}

void startRun(WindowState& state, Confirmed confirmed) {
  auto run = std::make_shared<deletion::Run>();
  run->batch = confirmed.batch;
  run->root = std::move(confirmed.root);
  run->rootIdentity = confirmed.rootIdentity;
  const std::shared_ptr<const deletion::PickedFinds> work = confirmed.work;
  run->work = work;
  const deletion::Batch batch = run->batch;
  const std::size_t count = work->size();

  state.deletionRunning = true;
  state.stopRequested = false;
  state.updateControls();
  state.statusLabel.text = "Deleting " + std::to_string(count) + " items...";
  state.progressIndicator.start();
  state.resultsPanel.setText(deletion::openingText(batch, count));
  // The previous worker has handed over already (deletionRunning was clear); it may still be returning.
  if (state.deletionWorker.joinable()) state.deletionWorker.join();
  state.deletionWorker = std::thread([&state, run = std::move(run), work] {
    const auto progress = std::make_shared<Progress>(state);
    deletion::carryOut(*run, state.fileSystem, state.stopRequested, *progress);
    // The last hand-over and the end of the run in one task, posted after every report, so that the
    // log is complete before the summary follows it.
    state.tasks.post([&state, run, progress, work] {
      progress->handOver();
      finishRun(state, *run, *work);
    });
  });
}

// The end of a move or restore run, on the UI thread: back to rest, then the dialog.
void settle(WindowState& state, const deletion::Notice& notice) {
  state.checkedPaths.clear();
  state.deletionRunning = false;
  state.updateControls();
  state.progressIndicator.stop();
  state.statusLabel.text = "Ready";
  state.refreshResults(false);
  state.dialogs.showInformation(notice.title, notice.message);
}

// Starts `carry` (the run itself) on the deletion worker with the controls of a run; `finish` takes the
// last hand-over on the UI thread.
template <typename Carry, typename Finish>
void startOnWorker(WindowState& state, std::string status, std::string opening, Carry carry, Finish finish) {
  state.deletionRunning = true;
  state.stopRequested = false;
  state.updateControls();
  state.statusLabel.text = std::move(status);
  state.progressIndicator.start();
  state.resultsPanel.setText(std::move(opening));
  if (state.deletionWorker.joinable()) state.deletionWorker.join();
  state.deletionWorker = std::thread([&state, carry = std::move(carry), finish = std::move(finish)] {
    const auto progress = std::make_shared<Progress>(state);
    carry(*progress);
    state.tasks.post([&state, progress, finish] {
      progress->handOver();
      finish();
    });
  });
}

}  // namespace

void moveSelected(WindowState& state) {
  if (!batchAllowed(state)) return;
  results::Rows picked = state.finds.pick(state.visiblePaths, state.checkedPaths.checkedList());
  if (picked.empty()) {
    state.dialogs.showInformation("No Selection", "Please check items in the list to select them for moving.");
    return;
  }
  auto asked = std::make_shared<Confirmed>(askedFor(state, deletion::Batch::Selected, std::move(picked)));
  state.dialogs.showFolderOpen([&state, asked](ui::Dialogs::FolderResult chosen) {
    if (!chosen.ok() || chosen.value().empty() || !stillAllowed(state, *asked)) return;
    const std::string typed(results::trimWhiteSpace(chosen.value()));
    Result<std::string> absolute = state.fileSystem.makeAbsolute(typed);
    // The destination is opened now and held until the run ends: what the answer agrees to is this
    // folder, whatever its path leads to by the time the run gets there.
    auto run = std::make_shared<deletion::MoveRun>();
    run->root = asked->root;
    run->rootIdentity = asked->rootIdentity;
    run->destination = absolute.ok() ? *absolute : typed;
    run->work = asked->work;
    auto moves = deletion::openDestination(state.fileSystem, run->root, run->rootIdentity, run->destination,
                                           *asked->work);
    if (!moves.ok()) {
      state.dialogs.showError(Error{"cannot move there: " + moves.error().text, moves.error().code});
      return;
    }
    run->moves = std::move(moves).value();
    Result<platform::RecordKey> key = recordKeyOf(state);
    if (!key.ok()) {
      state.dialogs.showError(Error{"cannot move there: " + key.error().text, key.error().code});
      return;
    }
    run->key = std::make_shared<const platform::RecordKey>(*key);
    const std::string message = "Move " + std::to_string(asked->work->size()) + " item(s) to " +
                                text::escapeControls(run->moves->destinationPath()) + "?";
    state.dialogs.showConfirm("Confirm Move", message, [&state, asked, run](bool yes) {
      if (!yes || !stillAllowed(state, *asked)) return;
      const std::shared_ptr<const deletion::PickedFinds> work = asked->work;
      startOnWorker(
          state, "Moving " + std::to_string(work->size()) + " items...", deletion::openingText(*run),
          [&state, run](deletion::RunEvents& events) {
            deletion::carryOut(*run, state.fileSystem, state.stopRequested, events, state.clock.localNow());
            run->moves.reset();  // the destination and the folders on the way are let go on the worker
          },
          [&state, run, work] {
            state.resultsPanel.append(text::escapeControls(deletion::summaryText(*run), /*keepLineBreaks=*/true));
            // Moved finds leave the list as deleted ones do, those below a moved folder with it.
            state.visiblePaths.clear();
            state.finds.unlist(work->rows(), run->moved);
            settle(state, deletion::endNotice(*run));
          });
    });
  });
}

void restoreMoves(WindowState& state) {
  if (!batchAllowed(state)) return;
  state.dialogs.showFileOpen([&state](ui::Dialogs::OpenResult chosen) {
    if (!chosen.ok() || !chosen.value() || !batchAllowed(state)) return;
    const std::unique_ptr<platform::InputStream> stream = std::move(chosen).value();
    const std::string path = stream->path();
    static_cast<void>(stream->close());
    Result<platform::RecordKey> key = recordKeyOf(state);
    if (!key.ok()) {
      state.dialogs.showError(Error{"cannot restore: " + key.error().text, key.error().code});
      return;
    }
    // The record's folder is held from here on, and every root reached and checked: the question names
    // the folders the restore will act in, whatever their paths lead to by the time it is answered.
    Result<deletion::RestoreRun> read = deletion::openRecord(state.fileSystem, path, *key);
    if (!read.ok()) {
      state.dialogs.showError(Error{"cannot read the record: " + text::escapeControls(read.error().text),
                                    read.error().code});
      return;
    }
    auto run = std::make_shared<deletion::RestoreRun>(std::move(read).value());
    const std::size_t count = run->record.lines.size();
    if (count == 0) {
      state.dialogs.showInformation("Nothing To Restore",
                                    "The record holds no moves:\n\n" + text::escapeControls(run->recordPath));
      return;
    }
    const std::string message = "Put back " + std::to_string(count) + " item(s) into " +
                                deletion::restoreTargets(*run) + ", moved as recorded in\n\n" +
                                text::escapeControls(run->recordPath) + "?";
    state.dialogs.showConfirm("Confirm Restore", message, [&state, run, count](bool yes) {
      if (!yes || !batchAllowed(state)) return;
      startOnWorker(
          state, "Restoring " + std::to_string(count) + " items...",
          "Restoring " + std::to_string(count) + " items from " + text::escapeControls(run->recordPath) + "...\n\n",
          [&state, run](deletion::RunEvents& events) {
            deletion::carryOut(*run, state.fileSystem, state.stopRequested, events);
          },
          [&state, run] {
            state.resultsPanel.append(text::escapeControls(deletion::summaryText(*run), /*keepLineBreaks=*/true));
            settle(state, deletion::endNotice(*run));
          });
    });
  });
}

void stopDeletion(WindowState& state) {
  if (!state.deletionRunning) return;
  state.stopRequested = true;
  state.statusLabel.text = "Stopping deletion...";
}

void deleteFile(WindowState& state) {
  if (!state.adminMode || state.deletionRunning) return;
  const std::string target(results::trimWhiteSpace(state.filePath));
  if (target.empty()) {
    state.dialogs.showInformation("Missing File", "Please choose a file to delete.");
    return;
  }
  Result<platform::Attributes> looked = deletion::lookAtTarget(state.fileSystem, target);
  if (!looked.ok()) {
    const Error& failure = looked.error();
    state.dialogs.showError(Error{"cannot access path: " + text::escapeControls(failure.text), failure.code});
    return;
  }
  state.dialogs.showConfirm("Confirm Delete", "Delete this file/folder?\n\n" + text::escapeControls(target),
                            [&state, target, confirmed = looked.value()](bool yes) {
    if (!yes || !state.adminMode || state.deletionRunning) return;
    state.statusLabel.text = "Deleting...";
    // What was asked about goes, not whatever stands under its name by the time the answer comes.
    const Status removed = deletion::removeConfirmed(state.fileSystem, target, confirmed);
    if (!removed.ok()) {
      state.statusLabel.text = "Delete failed";
      state.dialogs.showError(Error{"failed to delete: " + text::escapeControls(removed.error().text), removed.error().code});
      return;
    }
    state.statusLabel.text = "Deleted successfully";
    state.filePath.clear();
    state.fileLabel.text.clear();
    state.dialogs.showInformation("Success", "File/folder removed successfully.");
  });
}

void deleteSelected(WindowState& state) {
  if (!batchAllowed(state)) return;
  results::Rows work = state.finds.pick(state.visiblePaths, state.checkedPaths.checkedList());
  if (work.empty()) {
    state.dialogs.showInformation("No Selection", "Please check items in the list to select them for deletion.");
    return;
  }
  const std::string message =
      "Delete " + std::to_string(work.size()) + " selected item(s)?\n\nThis action cannot be undone.";
  state.dialogs.showConfirm("Confirm Delete", message,
                            [&state, asked = askedFor(state, deletion::Batch::Selected, std::move(work))](bool yes) mutable {
                              if (yes && stillAllowed(state, asked)) startRun(state, std::move(asked));
                            });
}

void deleteAll(WindowState& state) {
  if (!batchAllowed(state)) return;
  results::Rows work;
  state.finds.match("", work);
  if (work.empty()) {
    state.dialogs.showInformation("Nothing To Delete", "Scan to find long-path items first.");
    return;
  }
  const std::string message =
      "Delete ALL " + std::to_string(work.size()) + " item(s)?\n\nThis action cannot be undone!";
  state.dialogs.showConfirm("⚠ Confirm Delete All", message,
                            [&state, asked = askedFor(state, deletion::Batch::All, std::move(work))](bool yes) mutable {
                              if (yes && stillAllowed(state, asked)) startRun(state, std::move(asked));
                            });
}

}  // namespace tessvane::app
