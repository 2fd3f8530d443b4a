// The whole use of the real window over the real disk: a tree made by the test under the system's
// temporary folder, chosen through the folder picker, scanned, filtered, partly deleted, exported twice,
// a path copied, and the rest deleted; each step checked by the texts the user reads and by the disk.
// Runs on the host backend natively and on the Win32 backend under Wine.
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/main_window_view.h"
#include "app/startup.h"
#include "app/tests/gui/scratch_disk.h"
#include "platform/admin.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "ui/application.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::app {
namespace {

namespace scratch = tessvane::testing::scratch;
using ui::WidgetKind;
using ui::testing::GuiDriver;

// Enough frames for a scan of a few dozen entries even on a slow software renderer under Wine; the loop
// ends as soon as the scan does.
constexpr int kFrameLimit = 3000;

std::string forwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

class EndToEndGui : public ::testing::Test {
 protected:
  void SetUp() override {
    auto temporary = scratch::temporaryFolder();
    ASSERT_TRUE(temporary) << temporary.error().text;
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 20 && root_.empty(); ++attempt) {
      const std::string candidate = *temporary + "\\tessvane-e2e-" + std::to_string(random() % 1000000000u);
      if (scratch::makeDirectory(candidate)) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty()) << "no scratch folder could be made under " << *temporary;

    fileSystem_ = platform::makeSystemFileSystem();
    ui::ApplicationOptions options;
    options.preferencesFile = preferencesOnHost();
    options.locale = "en_US.UTF-8";
    auto app = ui::Application::create(*fileSystem_, options);
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    state_ = std::make_unique<WindowState>(
        Services{*fileSystem_, app_->dialogs(), app_->clipboard(), app_->tasks(), clock_});
    startUp(*state_, platform::isAdmin());
    app_->setContent(buildMainWindowView(*state_));
    app_->onFrame([this] { app_->setTitle(state_->windowTitle); });
    driver_ = std::make_unique<GuiDriver>(*app_);
    driver_->frames(3);
  }

  void TearDown() override {
    lock_.reset();
    driver_.reset();
    if (app_) {
      app_->onFrame({});
      app_->setContent(nullptr);
    }
    state_.reset();
    app_.reset();
    if (!root_.empty()) {
      if (!closed_.empty()) (void)scratch::allowListing(closed_);
      const Status removed = scratch::removeTree(root_);
      EXPECT_TRUE(removed) << removed.error().text;
    }
  }

  // The preferences file lives in the scratch folder, so that the test leaves nothing behind and never
  // changes the user's own remembered folder.
  [[nodiscard]] std::filesystem::path preferencesOnHost() const {
#ifdef _WIN32
    return std::filesystem::path(text::toWide(root_ + "\\preferences"));
#else
    return std::filesystem::path(forwardSlashes(root_.substr(2)) + "/preferences");
#endif
  }

