// Finding one's way in the window: the whole path of a row in its tooltip, the list and the filter by
// keyboard, Tab through the window, a drop of a folder or a file, and another monitor scale. A real
// window over the in-memory file system, driven through Dear ImGui's input queue, as main builds it.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "app/pickers.h"
#include "app/startup.h"
#include "app/testing/harness.h"
#include "platform/clock.h"
#include "platform/memory_file_system.h"
#include "results/row_label.h"
#include "ui/application.h"
#include "ui/theme.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::app {
namespace {

using ui::WidgetKind;
using ui::testing::GuiDriver;

constexpr const char* kProjects = "C:\\Users\\me\\Projects";

class FindingYourWay : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::filesystem::temp_directory_path() / "tessvane-finding-your-way-prefs";
    std::filesystem::remove_all(prefs_);
    fs_.setHomeFolder("C:\\Users\\me");
    // Thirty long paths alike up to their last few characters, as in a real deep tree: the part that
    // tells them apart is what the list cuts.
    const std::string shared = tessvane::testing::pathOfLength(std::string(kProjects) + "\\deep", 250);
    for (int i = 0; i < 30; ++i) {
      const std::string path = shared + "\\report_" + std::to_string(100 + i) + "_final_version.txt";
      fs_.addFile(path, 1000 + i);
      longPaths_.push_back(path);
    }
    fs_.addFault(longPaths_[2], platform::Fault::OpenLocked);
    fs_.addFile(std::string(kProjects) + "\\short.txt", 10);

    ui::ApplicationOptions options;
    options.preferencesFile = prefs_ / "preferences";
    options.locale = "en_US.UTF-8";
    auto app = ui::Application::create(fs_, options);
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    state_ = std::make_unique<WindowState>(Services{fs_, app_->dialogs(), app_->clipboard(), app_->tasks(), clock_});
    startUp(*state_, true);
    app_->setContent(buildMainWindowView(*state_));
    app_->onDrop([this](const std::vector<std::string>& paths) { takeDroppedPaths(*state_, paths); });
    driver_ = std::make_unique<GuiDriver>(*app_);
    driver_->frames();
  }
  void TearDown() override {
    driver_.reset();
    if (app_) {
      app_->onDrop({});
      app_->setContent(nullptr);
    }
    state_.reset();
    app_.reset();
    std::filesystem::remove_all(prefs_);
  }

  void scan() {
    state_->folderPath = "C:/Users/me/Projects";
    ASSERT_TRUE(driver_->click("Scan Folder", WidgetKind::Button));
    for (int i = 0; i < 2000 && !state_->scanButton.enabled; ++i) driver_->frames(1);
    ASSERT_TRUE(state_->scanButton.enabled) << "the scan did not end";
    driver_->frames(3);
    ASSERT_EQ(state_->visiblePaths.size(), longPaths_.size());
  }
  [[nodiscard]] std::string pathOfRow(std::size_t row) const {
    return std::string(state_->finds.row(state_->visiblePaths, row).path);
  }
  [[nodiscard]] std::string labelOfRow(std::size_t row) const {
    return results::rowLabel(state_->finds.row(state_->visiblePaths, row));
  }
  // The tooltip on screen, if one shows within a few seconds (it waits for the pointer to rest). A
  // pointer meant to rest at `pointer` is put there again each frame: under Wine the system may report
  // the real pointer, elsewhere on the test's display, in between.
  std::optional<ui::WidgetRecord> awaitTooltip(std::optional<ImVec2> pointer = std::nullopt) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (pointer) driver_->moveMouse(pointer->x, pointer->y);
      driver_->frames(1);
      for (const auto& record : app_->widgets().records()) {
        if (record.kind == WidgetKind::Tooltip && record.name.find('\n') != std::string::npos) return record;
      }
    }
    return std::nullopt;
  }
  // The tooltip's rows as drawn, put together again.
  [[nodiscard]] std::string tooltipRowsJoined() const {
    std::string joined;
    bool first = true;
    for (const auto& record : app_->widgets().records()) {
      if (record.kind != WidgetKind::Tooltip) continue;
      if (first) {  // the whole text comes first, then its rows
        first = false;
        continue;
      }
      joined += record.name;
    }
    return joined;
  }
  [[nodiscard]] std::string keyboardFocusName() const {
    const auto focus = driver_->keyboardFocus();
    return focus ? focus->name : std::string("(none)");
  }
  void shoot(const std::string& name) {
    ASSERT_TRUE(driver_->screenshot(ui::testing::screenshotFolder() / ("finding-your-way-" + name + ".png")));
  }

  std::filesystem::path prefs_;
  platform::MemoryFileSystem fs_;
  std::vector<std::string> longPaths_;
  platform::SystemClock clock_;
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<WindowState> state_;
  std::unique_ptr<GuiDriver> driver_;
};

