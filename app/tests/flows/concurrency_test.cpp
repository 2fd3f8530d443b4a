// The UI thread filtering, drawing rows and exporting while the worker appends finds. Meant for the
// ThreadSanitizer build, which reports any access to the finds that skips their lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/testing/harness.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;

TEST(ScanConcurrency, UiReadsTheFindsWhileTheWorkerAppendsThem) {
  AppHarness app;
  const std::string parent = testing::pathOfLength("C:\\scan\\deep", 255);
  constexpr int kFinds = 3000;
  for (int i = 0; i < kFinds; ++i) app.fs.addFile(parent + "\\File" + std::to_string(10000 + i));
  // Earlier finds on screen, checked, so that the rows the new scan leaves alone are read as well.
  app.scan("C:\\scan");
  app.state.selectAllButton.press();

  app.state.folderPath = "C:\\scan";
  app.state.scanButton.press();
  int rounds = 0;
  const char* const filters[] = {"", "file1", "FILE2", "9", "  ", "no such"};
  while (app.state.scanRunning) {
    app.typeFilter(filters[rounds % 6]);
    const auto rows = app.rows();
    if (!rows.empty()) {
      app.state.resultList.highlight(rows.size() - 1);
      app.state.copyPathButton.press();
    }
    if (rounds % 10 == 0) {
      app.state.exportButton.press();
      if (app.dialogs.savePickerOpen()) {
        app.dialogs.answerFileSave(std::unique_ptr<platform::OutputStream>(std::make_unique<testing::RecordingOutputStream>(
            "C:/r.txt", std::make_shared<testing::StreamLog>())));
      }
    }
    app.tasks.runPending();
    ++rounds;
  }
  app.finishScan();

  app.typeFilter("");
  const auto listed = app.listed();
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kFinds));
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(app.visible(), listed);
  EXPECT_EQ(app.state.countLabel.text, std::to_string(kFinds) + " items");
  EXPECT_EQ(app.rows().back().label, "[" + std::to_string(parent.size() + 10) + " chars] " + listed.back());
}

// A deletion run reads each path from the finds as it reaches it, while the UI thread filters, draws
// rows and copies paths from the same finds.
TEST(DeletionConcurrency, UiReadsTheFindsWhileTheRunReadsTheirPaths) {
  AppHarness app;
  const std::string parent = testing::pathOfLength("C:\\scan\\deep", 255);
  constexpr int kFinds = 3000;
  for (int i = 0; i < kFinds; ++i) app.fs.addFile(parent + "\\File" + std::to_string(10000 + i));
  app.scan("C:\\scan");
  ASSERT_EQ(app.listed().size(), static_cast<std::size_t>(kFinds));

  app.holdRuns = true;
  app.observedFs.beforeRemove = nullptr;  // this thread alone is the UI thread, as in the window
  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(true);
  int rounds = 0;
  const char* const filters[] = {"", "file1", "FILE2", "9", "no such"};
  while (app.state.deletionRunning) {
    app.typeFilter(filters[rounds % 5]);
    const auto rows = app.rows();
    if (!rows.empty()) {
      app.state.resultList.highlight(rows.size() - 1);
      app.state.copyPathButton.press();
    }
    app.tasks.runPending();
    ++rounds;
  }
  app.finishRun();

  EXPECT_TRUE(app.listed().empty());
  EXPECT_EQ(app.dialogs.last(), testing::information("Success", "All 3000 item(s) deleted successfully!"));
  EXPECT_FALSE(app.fs.exists("\\\\?\\" + parent + "\\File10000"));
}

}  // namespace
}  // namespace tessvane::app