  // Builds the tree: a folder `deep_` whose own path is long, with files and a subfolder in it, and a
  // short file beside it that is no find.
  void makeTree() {
    std::string path = root_ + "\\deep";
    ASSERT_LT(text::utf16Length(path), 240u) << "the temporary folder's path is too long for this scenario";
    ASSERT_TRUE(scratch::makeDirectory(path));
    char fill = 'a';
    // Every folder on the way stays well short of 260, whatever the length of the temporary folder:
    // the last step alone crosses it, so that `deep_` is the first long path.
    while (text::utf16Length(path) < 262) {
      const std::size_t left = 262 - text::utf16Length(path);
      const std::size_t name = left <= 101 ? std::max<std::size_t>(left - 1, 8) : std::min<std::size_t>(100, left - 21);
      path += "\\" + std::string(name, fill++);
      const Status made = scratch::makeDirectory(path);
      ASSERT_TRUE(made) << made.error().text;
    }
    deep_ = path;
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) {
      const Status written = scratch::writeFile(deep_ + "\\" + name, "contents of " + std::string(name));
      ASSERT_TRUE(written) << written.error().text;
    }
    ASSERT_TRUE(scratch::makeDirectory(deep_ + "\\sub"));
    ASSERT_TRUE(scratch::writeFile(deep_ + "\\sub\\delta.txt", "delta"));
    ASSERT_TRUE(scratch::writeFile(root_ + "\\short.txt", "short"));
    finds_ = {deep_, deep_ + "\\alpha.txt", deep_ + "\\beta.txt", deep_ + "\\gamma.txt", deep_ + "\\sub",
              deep_ + "\\sub\\delta.txt"};
  }

  void shoot(const std::string& step) {
    const Status written = driver_->screenshot(ui::testing::screenshotFolder() / ("e2e-" + step + ".png"));
    EXPECT_TRUE(written) << written.error().text;
  }

  [[nodiscard]] bool dialogShows(const std::string& title, const std::string& message) const {
    return driver_->find(title, WidgetKind::DialogText).has_value() &&
           driver_->find(message, WidgetKind::DialogText).has_value();
  }

  // The label of the listed row for `path`, as the list shows it.
  [[nodiscard]] std::string rowLabel(const std::string& path) {
    const std::size_t count = state_->resultList.rowCount();
    for (std::size_t i = 0; i < count; ++i) {
      ui::CheckList::Row row;
      state_->resultList.updateRow(static_cast<std::ptrdiff_t>(i), row);
      if (row.label.size() >= path.size() && row.label.compare(row.label.size() - path.size(), path.size(), path) == 0) {
        return row.label;
      }
    }
    return {};
  }

  [[nodiscard]] std::vector<std::string> listed() const {
    return state_->finds.listedPaths();
  }

  // Until the scan or the batch deletion going on has ended and the window is back at rest. A deletion
  // runs on its worker: how many frames it takes depends on the disk and the machine's load.
  void waitUntilReady() {
    for (int i = 0; i < kFrameLimit && (state_->scanRunning || state_->deletionRunning ||
                                        state_->statusLabel.text != "Ready");
         ++i) {
      driver_->frames(1);
    }
    ASSERT_FALSE(state_->scanRunning) << "the scan did not end within " << kFrameLimit << " frames";
    ASSERT_FALSE(state_->deletionRunning) << "the deletion did not end within " << kFrameLimit << " frames";
    EXPECT_EQ(state_->statusLabel.text, "Ready");
    driver_->frames(3);
  }

  // Double-clicks the folder `name` in the open picker, scrolling its list down until the entry shows,
  // until the picker shows `opened`. A row the list's edge cuts may take the click outside the list: in
  // a crowded folder (a shared /tmp) the entry can land there, so the list moves on a row and the
  // double click is tried again.
  void enterPickerFolder(const std::string& name, const std::string& opened) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(showPickerEntry(name));
      ASSERT_TRUE(driver_->doubleClick(name, WidgetKind::PickerItem));
      driver_->frames(2);
      if (driver_->find(opened, WidgetKind::DialogText)) return;
      // Not over the entry itself: cut by the edge, its middle may lie outside the list.
      if (driver_->find(name, WidgetKind::PickerItem)) {
        ASSERT_NO_FATAL_FAILURE(scrollPickerList(-1.0f, name));
      }
    }
  }

  // Turns the wheel over a row in the middle of the open picker's list: the last one shown may be cut by
  // the list's edge, and the wheel there would miss the list.
  void scrollPickerList(float notches, const std::string& lookingFor) {
    std::vector<std::string> shown;
    for (const auto& record : app_->widgets().records()) {
      if (record.kind == WidgetKind::PickerItem) shown.push_back(record.name);
    }
    ASSERT_FALSE(shown.empty()) << "the picker lists nothing while looking for " << lookingFor;
    ASSERT_TRUE(driver_->scroll(shown[shown.size() / 2], notches));
  }

  // Scrolls the open picker's list down until the entry `name` shows.
  void showPickerEntry(const std::string& name) {
    for (int step = 0; step < 200 && !driver_->find(name, WidgetKind::PickerItem); ++step) {
      ASSERT_NO_FATAL_FAILURE(scrollPickerList(-2.0f, name));
    }
    if (!driver_->find(name, WidgetKind::PickerItem)) {
      std::string shown;
      for (const auto& record : app_->widgets().records()) {
        if (record.kind == WidgetKind::PickerItem || record.kind == WidgetKind::DialogText) shown += "\n  " + record.name;
      }
      shoot("picker-without-" + name);
      FAIL() << name << " is not in the picker, which shows:" << shown;
    }
  }

  // Walks the folder picker from the drive root of `folder` down to it, the way a person clicks there.
  void pickFolder(const std::string& folder) {
    ASSERT_TRUE(driver_->click("Choose Folder", WidgetKind::Button));
    driver_->frames(2);
    ASSERT_TRUE(driver_->find("Open Folder", WidgetKind::DialogText)) << "the folder picker did not open";
    const std::string shown = forwardSlashes(folder);
    const std::string drive = shown.substr(0, 3);  // "Z:/"
    ASSERT_TRUE(driver_->click(drive, WidgetKind::DialogButton)) << "no drive button " << drive;
    driver_->frames(2);
    std::size_t start = 3;
    // The picker shows the folder it lists as the system writes it, with backslashes.
    while (start < shown.size()) {
      const std::size_t end = std::min(shown.find('/', start), shown.size());
      ASSERT_NO_FATAL_FAILURE(enterPickerFolder(shown.substr(start, end - start), folder.substr(0, end)));
      start = end + 1;
    }
    EXPECT_TRUE(driver_->find(folder, WidgetKind::DialogText)) << "the picker does not show " << folder;
    shoot("1-folder-picker");
    ASSERT_TRUE(driver_->answer("Open"));
  }

  // Presses Tab until the keyboard is on the control of that name (drawn label, or "name" / "path" for a
  // picker's fields, "resultList" for the list).
  void tabTo(const std::string& name) {
    for (int presses = 0; presses < 40; ++presses) {
      if (const auto focus = driver_->keyboardFocus(); focus && focus->name == name) return;
      driver_->key(ImGuiKey_Tab);
    }
    const auto focus = driver_->keyboardFocus();
    FAIL() << "Tab never reached " << name << "; the keyboard is on " << (focus ? focus->name : "nothing");
  }

  // Through the save picker, which opens at the folder last shown: replaces the suggested name.
  void exportAs(const std::string& name) {
    ASSERT_TRUE(driver_->click("Export List", WidgetKind::Button));
    driver_->frames(2);
    ASSERT_TRUE(driver_->find("Save File", WidgetKind::DialogText)) << "the save picker did not open";
    ASSERT_TRUE(driver_->click("name", WidgetKind::Entry));
    driver_->key(ImGuiKey_A, true);
    driver_->type(name);
    driver_->frames(3);
    ASSERT_TRUE(driver_->answer("Save"));
  }

  std::string root_;
  std::string deep_;
  std::string closed_;
  std::vector<std::string> finds_;
  std::unique_ptr<scratch::Lock> lock_;
  std::unique_ptr<platform::FileSystem> fileSystem_;
  platform::SystemClock clock_;
  std::unique_ptr<ui::Application> app_;
  std::unique_ptr<WindowState> state_;
  std::unique_ptr<GuiDriver> driver_;
};