std::string withoutLineBreaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

TEST_F(FindingYourWay, ARowThePointerRestsOnShowsItsWholePathWrappedWithItsFacts) {
  scan();
  for (const std::size_t row : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(row);
    const auto rowRecord = driver_->find(labelOfRow(row), WidgetKind::Row);
    ASSERT_TRUE(rowRecord);
    const ImVec2 pointer(rowRecord->rect.x + rowRecord->rect.width * 0.6f, rowRecord->rect.y + rowRecord->rect.height / 2);
    const auto tooltip = awaitTooltip(pointer);
    ASSERT_TRUE(tooltip) << "no tooltip over row " << row;
    const std::string path = pathOfRow(row);
    EXPECT_TRUE(tooltip->name.starts_with(path + "\nLength: ")) << tooltip->name;
    EXPECT_NE(tooltip->name.find("Type: File"), std::string::npos);
    EXPECT_NE(tooltip->name.find("Size: "), std::string::npos);
    EXPECT_EQ(tooltip->name.find("Locked") != std::string::npos, row == 2) << tooltip->name;
    // Wrapped, never cut: the rows drawn hold every character, and the box stays inside the window.
    EXPECT_EQ(tooltipRowsJoined(), withoutLineBreaks(tooltip->name));
    const ui::Size window = app_->windowSize();
    EXPECT_GE(tooltip->rect.x, 0);
    EXPECT_LE(tooltip->rect.right(), window.width);
    EXPECT_LE(tooltip->rect.bottom(), window.height);
    if (row == 2) shoot("tooltip-locked");
  }
  // The pointer leaves the list: the tooltip goes.
  driver_->moveMouse(5, 5);
  driver_->frames(4);
  for (const auto& record : app_->widgets().records()) EXPECT_NE(record.kind, WidgetKind::Tooltip);
}

