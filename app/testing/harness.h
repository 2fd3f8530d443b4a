// The whole window without its drawing, for flow tests: a WindowState started up the way main starts
// it, over the file system a test brings (WindowHarness) or over an in-memory one (AppHarness).
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "app/testing/fakes.h"
#include "app/window_state.h"
#include "platform/memory_file_system.h"
#include "ui/task_queue.h"

namespace tessvane::testing {

// A path of exactly `units` UTF-16 units: `prefix` followed by backslash-separated runs of 'x'.
inline std::string pathOfLength(std::string prefix, std::size_t units) {
  std::string path = std::move(prefix);
  while (path.size() < units) {
    const std::size_t left = units - path.size();
    if (left <= 2) {
      path.append(left, 'y');
    } else {
      path += '\\';
      path.append(std::min<std::size_t>(left - 1, 100), 'x');
    }
  }
  return path;
}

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

// Whether Scan, Stop, Delete Selected, Delete All and Delete File can be pressed.
struct ButtonStates {
  bool scan, stop, deleteSelected, deleteAll, deleteFile;
  friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};
inline ButtonStates buttons(const app::WindowState& state) {
  return {state.scanButton.enabled, state.stopButton.enabled, state.deleteSelectedButton.enabled,
          state.deleteAllButton.enabled, state.deleteFileButton.enabled};
}

// The whole window without its drawing over a file system the test brings: the host's own file system
// in flow tests that need real files, links and races, or any other backend. Fake dialogs, clipboard and
// clock, and a task queue that the test drains in place of the frame loop.
class WindowHarness {
 public:
  explicit WindowHarness(platform::FileSystem& fileSystem, bool admin = true)
      : state(app::Services{fileSystem, dialogs, clipboard, tasks, clock, nullptr, [] {
          // A fixed key: the flows seal and prove records as the program does, without a key file.
          platform::RecordKey::Bytes bytes{};
          for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
          return Result<platform::RecordKey>(platform::RecordKey(bytes));
        }}) {
    app::startUp(state, admin);
    // A batch deletion runs on a worker. Answering its confirmation lets the run come to its end.
    dialogs.afterAnswer = [this] {
      if (!holdRuns) finishRun();
    };
  }

  FakeDialogs dialogs;
  FakeClipboard clipboard;
  ui::TaskQueue tasks;
  FakeClock clock;
  app::WindowState state;
  const std::thread::id uiThread = std::this_thread::get_id();

  // At every clock reading of the scan worker, runs what the worker has handed over so far and notes
  // the status line. The test thread is then waiting for the worker (finishScan), so the worker's
  // thread stands in for the UI thread.
  std::vector<std::string>& noteStatusAtWorkerReadings() {
    clock.onReading = [this] {
      if (std::this_thread::get_id() == uiThread) return;
      tasks.runPending();
      notedStatus.push_back(state.statusLabel.text);
      notedPanel.push_back(state.resultsPanel.text());
    };
    return notedStatus;
  }
  std::vector<std::string> notedStatus;
  std::vector<std::string> notedPanel;

  // Set by a test that looks at a deletion run while it goes; it then calls finishRun itself.
  bool holdRuns = false;

  // Lets a started deletion run come to its end, then runs on "the UI thread" all it handed over.
  void finishRun() {
    if (state.deletionWorker.joinable()) state.deletionWorker.join();
    tasks.runPending();
  }

  // Lets a started worker run to its end, then runs on "the UI thread" all it handed over.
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
    finishRun();
  }

  // Each row as the list shows it, and whether its box is checked.
  struct ShownRow {
    std::string label;
    bool checked = false;
    friend bool operator==(const ShownRow&, const ShownRow&) = default;
  };
  [[nodiscard]] std::vector<ShownRow> rows() {
    std::vector<ShownRow> shown;
    const std::size_t count = state.resultList.rowCount();
    for (std::size_t i = 0; i < count; ++i) {
      ui::CheckList::Row row;
      state.resultList.updateRow(static_cast<std::ptrdiff_t>(i), row);
      shown.push_back({row.label, row.checked});
    }
    return shown;
  }
  [[nodiscard]] std::vector<std::string> rowLabels() {
    std::vector<std::string> labels;
    for (auto& row : rows()) labels.push_back(row.label);
    return labels;
  }

  // The user ticking or clearing the box of row `index`.
  void setChecked(std::size_t index, bool checked) {
    ui::CheckList::Row row;
    state.resultList.updateRow(static_cast<std::ptrdiff_t>(index), row);
    ASSERT_TRUE(row.onCheckedChanged) << "row " << index << " is not bound";
    row.checked = checked;
    row.onCheckedChanged(checked);
  }

  void typeFilter(std::string text) { state.filterEntry.setText(std::move(text)); }

  [[nodiscard]] std::vector<std::string> visible() const {
    std::vector<std::string> paths;
    for (std::size_t row = 0; row < state.visiblePaths.size(); ++row) {
      paths.emplace_back(state.finds.row(state.visiblePaths, row).path);
    }
    return paths;
  }
  [[nodiscard]] std::vector<std::string> listed() const { return state.finds.listedPaths(); }
  [[nodiscard]] std::vector<std::string> recordPaths() const {
    std::vector<std::string> paths;
    for (const auto& item : state.finds.records()) paths.push_back(item.Path);
    return paths;
  }
  // The checked finds' paths, in the order a deletion of them goes.
  [[nodiscard]] std::vector<std::string> checkedPaths() const {
    return state.finds.paths(state.visiblePaths, state.checkedPaths.checkedList());
  }
};

// The in-memory file system a harness works over, constructed before the window that uses it.
struct InMemoryFiles {
  platform::MemoryFileSystem fs;
  ObservedFileSystem observedFs{fs};
};

// The window over an in-memory file system whose removals the test can watch.
class AppHarness : public InMemoryFiles, public WindowHarness {
 public:
  explicit AppHarness(bool admin = true) : WindowHarness(observedFs, admin) {
    // While a deletion runs, each removal first hands the window what the worker reported, as frames
    // would: the test thread is then waiting for the worker, whose thread stands in for the UI thread.
    observedFs.beforeRemove = [this] {
      if (std::this_thread::get_id() != uiThread) tasks.runPending();
    };
  }
};

}  // namespace tessvane::testing