TEST_F(EndToEndGui, ScanFilterDeleteExportCopyAndDeleteAllOverTheRealDisk) {
  if (!state_->adminMode) GTEST_SKIP() << "deleting needs an administrator (root on a POSIX host)";
  ASSERT_NO_FATAL_FAILURE(makeTree());

  // A locked find, where the system has share modes to lock with.
  const std::string lockedPath = deep_ + "\\locked.txt";
  ASSERT_TRUE(scratch::writeFile(lockedPath, "held open"));
  finds_.push_back(lockedPath);
  if (auto lock = scratch::lockExclusively(lockedPath)) {
    lock_ = std::move(*lock);
  } else {
    std::cout << "[ skipped  ] locked-file check: " << lock.error().text << "\n";
  }
  // A long folder that cannot be listed: neither it nor what it holds may be listed.
  closed_ = deep_ + "\\closed";
  ASSERT_TRUE(scratch::makeDirectory(closed_));
  ASSERT_TRUE(scratch::writeFile(closed_ + "\\hidden.txt", "hidden"));
  bool closedDenied = false;
  if (const Status denied = scratch::denyListing(closed_); !denied) {
    std::cout << "[ skipped  ] unlistable-folder check: " << denied.error().text << "\n";
  } else if (scratch::canList(closed_)) {
    std::cout << "[ skipped  ] unlistable-folder check: this user lists a folder without permissions (root)\n";
  } else {
    closedDenied = true;
  }
  if (!closedDenied) finds_.insert(finds_.end(), {closed_, closed_ + "\\hidden.txt"});
  std::sort(finds_.begin(), finds_.end());

  // 1. The folder, chosen through the picker.
  ASSERT_NO_FATAL_FAILURE(pickFolder(root_));
  const std::string chosen = forwardSlashes(root_);
  EXPECT_EQ(state_->folderPath, chosen);
  EXPECT_TRUE(driver_->find(chosen, WidgetKind::Label)) << "the folder label does not show " << chosen;

  // 2. The scan lists the long finds and nothing short.
  ASSERT_TRUE(driver_->click("Scan Folder", WidgetKind::Button));
  ASSERT_NO_FATAL_FAILURE(waitUntilReady());
  shoot("2-scanned");
  EXPECT_EQ(listed(), finds_);
  EXPECT_EQ(state_->countLabel.text, std::to_string(finds_.size()) + " items");
  const std::string& panel = state_->resultsPanel.text();
  EXPECT_EQ(panel.rfind("=== Scan Summary ===\nTotal items found: " + std::to_string(finds_.size()) + "\n", 0), 0u)
      << panel;
  EXPECT_NE(panel.find("📁 [" + std::to_string(text::utf16Length(deep_)) + " chars] " + deep_ + "\n"),
            std::string::npos)
      << panel;
  const std::string alpha = deep_ + "\\alpha.txt";
  EXPECT_NE(panel.find("📄 [" + std::to_string(text::utf16Length(alpha)) + " chars] " + alpha + "\n"),
            std::string::npos)
      << panel;
  EXPECT_TRUE(driver_->find(rowLabel(alpha), WidgetKind::Row)) << "no row for " << alpha;
  if (lock_) {
    EXPECT_EQ(rowLabel(lockedPath).rfind("🔒 [", 0), 0u) << rowLabel(lockedPath);
    EXPECT_NE(panel.find("  🔒 Locked: 1\n"), std::string::npos) << panel;
    EXPECT_NE(panel.find("🔒 📄 ["), std::string::npos) << panel;
    lock_.reset();  // the deletions below must be able to remove it
  } else {
    EXPECT_EQ(rowLabel(lockedPath).rfind("[", 0), 0u) << rowLabel(lockedPath);
    EXPECT_EQ(panel.find("Locked"), std::string::npos) << panel;
  }
  const auto shown = listed();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), root_ + "\\short.txt"), 0);

  // 3. The filter narrows the list and its count; clearing it brings every find back.
  ASSERT_TRUE(driver_->click("Filter results...", WidgetKind::Entry));
  driver_->type("GAMMA");
  driver_->frames(3);
  EXPECT_EQ(state_->countLabel.text, "1 item");
  EXPECT_TRUE(driver_->find(rowLabel(deep_ + "\\gamma.txt"), WidgetKind::Row));
  EXPECT_FALSE(driver_->find(rowLabel(alpha), WidgetKind::Row));
  shoot("3-filtered");
  driver_->key(ImGuiKey_A, true);
  driver_->key(ImGuiKey_Backspace);
  driver_->frames(3);
  EXPECT_EQ(state_->filterEntry.text(), "");
  EXPECT_EQ(state_->countLabel.text, std::to_string(finds_.size()) + " items");

  // 4. Two checked rows are deleted, logged and gone from disk and list.
  const std::string beta = deep_ + "\\beta.txt";
  ASSERT_TRUE(driver_->toggleRow(rowLabel(alpha)));
  ASSERT_TRUE(driver_->toggleRow(rowLabel(beta)));
  driver_->frames(2);
  EXPECT_EQ(state_->countLabel.text, "2 of " + std::to_string(finds_.size()) + " selected");
  ASSERT_TRUE(driver_->click("Delete Selected", WidgetKind::Button));
  driver_->frames(2);
  EXPECT_TRUE(dialogShows("Confirm Delete", "Delete 2 selected item(s)?\n\nThis action cannot be undone."));
  shoot("4-confirm-delete-selected");
  ASSERT_TRUE(driver_->answer("Yes"));
  waitUntilReady();
  EXPECT_TRUE(dialogShows("Success", "Successfully deleted 2 item(s)."));
  shoot("4-deleted-selected");
  ASSERT_TRUE(driver_->answer("OK"));
  const std::string& log = state_->resultsPanel.text();
  EXPECT_EQ(log.rfind("Deleting 2 selected items...\n\n", 0), 0u) << log;
  for (const auto& gone : {alpha, beta}) {
    SCOPED_TRACE(gone);
    EXPECT_NE(log.find("✓ Deleted: " + gone + "\n"), std::string::npos) << log;
    EXPECT_FALSE(scratch::exists(gone));
    std::erase(finds_, gone);
  }
  EXPECT_NE(log.find("\n\n=== Deletion Summary ===\nSucceeded: 2\nFailed: 0\n\n"), std::string::npos) << log;
  EXPECT_EQ(listed(), finds_);
  EXPECT_EQ(state_->countLabel.text, std::to_string(finds_.size()) + " items");
  EXPECT_TRUE(scratch::exists(deep_ + "\\gamma.txt"));

  // 5. Export, then export again over the same file, answering "Overwrite?".
  const std::string exported = root_ + "\\export.txt";
  ASSERT_NO_FATAL_FAILURE(exportAs("export.txt"));
  EXPECT_TRUE(dialogShows("Success", "List exported successfully!"));
  shoot("5-exported");
  ASSERT_TRUE(driver_->answer("OK"));
  ASSERT_NO_FATAL_FAILURE(exportAs("export.txt"));
  EXPECT_TRUE(dialogShows("Overwrite?", "Are you sure you want to overwrite the file\nexport.txt?"));
  shoot("5-overwrite");
  ASSERT_TRUE(driver_->answer("Yes"));
  EXPECT_TRUE(dialogShows("Success", "List exported successfully!"));
  ASSERT_TRUE(driver_->answer("OK"));
  const auto report = scratch::readFile(exported);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_EQ(report->rfind("Long Path Items Export - ", 0), 0u) << *report;
  EXPECT_NE(report->find("Total items: " + std::to_string(finds_.size()) + "\n\n"), std::string::npos) << *report;
  EXPECT_NE(report->find("Path: " + deep_ + "\\gamma.txt\n"), std::string::npos) << *report;
  EXPECT_EQ(report->find("alpha.txt"), std::string::npos) << "a deleted find was exported";

  // 6. The highlighted row's path goes to the clipboard.
  const std::string gamma = deep_ + "\\gamma.txt";
  ASSERT_TRUE(driver_->click(rowLabel(gamma), WidgetKind::Row));
  driver_->frames(2);
  ASSERT_TRUE(driver_->click("Copy Selected Path", WidgetKind::Button));
  driver_->frames(2);
  EXPECT_EQ(state_->statusLabel.text, "Path copied to clipboard");
  const char* clipboard = glfwGetClipboardString(app_->window());
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(std::string(clipboard), gamma);
  shoot("6-copied");

  // 7. Delete All empties the list and the disk; nothing is left to export. The unlistable folder is
  // opened again first, so that removing the folder that holds it can succeed.
  if (closedDenied) {
    ASSERT_TRUE(scratch::allowListing(closed_));
  }
  const std::size_t remaining = finds_.size();
  ASSERT_TRUE(driver_->click("Delete All", WidgetKind::Button));
  driver_->frames(2);
  EXPECT_TRUE(dialogShows("⚠ Confirm Delete All",
                          "Delete ALL " + std::to_string(remaining) + " item(s)?\n\nThis action cannot be undone!"));
  shoot("7-confirm-delete-all");
  ASSERT_TRUE(driver_->answer("Yes"));
  waitUntilReady();
  EXPECT_TRUE(dialogShows("Success", "All " + std::to_string(remaining) + " item(s) deleted successfully!"));
  shoot("7-deleted-all");
  ASSERT_TRUE(driver_->answer("OK"));
  EXPECT_NE(state_->resultsPanel.text().find("✓ All items successfully deleted!"), std::string::npos)
      << state_->resultsPanel.text();
  EXPECT_EQ(state_->countLabel.text, "0 items");
  EXPECT_TRUE(listed().empty());
  for (const auto& gone : finds_) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(scratch::exists(gone));
  }
  EXPECT_TRUE(scratch::exists(root_ + "\\short.txt"));
  EXPECT_TRUE(scratch::exists(exported));
  ASSERT_TRUE(driver_->click("Export List", WidgetKind::Button));
  driver_->frames(2);
  EXPECT_TRUE(dialogShows("Nothing to Export", "Scan to find long-path items first."));
  shoot("7-nothing-to-export");
  ASSERT_TRUE(driver_->answer("OK"));
}

