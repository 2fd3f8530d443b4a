#include "app/scan_flow.h"

#include <string>
#include <thread>
#include <utility>

#include "results/unicode_text.h"
#include "scan/scan_run.h"

namespace tessvane::app {
namespace {

// The scan's events, posted to the UI thread in the order they happen.
class PostedScanEvents final : public scan::ScanEvents {
 public:
  explicit PostedScanEvents(WindowState& state) : state_(state) {}

  void status(std::string text) override {
    state_.tasks.post([&state = state_, text = std::move(text)] { state.statusLabel.text = text; });
  }

  void log(std::string text) override {
    state_.tasks.post([&state = state_, text = std::move(text)] { state.resultsPanel.append(text); });
  }

  // One task: no scan can start between the re-enabled scan button and the refresh.
  void ended(scan::ScanEnd end) override {
    state_.tasks.post([&state = state_, report = std::move(end.report), rootIdentity = end.rootIdentity,
                       gaps = std::move(end.gaps)]() mutable {
      if (report) state.resultsPanel.setText(*report);
      state.scanRootIdentity = rootIdentity;
      state.scanGaps = std::move(gaps);
      state.scanRunning = false;
      state.updateControls();
      state.refreshResults(true);
    });
  }

 private:
  WindowState& state_;
};

}  // namespace

void startScan(WindowState& state) {
  if (state.deletionRunning) return;
  if (state.scanRunning) {
    state.dialogs.showInformation("Scan In Progress", "A scan is already running. Please wait or click Stop.");
    return;
  }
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
  ++state.scansStarted;
  // Known once the walk has opened the root.
  state.scanRootIdentity = {};
  state.scanGaps = {};
  state.resultsPanel.setText("Starting scan of: " + root + "\n\nScanning folders and files...\n");

  state.stopRequested = false;
  const auto startTime = state.clock.monotonicNow();
  // The previous worker has handed over already (scanRunning was clear); it may still be returning.
  if (state.scanWorker.joinable()) state.scanWorker.join();
  state.scanWorker = std::thread([&state, root, startTime] {
    PostedScanEvents events(state);
    scan::runScan(scan::ScanJob{state.fileSystem, state.clock, root, startTime, state.stopRequested, state.finds,
                                state.tableVolumes},
                  events);
  });
}

void stopScan(WindowState& state) {
  state.stopRequested = true;
  state.statusLabel.text = "Stopping scan...";
}

}  // namespace tessvane::app
