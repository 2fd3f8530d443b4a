/*
 * Starts and stops a scan from the window. A start first checks the folder, then marks the window
 * busy and clears the previous finds, and only then launches the worker thread, which shares the
 * window state. A stop merely raises a flag the worker reads, so the scan goes on until it
 * notices.
 */
#include "scan/scan_actions.h"

#include <string>
#include <thread>

#include "results/find_store.h"
#include "results/unicode_text.h"
#include "scan/scan_worker.h"

namespace tessvane::scan {

void startScan(app::WindowState& state) {
  if (state.deletionRunning) return;
  if (state.scanRunning) {
    state.dialogs.showInformation("Scan In Progress", "A scan is already running. Please wait or click Stop.");
    return;
  }
  // Copied because the trimmed view points into folderPath.
  const std::string root(results::trimWhiteSpace(state.folderPath));
  if (root.empty()) {
    state.dialogs.showInformation("Missing Folder", "Please choose a folder first.");
    return;
  }
  auto attributes = state.fileSystem.attributes(root, platform::LinkPolicy::Follow);
  if (!attributes.ok()) {
    const Error& error = attributes.error();
    state.dialogs.showError(Error{"cannot access folder: " + error.text, error.code});
    return;
  }
  if (!attributes->isDirectory) {
    state.dialogs.showInformation("Invalid Folder", "That path is not a directory.");
    return;
  }

  state.scanRunning = true;
  state.updateControls();
  state.statusLabel.text = "Scanning...";
  state.progressIndicator.start();

  // The rows go on showing the previous finds until the list is refreshed.
  state.finds.clear();
  state.scanRoot = root;
  state.resultsPanel.setText("Starting scan of: " + root + "\n\nScanning folders and files...\n");

  // Cleared before the thread exists; clearing it later could wipe out a new Stop.
  state.stopRequested = false;
  const auto startTime = state.clock.monotonicNow();
  // The previous worker has handed over already (scanRunning was clear); it may still be returning.
  if (state.scanWorker.joinable()) state.scanWorker.join();
  // Assigning to a thread that is still joinable would terminate the program, hence the join
  // above.
  state.scanWorker = std::thread([&state, root, startTime] { runScanWorker(state, root, startTime); });
}

void stopScan(app::WindowState& state) {
  state.stopRequested = true;
  state.statusLabel.text = "Stopping scan...";
}

}  // namespace tessvane::scan
