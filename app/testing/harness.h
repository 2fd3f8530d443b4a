// The whole window without its drawing, for flow tests: a WindowState started up the way main starts
// it, over an in-memory file system, fake dialogs, clipboard and clock, and a task queue that the test
// drains in place of the frame loop.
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

class AppHarness {
 public:
  explicit AppHarness(bool admin = true) {
    app::startUp(state, admin);
    // A batch deletion runs on a worker. Answering its confirmation lets the run come to its end, and
    // while it runs, each removal first hands the window what the worker reported, as frames would:
    // the test thread is then waiting for the worker, whose thread stands in for the UI thread.
    dialogs.afterAnswer = [this] {
      if (!holdRuns) finishRun();
    };
    observedFs.beforeRemove = [this] {
      if (std::this_thread::get_id() != uiThread) tasks.runPending();
    };
  }

  platform::MemoryFileSystem fs;
  ObservedFileSystem observedFs{fs};
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  ui::TaskQueue tasks;
  FakeClock clock;
  app::WindowState state{app::Services{observedFs, dialogs, clipboard, tasks, clock}};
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

}  // namespace tessvane::testing
