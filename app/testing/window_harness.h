// The whole window without its drawing over a file system the test brings: the host's own file system
// in flow tests that need real files, links and races, or any other backend. AppHarness (harness.h) is
// the same over its in-memory file system.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/testing/fakes.h"
#include "app/window_state.h"
#include "ui/task_queue.h"

namespace tessvane::testing {

// What the user sees of the finds and the window's mode: a refused action must leave all of it alone.
struct WindowSnapshot {
  std::vector<std::string> listed, records, visible;
  std::size_t checked = 0;
  std::string count, panel, status, scanRoot;
  bool scanEnabled = false, stopEnabled = false, deleteSelectedEnabled = false, deleteAllEnabled = false;
  bool scanRunning = false;
  friend bool operator==(const WindowSnapshot&, const WindowSnapshot&) = default;
};

inline WindowSnapshot snapshotOf(const app::WindowState& s) {
  WindowSnapshot shot;
  shot.listed = s.finds.listedPaths();
  for (const auto& item : s.finds.records()) shot.records.push_back(item.Path);
  for (std::size_t row = 0; row < s.visiblePaths.size(); ++row) {
    shot.visible.emplace_back(s.finds.row(s.visiblePaths, row).path);
  }
  shot.checked = s.checkedPaths.checkedCount();
  shot.count = s.countLabel.text;
  shot.panel = s.resultsPanel.text();
  shot.status = s.statusLabel.text;
  shot.scanRoot = s.scanRoot;
  shot.scanEnabled = s.scanButton.enabled;
  shot.stopEnabled = s.stopButton.enabled;
  shot.deleteSelectedEnabled = s.deleteSelectedButton.enabled;
  shot.deleteAllEnabled = s.deleteAllButton.enabled;
  shot.scanRunning = s.scanRunning;
  return shot;
}

class WindowHarness {
 public:
  explicit WindowHarness(platform::FileSystem& fileSystem, bool admin = true)
      : state(app::Services{fileSystem, dialogs, clipboard, tasks, clock}) {
    app::startUp(state, admin);
  }

  FakeDialogs dialogs;
  FakeClipboard clipboard;
  ui::TaskQueue tasks;
  FakeClock clock;
  app::WindowState state;

  // Lets a started worker run to its end, then runs all it handed over, as the UI thread would.
  void finishScan() {
    if (state.scanWorker.joinable()) state.scanWorker.join();
    tasks.runPending();
  }
  // Chooses `folder` as the picker would give it, presses "Scan Folder" and lets the scan finish.
  void scan(const std::string& folder) {
    state.folderPath = folder;
    state.scanButton.press();
    finishScan();
  }
  void checkAll() { state.selectAllButton.press(); }
  // Presses the button, answers its confirmation with "Yes" and lets a batch deletion it started end.
  void deleteConfirmed(ui::Button& button) {
    button.press();
    if (dialogs.confirmPending()) dialogs.answerConfirm(true);
    if (state.deletionWorker.joinable()) state.deletionWorker.join();
    tasks.runPending();
  }

  [[nodiscard]] std::vector<std::string> listed() const { return state.finds.listedPaths(); }
  [[nodiscard]] std::vector<std::string> recordPaths() const {
    std::vector<std::string> paths;
    for (const auto& item : state.finds.records()) paths.push_back(item.Path);
    return paths;
  }
};

}  // namespace tessvane::testing