TEST_F(FindingYourWay, TheKeyboardMovesTheHighlightTogglesChecksAndCopies) {
  scan();
  const std::size_t last = longPaths_.size() - 1;
  ASSERT_TRUE(driver_->click(labelOfRow(0), WidgetKind::Row));
  ASSERT_EQ(state_->selectedRow, 0);

  struct Step {
    ImGuiKey key;
    std::ptrdiff_t row;  // highlighted afterwards; < 0: "moved down by more than a screen"
  };
  const Step walk[] = {{ImGuiKey_DownArrow, 1}, {ImGuiKey_DownArrow, 2}, {ImGuiKey_UpArrow, 1},
                       {ImGuiKey_End, static_cast<std::ptrdiff_t>(last)}, {ImGuiKey_DownArrow, static_cast<std::ptrdiff_t>(last)},
                       {ImGuiKey_Home, 0}, {ImGuiKey_UpArrow, 0}, {ImGuiKey_PageDown, -1}};
  for (const Step& step : walk) {
    SCOPED_TRACE(ImGui::GetKeyName(step.key));
    driver_->key(step.key);
    EXPECT_EQ(keyboardFocusName(), "resultList") << "a click on a row gives the list the keyboard";
    if (step.row >= 0) {
      EXPECT_EQ(state_->selectedRow, step.row);
    } else {
      EXPECT_GT(state_->selectedRow, 3);
    }
    // Scrolled into view: the highlighted row is drawn wholly inside the list.
    const auto list = driver_->find("resultList", WidgetKind::List);
    const auto row = driver_->find(labelOfRow(static_cast<std::size_t>(state_->selectedRow)), WidgetKind::Row);
    ASSERT_TRUE(list && row);
    EXPECT_GE(row->rect.y, list->rect.y - 0.5f);
    EXPECT_LE(row->rect.bottom(), list->rect.bottom() + 0.5f);
  }
  // The row the keys moved to shows its tooltip without the pointer.
  driver_->key(ImGuiKey_End);
  const auto tooltip = awaitTooltip();
  ASSERT_TRUE(tooltip);
  EXPECT_TRUE(tooltip->name.starts_with(pathOfRow(last) + "\n")) << tooltip->name;
  shoot("keyboard-end");

  // Space checks and unchecks the highlighted row, as its box would.
  const std::uint32_t id = state_->visiblePaths.id(last);
  driver_->key(ImGuiKey_Space);
  EXPECT_TRUE(state_->checkedPaths.isChecked(id));
  EXPECT_NE(state_->countLabel.text.find("1 of 30 selected"), std::string::npos) << state_->countLabel.text;
  driver_->key(ImGuiKey_Space);
  EXPECT_FALSE(state_->checkedPaths.isChecked(id));

  // Ctrl+C copies the highlighted path, read back from the system's clipboard.
  driver_->key(ImGuiKey_C, true);
  const char* copied = glfwGetClipboardString(app_->window());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::string(copied), pathOfRow(last));
  EXPECT_EQ(state_->statusLabel.text, "Path copied to clipboard");
}

TEST_F(FindingYourWay, CtrlFTakesTheKeyboardToTheFilterAndEscEmptiesIt) {
  scan();
  driver_->key(ImGuiKey_F, true);
  EXPECT_EQ(keyboardFocusName(), "Filter results...");
  driver_->type("report_12");
  EXPECT_EQ(state_->filterEntry.text(), "report_12");
  EXPECT_EQ(state_->visiblePaths.size(), 10u);
  driver_->key(ImGuiKey_Escape);
  EXPECT_EQ(state_->filterEntry.text(), "");
  EXPECT_EQ(state_->visiblePaths.size(), longPaths_.size());

  // Not while a dialog has the keyboard: the dialog keeps it.
  state_->dialogs.showInformation("Title", "A message.");
  driver_->frames();
  driver_->key(ImGuiKey_F, true);
  driver_->type("x");
  EXPECT_EQ(state_->filterEntry.text(), "");
  driver_->key(ImGuiKey_Escape);
  EXPECT_TRUE(app_->dialogs().empty());
}

TEST_F(FindingYourWay, TabGoesThroughTheWindowInReadingOrderAndTheListIsOneStop) {
  scan();
  driver_->key(ImGuiKey_F, true);
  ASSERT_EQ(keyboardFocusName(), "Filter results...");
  driver_->key(ImGuiKey_Escape);  // leaves the field with the focus on it
  std::vector<std::string> order;
  for (int i = 0; i < 14; ++i) {
    driver_->key(ImGuiKey_Tab);
    order.push_back(keyboardFocusName());
  }
  const std::vector<std::string> expected{"Select All", "Deselect All", "Export List", "Copy Selected Path", "resultList"};
  auto at = std::search(order.begin(), order.end(), expected.begin(), expected.end());
  ASSERT_NE(at, order.end()) << ::testing::PrintToString(order);
  // After the list the focus goes round to the window's first control, and on through the left column.
  ASSERT_LT(at + 5, order.end());
  EXPECT_EQ(*(at + 5), "Choose Folder") << ::testing::PrintToString(order);
  // Disabled buttons are passed over ("Stop" while nothing runs).
  EXPECT_EQ(std::find(order.begin(), order.end(), "Stop"), order.end()) << ::testing::PrintToString(order);

  // Shift+Tab goes back; Enter and Space press the button that has the keyboard.
  while (keyboardFocusName() != "Deselect All") driver_->key(ImGuiKey_Tab);
  driver_->holdKey(ImGuiMod_Shift, true);
  driver_->key(ImGuiKey_Tab);
  driver_->holdKey(ImGuiMod_Shift, false);
  ASSERT_EQ(keyboardFocusName(), "Select All");
  driver_->key(ImGuiKey_Enter);
  EXPECT_EQ(state_->countLabel.text, "30 of 30 selected");
  driver_->key(ImGuiKey_Tab);
  driver_->key(ImGuiKey_Space);
  EXPECT_EQ(state_->countLabel.text, "30 items");

  // Tabbed onto, the list takes the arrows.
  while (keyboardFocusName() != "resultList") driver_->key(ImGuiKey_Tab);
  driver_->key(ImGuiKey_DownArrow);
  EXPECT_EQ(state_->selectedRow, 0);
  driver_->key(ImGuiKey_DownArrow);
  EXPECT_EQ(state_->selectedRow, 1);
  shoot("list-focused");
}

