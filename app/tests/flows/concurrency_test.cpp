// The UI thread filtering, drawing rows and exporting while a worker appends finds or reads their paths.
// Meant for the ThreadSanitizer build, which reports any access to the finds that skips their lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/testing/harness.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;

// 3,000 long files in one folder of C:\scan, and what a user does with the list meanwhile.
class UiMeanwhile : public ::testing::Test {
 protected:
  static constexpr int kFinds = 3000;

  void SetUp() override {
    for (int i = 0; i < kFinds; ++i) app.fs.addFile(parent + "\\File" + std::to_string(10000 + i));
  }

  // One frame's worth: a filter typed, the last row highlighted and its path copied, now and then the
  // report exported (where the button lets it), and what the worker handed over run.
  void lookAround(int round) {
    const char* const filters[] = {"", "file1", "FILE2", "9", "  ", "no such"};
    app.typeFilter(filters[round % 6]);
    const auto rows = app.rows();
    if (!rows.empty()) {
      app.state.resultList.highlight(rows.size() - 1);
      app.state.copyPathButton.press();
    }
    if (round % 10 == 0) {
      app.state.exportButton.press();
      if (app.dialogs.savePickerOpen()) {
        app.dialogs.answerFileSave(std::unique_ptr<platform::OutputStream>(std::make_unique<testing::RecordingOutputStream>(
            "C:/r.txt", std::make_shared<testing::StreamLog>())));
      }
    }
    app.tasks.runPending();
  }

  AppHarness app;
  const std::string parent = testing::pathOfLength("C:\\scan\\deep", 255);
};

TEST_F(UiMeanwhile, UiReadsTheFindsWhileTheScanWorkerAppendsThem) {
  // Earlier finds on screen, checked, so that the rows the new scan leaves alone are read as well.
  app.scan("C:\\scan");
  app.state.selectAllButton.press();

  app.state.folderPath = "C:\\scan";
  app.state.scanButton.press();
  for (int round = 0; app.state.scanRunning; ++round) lookAround(round);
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
TEST_F(UiMeanwhile, UiReadsTheFindsWhileTheDeletionRunReadsTheirPaths) {
  app.scan("C:\\scan");
  ASSERT_EQ(app.listed().size(), static_cast<std::size_t>(kFinds));

  app.holdRuns = true;
  app.observedFs.beforeRemove = nullptr;  // this thread alone is the UI thread, as in the window
  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(true);
  for (int round = 0; app.state.deletionRunning; ++round) lookAround(round);
  app.finishRun();

  EXPECT_TRUE(app.listed().empty());
  EXPECT_EQ(app.dialogs.last(), testing::information("Success", "All 3000 item(s) deleted successfully!"));
  EXPECT_FALSE(app.fs.exists("\\\\?\\" + parent + "\\File10000"));
}

}  // namespace
}  // namespace tessvane::app