// The same use without the pointer: Tab and Enter for the buttons, typed paths in the pickers, the
// list and the filter by their keys, dialogs answered by Enter.
TEST_F(EndToEndGui, ARoundByKeyboardAndTypedPathsOnly) {
  if (!state_->adminMode) GTEST_SKIP() << "deleting needs an administrator (root on a POSIX host)";
  ASSERT_NO_FATAL_FAILURE(makeTree());
  std::sort(finds_.begin(), finds_.end());

  // 1. The folder, typed into the picker.
  ASSERT_NO_FATAL_FAILURE(tabTo("Choose Folder"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  ASSERT_TRUE(driver_->find("Open Folder", WidgetKind::DialogText)) << "Enter did not open the folder picker";
  driver_->key(ImGuiKey_L, true);
  driver_->type(root_);
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_TRUE(driver_->find(root_, WidgetKind::DialogText)) << "the picker does not show " << root_;
  EXPECT_TRUE(driver_->find("deep", WidgetKind::PickerItem));
  shoot("k1-typed-folder");
  ASSERT_NO_FATAL_FAILURE(tabTo("Open"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  ASSERT_TRUE(app_->dialogs().empty());
  EXPECT_EQ(state_->folderPath, forwardSlashes(root_));

  // 2. Scan.
  ASSERT_NO_FATAL_FAILURE(tabTo("Scan Folder"));
  driver_->key(ImGuiKey_Enter);
  ASSERT_NO_FATAL_FAILURE(waitUntilReady());
  EXPECT_EQ(listed(), finds_);

  // 3. Ctrl+F, a filter, Esc.
  driver_->key(ImGuiKey_F, true);
  driver_->type("GAMMA");
  driver_->frames(3);
  EXPECT_EQ(state_->countLabel.text, "1 item");
  driver_->key(ImGuiKey_Escape);
  EXPECT_EQ(state_->filterEntry.text(), "");
  EXPECT_EQ(state_->countLabel.text, std::to_string(finds_.size()) + " items");

  // 4. The list: End highlights the last row, Space checks it; "Delete Selected" by Tab and Enter, the
  // confirmation and the result answered by Enter.
  ASSERT_NO_FATAL_FAILURE(tabTo("resultList"));
  driver_->key(ImGuiKey_End);
  ASSERT_EQ(state_->selectedRow, static_cast<std::ptrdiff_t>(finds_.size() - 1));
  const std::string last = std::string(state_->finds.row(state_->visiblePaths, finds_.size() - 1).path);
  driver_->key(ImGuiKey_Space);
  EXPECT_EQ(state_->countLabel.text, "1 of " + std::to_string(finds_.size()) + " selected");
  // Ctrl+C copies the highlighted row's path.
  driver_->key(ImGuiKey_C, true);
  const char* clipboard = glfwGetClipboardString(app_->window());
  ASSERT_NE(clipboard, nullptr);
  EXPECT_EQ(std::string(clipboard), last);
  ASSERT_NO_FATAL_FAILURE(tabTo("Delete Selected"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_TRUE(dialogShows("Confirm Delete", "Delete 1 selected item(s)?\n\nThis action cannot be undone."));
  driver_->key(ImGuiKey_Enter);
  waitUntilReady();
  EXPECT_TRUE(dialogShows("Success", "Successfully deleted 1 item(s)."));
  shoot("k4-deleted-selected");
  driver_->key(ImGuiKey_Enter);
  ASSERT_TRUE(app_->dialogs().empty());
  EXPECT_FALSE(scratch::exists(last));
  std::erase(finds_, last);
  EXPECT_EQ(listed(), finds_);

  // 5. Export to a whole path typed into the save picker's name field.
  const std::string exported = root_ + "\\keyboard-export.txt";
  ASSERT_NO_FATAL_FAILURE(tabTo("Export List"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  ASSERT_TRUE(driver_->find("Save File", WidgetKind::DialogText)) << "Enter did not open the save picker";
  ASSERT_NO_FATAL_FAILURE(tabTo("name"));
  driver_->key(ImGuiKey_A, true);
  driver_->type(exported);
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_TRUE(dialogShows("Success", "List exported successfully!"));
  driver_->key(ImGuiKey_Enter);
  const auto report = scratch::readFile(exported);
  ASSERT_TRUE(report) << report.error().text;
  EXPECT_NE(report->find("Total items: " + std::to_string(finds_.size()) + "\n\n"), std::string::npos) << *report;

  // 6. Delete All, and Esc on its confirmation first: "No", nothing deleted.
  ASSERT_NO_FATAL_FAILURE(tabTo("Delete All"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  ASSERT_FALSE(app_->dialogs().empty());
  driver_->key(ImGuiKey_Escape);
  driver_->frames(2);
  EXPECT_TRUE(app_->dialogs().empty());
  EXPECT_EQ(listed(), finds_);
  ASSERT_NO_FATAL_FAILURE(tabTo("Delete All"));
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  driver_->key(ImGuiKey_Enter);
  waitUntilReady();
  EXPECT_TRUE(dialogShows("Success", "All " + std::to_string(finds_.size()) + " item(s) deleted successfully!"));
  shoot("k6-deleted-all");
  driver_->key(ImGuiKey_Enter);
  EXPECT_TRUE(listed().empty());
  for (const auto& gone : finds_) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(scratch::exists(gone));
  }
  EXPECT_TRUE(scratch::exists(root_ + "\\short.txt"));
}

}  // namespace
}  // namespace tessvane::app
