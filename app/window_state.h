// All state of the one window: the data of the last scan, the controls, the services the actions use.
//
// Start-up, as main, the harnesses and the benchmarks run it (app/startup.h):
//   WindowState state(services);        // services outlive the state; the title reads "Tessvane"
//   startUp(state, platform::isAdmin()); // controls, mode, the eleven buttons and every callback, title
//   ... build the layout over the controls ...
//   ... each frame: services.tasks.runPending(), then draw ...
//
// Threads: every member is UI-thread only, except
//   - finds, which the scan worker appends to and which guards itself;
//   - scanRunning, deletionRunning and stopRequested (atomic);
//   - fileSystem, which the scan and deletion workers use.
// The workers never touch a control; they post closures to the task queue, which capture this state.
// Destroy the state before the queue and never run the queue after the state is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/record_key.h"
#include "results/check_marks.h"
#include "results/find_store.h"
#include "results/scan_gaps.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/task_queue.h"

namespace tessvane::scan {
class TableVolumes;
}

namespace tessvane::app {

struct Services {
  platform::FileSystem& fileSystem;
  ui::Dialogs& dialogs;
  ui::Clipboard& clipboard;
  ui::TaskQueue& tasks;
  platform::Clock& clock;
  // Where a scan may read a volume's file table instead of walking; none: it always walks.
  scan::TableVolumes* tableVolumes = nullptr;
  // The key that seals move records and proves them on restore; none: nothing can be moved or restored.
  std::function<Result<platform::RecordKey>()> recordKey = nullptr;
};

struct WindowState {
  explicit WindowState(const Services& services)
      : fileSystem(services.fileSystem),
        dialogs(services.dialogs),
        clipboard(services.clipboard),
        tasks(services.tasks),
        clock(services.clock),
        tableVolumes(services.tableVolumes),
        recordKey(services.recordKey) {}

  // A run still going is told to stop and waited for, so that no worker outlives what it writes to.
  ~WindowState() {
    stopRequested = true;
    if (scanWorker.joinable()) scanWorker.join();
    if (deletionWorker.joinable()) deletionWorker.join();
  }

  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // --- services ----------------------------------------------------------------------------------
  platform::FileSystem& fileSystem;
  ui::Dialogs& dialogs;
  ui::Clipboard& clipboard;
  ui::TaskQueue& tasks;
  platform::Clock& clock;
  scan::TableVolumes* tableVolumes;
  std::function<Result<platform::RecordKey>()> recordKey;

  // --- data ----------------------------------------------------------------------------------------
  std::string folderPath;  // as the picker gave it (forward slashes); shown by folderLabel
  std::string filePath;    // as the picker gave it; shown by fileLabel
  // The root the listed finds were walked from, as the scan was given it. The batch deletions reach each
  // find from here, so that a folder replaced by a link after the scan cannot lead them elsewhere.
  std::string scanRoot;
  // The folder scanRoot led to when the scan began: the deletions refuse to work from the root's path
  // once it leads elsewhere (a folder above it replaced by a link).
  platform::EntryIdentity scanRootIdentity;
  // What the last scan did not see (folders it could not read, a stop): the summary, the status line
  // and the exported report say so.
  results::ScanGaps scanGaps;
  // Scans begun so far: a deletion confirmed for the finds of one scan is not carried out on another's.
  std::uint64_t scansStarted = 0;

  // The finds not deleted, each path once: their list order (walk order while a scan runs, byte order
  // after a refresh) and their records in walk order.
  results::FindStore finds;
  // The rows of resultList: the finds the filter lets through, in list order. While a new scan fills the
  // store they still show the previous finds, until the next applyFilter.
  results::Rows visiblePaths;
  results::CheckMarks checkedPaths;  // by find, over the finds the rows show
  std::ptrdiff_t selectedRow = -1;
  std::atomic<bool> scanRunning{false};
  std::atomic<bool> deletionRunning{false};  // a batch deletion's worker is at work
  std::atomic<bool> stopRequested{false};    // "Stop", for whichever run goes
  bool adminMode = false;
  bool closeRequested = false;  // the window was asked to close while a run went: it closes when it ends

  // Which buttons can be pressed follows from what runs (nothing, a scan, a batch deletion) and the
  // mode, and from nothing else. While a deletion runs, nothing that changes the finds, the check marks
  // or the disk can start; looking, filtering and copying stay available.
  void updateControls();

  // Rewrites countLabel from the checked and visible paths.
  void updateCountLabel();
  // Rebuilds visiblePaths from allPaths and filterEntry's text, refreshes resultList, updates the count.
  void applyFilter();
  // Brings the list back to rest after a scan (endOfScan, writes the summary) or a deletion run.
  void refreshResults(bool endOfScan);

  // --- controls --------------------------------------------------------------------------------------
  std::string windowTitle = "Tessvane";
  ui::Label folderLabel;
  ui::Label fileLabel;
  ui::TextArea resultsPanel;
  ui::Label statusLabel;
  ui::ProgressBar progressIndicator;
  ui::TextEntry filterEntry;
  ui::Label countLabel;
  ui::CheckList resultList;
  ui::Banner adminBanner;

  // In the order the window creates them.
  ui::Button chooseFolderButton;
  ui::Button chooseFileButton;
  ui::Button stopButton;
  ui::Button scanButton;
  ui::Button deleteFileButton;
  ui::Button deleteSelectedButton;
  ui::Button deleteAllButton;
  ui::Button moveSelectedButton;
  ui::Button restoreButton;
  ui::Button selectAllButton;
  ui::Button deselectAllButton;
  ui::Button exportButton;
  ui::Button copyPathButton;

  // The workers; each joined before its next run starts and when the state goes.
  std::thread scanWorker;
  std::thread deletionWorker;
};

}  // namespace tessvane::app