// The share of `pixels` in the focus outline's colour (within the blending of its edges).
double focusShare(const std::vector<ui::Rgb>& pixels, ui::Rgb ring) {
  if (pixels.empty()) return 0;
  std::size_t matching = 0;
  for (const auto p : pixels) {
    const auto similar = [](int a, int b) { return std::abs(a - b) <= 48; };
    if (similar(p.r, ring.r) && similar(p.g, ring.g) && similar(p.b, ring.b)) ++matching;
  }
  return static_cast<double>(matching) / static_cast<double>(pixels.size());
}

TEST_F(FindingYourWay, TheKeyboardFocusIsOutlinedOnEveryKindOfControlAgainstItAndItsBackground) {
  const ui::Theme& theme = app_->theme();
  // Every face a control that takes the focus can have, and every background it lies on.
  const std::pair<const char*, ui::Rgb> faces[] = {
      {"window", theme.background}, {"card", theme.card},       {"button", theme.button}, {"hovered", theme.hover},
      {"pressed", theme.pressed},   {"emphasised", theme.primary}, {"field", theme.input}, {"highlighted row", theme.highlight},
  };
  for (const auto& [name, face] : faces) {
    EXPECT_GE(ui::contrastRatio(theme.focusRing, face), 3.0) << "the outline against the " << name;
  }

  scan();
  struct Case {
    std::string name;
    WidgetKind kind;
    bool inside;  // the list fills its part of the window: its outline is on its edge
  };
  const Case cases[] = {
      {"Scan Folder", WidgetKind::Button, false},
      {"Delete Selected", WidgetKind::Button, false},
      {"Filter results...", WidgetKind::Entry, false},
      {"Select All", WidgetKind::Button, false},
      {"resultList", WidgetKind::List, true},
  };
  const float px = theme.px(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto widget = driver_->find(c.name, c.kind);
    ASSERT_TRUE(widget);
    // A line of pixels along the middle of the top edge, where the outline runs (a little outside the
    // control, or on the list's own edge).
    const ui::Rect band = c.inside ? ui::Rect{widget->rect.x + widget->rect.width * 0.25f, widget->rect.y, widget->rect.width * 0.5f, px}
                                   : ui::Rect{widget->rect.x + widget->rect.width * 0.25f, widget->rect.y - 3 * px,
                                              widget->rect.width * 0.5f, px};
    ASSERT_TRUE(driver_->screenshot(ui::testing::screenshotFolder() / "finding-your-way-focus-none.png"));
    EXPECT_LT(focusShare(driver_->screenshotPixels(band), theme.focusRing), 0.2) << "no outline without the focus";
    for (int i = 0; i < 40 && keyboardFocusName() != c.name; ++i) driver_->key(ImGuiKey_Tab);
    ASSERT_EQ(keyboardFocusName(), c.name);
    driver_->frames(2);
    shoot("focus-" + std::to_string(&c - cases));
    EXPECT_GT(focusShare(driver_->screenshotPixels(band), theme.focusRing), 0.8) << "the outline shows";
  }
}

