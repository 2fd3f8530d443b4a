// The main window as main builds it, in a real window over the in-memory file system, in both modes:
// layout rules, a scan driven through the pickers and buttons, and screenshots at 980 x 680 and larger.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "app/main_window_view.h"
#include "app/startup.h"
#include "app/testing/harness.h"
#include "platform/clock.h"
#include "ui/theme.h"
#include "platform/memory_file_system.h"
#include "ui/application.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::app {
namespace {

using ui::WidgetKind;
using ui::testing::GuiDriver;

// The bool parameter is the mode handed to startUp: true is admin, with no banner and enabled
// delete buttons, false is view-only.
class MainWindowGui : public ::testing::TestWithParam<bool> {
 protected:
  // Without a display GTEST_SKIP returns from here with app_, state_ and driver_ still null. The
  // test body is then not run, but TearDown is.
  void SetUp() override {
    prefs_ = std::filesystem::temp_directory_path() / "tessvane-main-window-prefs";
    std::filesystem::remove_all(prefs_);
    fs_.setHomeFolder("C:\\Users\\me");
    fs_.addDirectory("C:\\Users\\me\\Projects");
    // Both paths are long enough to be found. short.txt, at 30 characters, must stay out of the
    // results, which the scan test checks by counting rows.
    longPaths_ = {tessvane::testing::pathOfLength("C:\\Users\\me\\Projects\\deep", 270),
                  tessvane::testing::pathOfLength("C:\\Users\\me\\Projects\\other", 300)};
    for (const auto& path : longPaths_) fs_.addFile(path, 1234);
    fs_.addFile("C:\\Users\\me\\Projects\\short.txt", 10);

    ui::ApplicationOptions options;
    options.preferencesFile = prefs_ / "preferences";
    options.locale = "en_US.UTF-8";
    auto app = ui::Application::create(fs_, options);
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    // The state is given app_'s dialogs, clipboard and tasks, so app_ must exist first; startUp
    // then sets the state up before the view is built from it.
    state_ = std::make_unique<WindowState>(
        Services{fs_, app_->dialogs(), app_->clipboard(), app_->tasks(), clock_});
    startUp(*state_, GetParam());
    app_->setContent(buildMainWindowView(*state_));
    app_->onFrame([this] { app_->setTitle(state_->windowTitle); });
    driver_ = std::make_unique<GuiDriver>(*app_);
  }
  // The driver works on app_ and goes first. The frame callback reads state_ and the content was
  // built from it, so both are detached before state_ is destroyed; app_, whose services state_
  // was given, goes after it.
  void TearDown() override {
    driver_.reset();
    if (app_) {
      app_->onFrame({});
      app_->setContent(nullptr);
    }
    state_.reset();
    app_.reset();
    std::filesystem::remove_all(prefs_);
  }
  [[nodiscard]] std::string mode() const { return GetParam() ? "admin" : "view-only"; }
  void shoot(const std::string& name) {
    ASSERT_TRUE(driver_->screenshot(ui::testing::screenshotFolder() / ("main-window-" + mode() + "-" + name + ".png")));
  }
  // Call this only once the scan has started: an enabled scan button counts as the end, so before
  // that it would return at once. The limit of 2000 frames makes a stuck scan fail instead of
  // hang.
  void waitForScan() {
    for (int i = 0; i < 2000 && !state_->scanButton.enabled; ++i) driver_->frames(1);
    ASSERT_TRUE(state_->scanButton.enabled) << "the scan did not end";
    driver_->frames(3);
  }

  std::filesystem::path prefs_;
  // fs_ and clock_ are declared before app_ and state_, which are given them, so they are also
  // destroyed later.
  platform::MemoryFileSystem fs_;
  std::vector<std::string> longPaths_;
  platform::SystemClock clock_;
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<WindowState> state_;
  std::unique_ptr<GuiDriver> driver_;
};

TEST_P(MainWindowGui, OpensAt980By680WithTheBannerOnlyInViewOnlyMode) {
  const ui::Size size = app_->windowSize();
  EXPECT_EQ(size.width, 980);
  EXPECT_EQ(size.height, 680);
  const auto banner = driver_->find(state_->adminBanner.label.text, WidgetKind::Banner);
  EXPECT_EQ(banner.has_value(), !GetParam());
  for (const char* name : {"Delete File", "Delete Selected", "Delete All"}) {
    SCOPED_TRACE(name);
    const auto button = driver_->find(name, WidgetKind::Button);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->enabled, GetParam());
  }
  if (!GetParam()) {
    // The banner's whole text counts toward the window's minimum width.
    const std::string& text = state_->adminBanner.label.text;
    EXPECT_GE(app_->minimumSize().width, ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size()).x);
  }
  shoot("980x680");
}

