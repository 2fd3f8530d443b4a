// "Delete All" in the real window while its run goes: the removals are held at one entry while the window
// draws frame after frame, and what a user sees then (the status line, the log so far, which buttons can
// be pressed) is read back from what was drawn; then Stop ends the run. Screenshots of both moments.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/main_window_view.h"
#include "app/startup.h"
#include "app/testing/fakes.h"
#include "app/testing/harness.h"
#include "platform/clock.h"
#include "platform/memory_file_system.h"
#include "ui/application.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::app {
namespace {

using ui::WidgetKind;
using ui::testing::GuiDriver;

constexpr int kFinds = 30;
constexpr int kHeldAt = 12;  // the removal the run waits at, after "✓ Deleted 10 items..."

// The removals run on a worker thread and pass through `onRemove`, which parks the worker at the
// 12th until `release()`. The test goes on drawing frames on its own thread, so `held_` and
// `released_` are shared by two threads and touched only under `mutex_`.
class DeletionRunGui : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::filesystem::temp_directory_path() / "tessvane-deletion-run-prefs";
    std::filesystem::remove_all(prefs_);
    for (int i = 0; i < kFinds; ++i) {
      fs_.addFile(tessvane::testing::pathOfLength("C:\\scan\\n" + std::to_string(10 + i), 280), 10);
    }
    observed_.onRemove = [this](std::string_view) {
      // Only the call that brings the count to exactly 12 waits; earlier and later removals pass
      // straight through.
      if (++removals_ != kHeldAt) return;
      std::unique_lock lock(mutex_);
      held_ = true;
      gate_.notify_all();
      // Waiting gives up the mutex, so `held()` and `release()` can take it, and the predicate
      // lets the worker go on at once if the release came first.
      gate_.wait(lock, [this] { return released_; });
    };

    ui::ApplicationOptions options;
    options.preferencesFile = prefs_ / "preferences";
    options.locale = "en_US.UTF-8";
    auto app = ui::Application::create(observed_, options);
    // Skipping returns from here with `app_`, `state_` and `driver_` still null, and TearDown runs
    // all the same.
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    state_ = std::make_unique<WindowState>(Services{observed_, app_->dialogs(), app_->clipboard(), app_->tasks(), clock_});
    startUp(*state_, true);
    app_->setContent(buildMainWindowView(*state_));
    driver_ = std::make_unique<GuiDriver>(*app_);
  }
  void TearDown() override {
    // The order matters. The worker is freed first, since a test that failed early may have left
    // it waiting. Then go the driver, which uses the application; the content, which was built
    // from the state; the state, which uses the application's services; and last the application
    // itself.
    release();
    driver_.reset();
    if (app_) app_->setContent(nullptr);
    state_.reset();
    app_.reset();
    std::filesystem::remove_all(prefs_);
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    gate_.notify_all();
  }
  [[nodiscard]] bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void shoot(const std::string& name) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(driver_->screenshot(ui::testing::screenshotFolder() / ("deletion-run-" + name + ".png")));
  }
  [[nodiscard]] bool enabled(const char* button) const {
    const auto record = driver_->find(button, WidgetKind::Button);
    return record && record->enabled;
  }

  std::filesystem::path prefs_;
  platform::MemoryFileSystem fs_;
  tessvane::testing::ObservedFileSystem observed_{fs_};
  std::atomic<int> removals_{0};
  std::mutex mutex_;
  std::condition_variable gate_;
  bool held_ = false;
  bool released_ = false;
  platform::SystemClock clock_;
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<WindowState> state_;
  std::unique_ptr<GuiDriver> driver_;
};

TEST_F(DeletionRunGui, TheWindowDrawsTheRunAsItGoesAndStopEndsIt) {
  state_->folderPath = "C:\\scan";
  ASSERT_TRUE(driver_->click("Scan Folder", WidgetKind::Button));
  // Frames are drawn until the scan has handed over and the button is on again. The bound turns a
  // scan that never ends into a failed check instead of a hang.
  for (int i = 0; i < 2000 && !state_->scanButton.enabled; ++i) driver_->frames(1);
  ASSERT_EQ(state_->resultList.rowCount(), static_cast<std::size_t>(kFinds));

  ASSERT_TRUE(driver_->click("Delete All", WidgetKind::Button));
  driver_->frames(2);
  ASSERT_TRUE(driver_->answer("Yes"));
  for (int i = 0; i < 2000 && !held(); ++i) driver_->frames(1);
  ASSERT_TRUE(held()) << "the run never reached the removal it waits at";
  driver_->frames(5);  // the window goes on drawing while the worker waits

  const std::string status = "Deleting " + std::to_string(kHeldAt) + " of " + std::to_string(kFinds) + "...";
  EXPECT_TRUE(driver_->find(status, WidgetKind::Label)) << "status line: " << state_->statusLabel.text;
  // The status names the removal under way, the 12th, while the log so far has only the line
  // written at ten.
  EXPECT_EQ(state_->resultsPanel.text(), "Deleting all " + std::to_string(kFinds) + " items...\n\n✓ Deleted 10 items...\n");
  EXPECT_TRUE(enabled("Stop"));
  for (const char* button : {"Scan Folder", "Delete All", "Delete Selected", "Delete File", "Select All", "Export List"}) {
    EXPECT_FALSE(enabled(button)) << button;
  }
  EXPECT_TRUE(enabled("Copy Selected Path"));
  shoot("while-deleting");

  // Stop must be pressed before the gate opens, or the run could go on past 12. The removal
  // already under way is still completed and counted, which gives 12 deleted and 30 - 12 = 18 rows
  // left.
  ASSERT_TRUE(driver_->click("Stop", WidgetKind::Button));
  release();
  const std::string done = "Stopped after " + std::to_string(kHeldAt) + " of " + std::to_string(kFinds) +
                           " item(s).\nDeleted: " + std::to_string(kHeldAt) + "\nFailed: 0";
  for (int i = 0; i < 2000 && !driver_->find(done, WidgetKind::DialogText); ++i) driver_->frames(1);
  EXPECT_TRUE(driver_->find(done, WidgetKind::DialogText));
  shoot("stopped");
  ASSERT_TRUE(driver_->answer("OK"));
  EXPECT_NE(state_->resultsPanel.text().find("⚠ Deletion stopped by user.\n"), std::string::npos);
  EXPECT_EQ(state_->resultList.rowCount(), static_cast<std::size_t>(kFinds - kHeldAt));
  EXPECT_EQ(state_->countLabel.text, std::to_string(kFinds - kHeldAt) + " items");
  EXPECT_TRUE(enabled("Delete All"));
  EXPECT_FALSE(enabled("Stop"));
}

}  // namespace
}  // namespace tessvane::app