TEST_F(FindingYourWay, ADropSetsTheFolderOrTheFileAsThePickersWould) {
  struct Case {
    const char* name;
    std::vector<std::string> dropped;
    std::string folderPath;  // expected afterwards
    std::string filePath;
  };
  const std::string shortFile = std::string(kProjects) + "\\short.txt";
  const Case cases[] = {
      {"a folder", {kProjects}, "C:/Users/me/Projects", ""},
      {"a file", {shortFile}, "", "C:/Users/me/Projects/short.txt"},
      {"a file, then a folder: the first counts", {shortFile, kProjects}, "", "C:/Users/me/Projects/short.txt"},
      {"forward slashes as given", {"C:/Users/me/Projects"}, "C:/Users/me/Projects", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_->folderPath.clear();
    state_->folderLabel.text.clear();
    state_->filePath.clear();
    state_->fileLabel.text.clear();
    app_->drop(c.dropped);
    driver_->frames();
    EXPECT_EQ(state_->folderPath, c.folderPath);
    EXPECT_EQ(state_->folderLabel.text, c.folderPath);
    EXPECT_EQ(state_->filePath, c.filePath);
    EXPECT_EQ(state_->fileLabel.text, c.filePath);
    EXPECT_TRUE(app_->dialogs().empty());
  }

  // A dropped folder is scanned like a chosen one.
  app_->drop({kProjects});
  driver_->frames();
  scan();

  // A file that cannot be opened for reading is not taken, as the file picker would not take it; the
  // user is told why.
  state_->filePath.clear();
  fs_.addFault(shortFile, platform::Fault::OpenLocked);
  app_->drop({shortFile});
  driver_->frames();
  EXPECT_EQ(state_->filePath, "");
  EXPECT_FALSE(app_->dialogs().empty());
  shoot("drop-refused");

  // While a dialog is open a drop is ignored.
  state_->folderPath = "unchanged";
  app_->drop({kProjects});
  driver_->frames();
  EXPECT_EQ(state_->folderPath, "unchanged");
}

#ifdef _WIN32
// The drop as Explorer makes it: a WM_DROPFILES message carrying the paths, through the window's own
// message handling and GLFW's drop callback.
TEST_F(FindingYourWay, AFolderDroppedFromExplorerIsTakenThroughTheSystemsMessage) {
  const std::wstring folder = L"C:\\Users\\me\\Projects";
  const std::size_t bytes = sizeof(DROPFILES) + (folder.size() + 2) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  ASSERT_NE(memory, nullptr);
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
  std::copy(folder.begin(), folder.end(), names);  // GHND zeroed the two closing NULs
  GlobalUnlock(memory);
  // The window frees the drop's memory (DragFinish) once it has read it.
  ASSERT_TRUE(PostMessageW(glfwGetWin32Window(app_->window()), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0));
  for (int i = 0; i < 200 && state_->folderPath.empty(); ++i) driver_->frames(1);
  EXPECT_EQ(state_->folderPath, "C:/Users/me/Projects");
  EXPECT_EQ(state_->folderLabel.text, "C:/Users/me/Projects");
}
#endif

TEST_F(FindingYourWay, AnotherMonitorScaleLaysTheWindowOutAgain) {
  const auto before = driver_->find("Choose Folder", WidgetKind::Button);
  ASSERT_TRUE(before);
  const float minimumBefore = app_->minimumSize().width;
  app_->setContentScale(2.0f);
  driver_->frames(4);
  const auto after = driver_->find("Choose Folder", WidgetKind::Button);
  ASSERT_TRUE(after);
  EXPECT_NEAR(after->rect.height, 2 * before->rect.height, 2.0f);
  EXPECT_GT(app_->minimumSize().width, 1.5f * minimumBefore);
  EXPECT_NEAR(app_->theme().px(10), 20.0f, 0.01f);
  shoot("scale-2");
  app_->setContentScale(1.0f);
  driver_->frames(4);
  const auto back = driver_->find("Choose Folder", WidgetKind::Button);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->rect.height, before->rect.height, 0.5f);
}

}  // namespace
}  // namespace tessvane::app