TEST_P(MainWindowGui, EmptyCellsKeepButtonsAtAQuarterAndAThird) {
  const auto chooseFolder = driver_->find("Choose Folder", WidgetKind::Button);
  const auto scan = driver_->find("Scan Folder", WidgetKind::Button);
  const auto stop = driver_->find("Stop", WidgetKind::Button);
  const auto chooseFile = driver_->find("Choose File", WidgetKind::Button);
  const auto deleteFile = driver_->find("Delete File", WidgetKind::Button);
  ASSERT_TRUE(chooseFolder && scan && stop && chooseFile && deleteFile);
  EXPECT_FLOAT_EQ(chooseFolder->rect.width, scan->rect.width);
  EXPECT_FLOAT_EQ(scan->rect.width, stop->rect.width);
  EXPECT_FLOAT_EQ(chooseFile->rect.width, deleteFile->rect.width);
  // Both cards are as wide as the left column: four cells and three spacings there, three and two here.
  const float spacing = app_->theme().px(app_->theme().spacing);
  // With a spacing of 8 and a column of 448, a quarter is (448 - 24) / 4 = 106 and a third is (448
  // - 16) / 3 = 144; both sides then come to 448. Buttons that grew into the empty cells would
  // break this.
  EXPECT_NEAR(4 * chooseFolder->rect.width + 3 * spacing, 3 * chooseFile->rect.width + 2 * spacing, 1.0f);
  EXPECT_FALSE(stop->enabled);
}

TEST_P(MainWindowGui, LeftColumnTakesSharePointFortyEightUnlessItsContentNeedsMore) {
  // At a width where both columns fit their content, the divider sits at 0.48.
  glfwSetWindowSize(app_->window(), 1400, 900);
  driver_->frames(4);
  const auto filter = driver_->find("Filter results...", WidgetKind::Entry);
  const auto results = driver_->find("resultsPanel", WidgetKind::TextArea);
  ASSERT_TRUE(filter && results);
  const float margin = app_->theme().px(app_->theme().spacing);
  const float inner = app_->windowSize().width - 2 * margin;
  // The divider is measured as the whole gap between the two columns' widgets. With a spacing of 8
  // and a gap of 16, inner is 1384 and the panel should be (1384 - 16) * 0.48 = 656.64 wide; the
  // tolerance of one pixel leaves room for rounding.
  const float divider = filter->rect.x - results->rect.right();
  EXPECT_NEAR(results->rect.width, (inner - divider) * kLeftColumnShare, 1.0f);
}

TEST_P(MainWindowGui, ScanThroughThePickerFillsTheList) {
  ASSERT_TRUE(driver_->click("Choose Folder", WidgetKind::Button));
  // Nothing navigates before this, so the picker must open on the home folder set in SetUp, where
  // Projects lies.
  ASSERT_TRUE(driver_->doubleClick("Projects", WidgetKind::PickerItem));
  shoot("picker");
  ASSERT_TRUE(driver_->answer("Open"));
  EXPECT_EQ(state_->folderPath, "C:/Users/me/Projects");
  EXPECT_TRUE(driver_->find("C:/Users/me/Projects", WidgetKind::Label));

  ASSERT_TRUE(driver_->click("Scan Folder", WidgetKind::Button));
  waitForScan();
  EXPECT_EQ(state_->resultList.rowCount(), longPaths_.size());
  ui::CheckList::Row first;
  state_->resultList.updateRow(0, first);
  // Ticking a row and selecting it are separate actions: the toggle goes to the check mark, the
  // click has to set selectedRow. The driver finds a row by its label, hence the label read from
  // the list.
  ASSERT_TRUE(driver_->toggleRow(first.label));
  ASSERT_TRUE(driver_->click(first.label, WidgetKind::Row));
  EXPECT_EQ(state_->selectedRow, 0);
  shoot("after-scan");

  // Larger than the start size: the layout follows.
  glfwSetWindowSize(app_->window(), 1400, 900);
  driver_->frames(4);
  EXPECT_EQ(app_->windowSize().width, 1400);
  shoot("1400x900");
}

// The ink a text is drawn in, against what it is drawn on, in pixels of a screenshot: the most common
// colour of the area is its ground; the text's cores are the pixels that differ from it the most.
double textContrast(const std::vector<ui::Rgb>& pixels) {
  std::map<std::tuple<int, int, int>, int> counts;
  for (const auto& p : pixels) ++counts[{p.r, p.g, p.b}];
  // Needs at least one pixel, since the result is dereferenced. The area must also hold more
  // ground than ink, or the ink's colour would be taken for the ground.
  const auto ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const ui::Rgb fill{static_cast<std::uint8_t>(std::get<0>(ground->first)), static_cast<std::uint8_t>(std::get<1>(ground->first)),
                     static_cast<std::uint8_t>(std::get<2>(ground->first))};
  // 1 is the ratio of a colour to itself, the lowest there is; black on white gives 21. Taking the
  // maximum passes over the smoothed edges of letters, whose blended colours have less contrast.
  double best = 1;
  for (const auto& p : pixels) best = std::max(best, ui::contrastRatio(p, fill));
  return best;
}

TEST_P(MainWindowGui, TheResultsPanelAndTheBannerAreReadable) {
  // Sets the folder directly, in the form the picker would leave, since the picker has its own
  // test.
  state_->folderPath = "C:/Users/me/Projects";
  ASSERT_TRUE(driver_->click("Scan Folder", WidgetKind::Button));
  waitForScan();
  shoot("readable");
  // Text needs 4.5:1 against its ground to be read comfortably (WCAG AA).
  const auto panel = driver_->find("resultsPanel", WidgetKind::TextArea);
  ASSERT_TRUE(panel);
  EXPECT_GE(textContrast(driver_->screenshotPixels(panel->rect)), 4.5);
  if (!GetParam()) {
    const auto banner = driver_->find(state_->adminBanner.label.text, WidgetKind::Banner);
    ASSERT_TRUE(banner);
    EXPECT_GE(textContrast(driver_->screenshotPixels(banner->rect)), 4.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MainWindowGui, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Admin" : "ViewOnly"; });

}  // namespace
}  // namespace tessvane::app
