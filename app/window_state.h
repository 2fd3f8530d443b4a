// All state of the one window: the data of the last scan, the controls, the services the actions use.
//
// Start-up, as main runs it (app/startup.h):
//   WindowState state(services);        // services outlive the state; the title reads "Tessvane"
//   createControls(state);              // texts, placeholders and initial states of the display controls
//   state.adminMode = platform::isAdmin();
//   wireActions(state);                 // the eleven buttons (labels, icons, enabled) and every callback
//   ... build the layout over the controls ...
//   applyMode(state);                   // title, banner, delete buttons for the mode
//   ... each frame: services.tasks.runPending(), then draw ...
//
// Threads: every member is UI-thread only, except
//   - allPaths, pathItems and findIndex, which the scan worker appends to: touch them only while
//     holding findsMutex, and never hold it across a frame (a row takes it for its own lookup only);
//   - scanRunning, deletionRunning and stopRequested (atomic);
//   - fileSystem, which the scan and deletion workers use.
// The workers never touch a control; they post closures to the task queue, which capture this state.
// Destroy the state before the queue and never run the queue after the state is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "results/check_marks.h"
#include "results/find_index.h"
#include "results/path_item.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/task_queue.h"

namespace tessvane::app {

struct Services {
  platform::FileSystem& fileSystem;
  ui::Dialogs& dialogs;
  ui::Clipboard& clipboard;
  ui::TaskQueue& tasks;
  platform::Clock& clock;
};

struct WindowState {
  explicit WindowState(const Services& services)
      : fileSystem(services.fileSystem),
        dialogs(services.dialogs),
        clipboard(services.clipboard),
        tasks(services.tasks),
        clock(services.clock) {}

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

  // --- data ----------------------------------------------------------------------------------------
  std::string folderPath;  // as the picker gave it (forward slashes); shown by folderLabel
  std::string filePath;    // as the picker gave it; shown by fileLabel
  // The root the listed finds were walked from, as the scan was given it. The batch deletions reach each
  // find from here, so that a folder replaced by a link after the scan cannot lead them elsewhere.
  std::string scanRoot;

  mutable std::mutex findsMutex;  // guards allPaths, pathItems and findIndex
  // The finds not deleted: walk order while a scan runs, byte order after a refresh. A deque, so that
  // appending never moves an entry that a visible row still refers to.
  std::deque<std::string> allPaths;
  std::vector<results::PathItem> pathItems;  // one per entry of allPaths, always in walk order
  results::FindIndex findIndex;

  // The rows of resultList: views of entries of allPaths, or of retiredPaths while a new scan fills
  // allPaths and the list still shows the previous finds. Whatever reorders or shrinks allPaths
  // empties visiblePaths first.
  std::vector<std::string_view> visiblePaths;
  std::vector<std::deque<std::string>> retiredPaths;  // UI thread only; released by the next applyFilter
  std::vector<std::string_view> rowScratch;           // applyFilter's spare buffer, kept for its capacity

  results::CheckMarks checkedPaths;
  std::ptrdiff_t selectedRow = -1;
  std::atomic<bool> scanRunning{false};
  std::atomic<bool> deletionRunning{false};  // a batch deletion's worker is at work
  std::atomic<bool> stopRequested{false};    // "Stop", for whichever run goes
  bool adminMode = false;
  bool closeRequested = false;  // the window was asked to close while a run went: it closes when it ends

  // Which buttons can be pressed follows from what runs (nothing, a scan, a batch deletion) and the
  // mode, and from nothing else. While a deletion runs, nothing that changes the finds, the check marks
  // or the disk can start; looking, filtering and copying stay available.
  void updateControls() {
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
    selectAllButton.enabled = !deleting;
    deselectAllButton.enabled = !deleting;
    exportButton.enabled = !deleting;
    copyPathButton.enabled = true;
  }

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
  ui::Button selectAllButton;
  ui::Button deselectAllButton;
  ui::Button exportButton;
  ui::Button copyPathButton;

  // The workers; each joined before its next run starts and when the state goes.
  std::thread scanWorker;
  std::thread deletionWorker;
};

}  // namespace tessvane::app
