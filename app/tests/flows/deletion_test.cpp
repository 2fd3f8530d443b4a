// "Delete File", "Delete Selected" and "Delete All" over an in-memory tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "app/deletion_flow.h"
#include "pathrules/remove_path.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;
using testing::confirm;
using testing::information;
using testing::ButtonStates;
using testing::buttons;
using testing::pathOfLength;

std::string extended(const std::string& path) { return "\\\\?\\" + path; }

// The file picker handing over `path` (as it would, with the file opened for reading).
void chooseFile(AppHarness& app, const std::string& path) {
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(app.fs.openForReading(path));
}

class DeleteFileTest : public ::testing::Test {
 protected:
  AppHarness app;
};

TEST_F(DeleteFileTest, MissingFileBeforeAnyChoice) {
  app.state.deleteFileButton.press();
  EXPECT_EQ(app.dialogs.shown, std::vector{information("Missing File", "Please choose a file to delete.")});
}

TEST_F(DeleteFileTest, FileRemovedByOtherMeansGivesAnErrorAndNoConfirmation) {
  app.fs.addFile("C:\\gone.txt");
  chooseFile(app, "C:\\gone.txt");
  ASSERT_EQ(app.state.filePath, "C:\\gone.txt");
  ASSERT_TRUE(app.fs.removeEntry("C:\\gone.txt").ok());
  const std::string attributeError =
      app.fs.attributes("C:\\gone.txt", platform::LinkPolicy::NoFollowFinal).error().text;

  app.state.deleteFileButton.press();

  EXPECT_EQ(app.dialogs.shown, std::vector{testing::error("cannot access path: " + attributeError)});
  EXPECT_FALSE(app.dialogs.confirmPending());
}

TEST_F(DeleteFileTest, LongPathIsDeletedAfterConfirmationAndTheChoiceIsCleared) {
  const std::string path = pathOfLength("C:\\long", 300);
  app.fs.addFile(path);
  // The picker writes forward slashes; they are kept and still reach the file.
  std::string picked = path;
  std::replace(picked.begin(), picked.end(), '\\', '/');
  app.state.filePath = picked;
  app.state.fileLabel.text = picked;

  app.state.deleteFileButton.press();
  EXPECT_EQ(app.dialogs.last(), confirm("Confirm Delete", "Delete this file/folder?\n\n" + picked));
  // The answer deletes what was confirmed, whatever the choice became meanwhile.
  app.state.filePath = "C:\\something else";
  std::vector<std::string> removals;
  app.observedFs.onRemove = [&removals](std::string_view target) { removals.emplace_back(target); };
  app.dialogs.answerConfirm(true);

  EXPECT_EQ(removals, std::vector<std::string>{extended(path)});
  EXPECT_FALSE(app.fs.exists(extended(path)));
  EXPECT_EQ(app.state.statusLabel.text, "Deleted successfully");
  EXPECT_EQ(app.state.filePath, "");
  EXPECT_EQ(app.state.fileLabel.text, "");
  EXPECT_EQ(app.dialogs.last(), information("Success", "File/folder removed successfully."));

  app.state.deleteFileButton.press();
  EXPECT_EQ(app.dialogs.last(), information("Missing File", "Please choose a file to delete."));
}

TEST_F(DeleteFileTest, FailureKeepsTheChoice) {
  app.fs.addFile("C:\\held.txt");
  app.fs.addFault("C:\\held.txt", platform::Fault::RemoveDenied);
  chooseFile(app, "C:\\held.txt");
  app.state.deleteFileButton.press();
  app.dialogs.answerConfirm(true);

  ASSERT_EQ(app.dialogs.last().kind, testing::ShownDialog::Kind::Error);
  EXPECT_TRUE(app.dialogs.last().message.starts_with("failed to delete: remove C:\\held.txt: ")) << app.dialogs.last().message;
  EXPECT_EQ(app.state.statusLabel.text, "Delete failed");
  EXPECT_EQ(app.state.filePath, "C:\\held.txt");
  EXPECT_EQ(app.state.fileLabel.text, "C:\\held.txt");
  EXPECT_TRUE(app.fs.exists("C:\\held.txt"));
}

TEST_F(DeleteFileTest, NoLeavesEverythingAndFindsAreNeverTouched) {
  const std::string path = pathOfLength("C:\\scan\\f", 270);
  app.fs.addFile(path);
  app.scan("C:\\scan");
  app.state.filePath = path;
  app.state.deleteFileButton.press();
  app.dialogs.answerConfirm(false);
  EXPECT_TRUE(app.fs.exists(extended(path)));
  EXPECT_EQ(app.state.statusLabel.text, "Ready");

  app.state.deleteFileButton.press();
  app.dialogs.answerConfirm(true);
  EXPECT_FALSE(app.fs.exists(extended(path)));
  EXPECT_EQ(app.listed(), std::vector<std::string>{path});
}

// A scanned folder C:\scan with long files named by `names`.
class BatchTest : public ::testing::Test {
 protected:
  std::string longPath(const std::string& name) { return parent + "\\" + name; }

  void scanFiles(const std::vector<std::string>& names) {
    for (const auto& name : names) app.fs.addFile(longPath(name));
    app.scan("C:\\scan");
  }

  void check(const std::string& path) {
    const auto visible = app.visible();
    const auto at = std::find(visible.begin(), visible.end(), path);
    ASSERT_NE(at, visible.end()) << path;
    app.setChecked(static_cast<std::size_t>(at - visible.begin()), true);
  }

  AppHarness app;
  const std::string parent = pathOfLength("C:\\scan\\p", 258);
};

TEST_F(BatchTest, DeleteSelectedWithNothingCheckedShowsNoSelection) {
  scanFiles({"a", "b"});
  app.state.deleteSelectedButton.press();
  EXPECT_EQ(app.dialogs.shown,
            std::vector{information("No Selection", "Please check items in the list to select them for deletion.")});
}

TEST_F(BatchTest, DeleteSelectedTakesHiddenCheckedPathsToo) {
  scanFiles({"alpha", "beta", "gamma"});
  check(longPath("alpha"));
  check(longPath("gamma"));
  app.typeFilter("beta");
  const auto work = app.checkedPaths();  // the order the run goes in

  app.state.deleteSelectedButton.press();
  EXPECT_EQ(app.dialogs.last(), confirm("Confirm Delete", "Delete 2 selected item(s)?\n\nThis action cannot be undone."));
  std::vector<ButtonStates> duringRemovals;
  std::vector<std::string> statusDuringRemovals;
  app.observedFs.onRemove = [&](std::string_view) {
    duringRemovals.push_back(buttons(app.state));
    statusDuringRemovals.push_back(app.state.statusLabel.text);
  };
  app.dialogs.answerConfirm(true);

  EXPECT_EQ(app.state.resultsPanel.text(), "Deleting 2 selected items...\n\n✓ Deleted: " + work[0] + "\n✓ Deleted: " +
                                               work[1] + "\n\n\n=== Deletion Summary ===\nSucceeded: 2\nFailed: 0\n\n");
  EXPECT_EQ(app.dialogs.last(), information("Success", "Successfully deleted 2 item(s)."));
  ASSERT_EQ(duringRemovals.size(), 2u);
  // While the run goes, only Stop of these can be pressed.
  EXPECT_EQ(duringRemovals[0], (ButtonStates{false, true, false, false, false}));
  EXPECT_EQ(statusDuringRemovals, (std::vector<std::string>{"Deleting 1 of 2...", "Deleting 2 of 2..."}));

  EXPECT_EQ(app.listed(), std::vector<std::string>{longPath("beta")});
  EXPECT_EQ(app.recordPaths(), std::vector<std::string>{longPath("beta")});
  EXPECT_FALSE(app.fs.exists(extended(longPath("alpha"))));
  EXPECT_TRUE(app.fs.exists(extended(longPath("beta"))));
  EXPECT_EQ(app.state.checkedPaths.checkedCount(), 0u);
  EXPECT_EQ(app.state.statusLabel.text, "Ready");
  EXPECT_FALSE(app.state.progressIndicator.running);
  EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
  EXPECT_EQ(app.visible(), std::vector<std::string>{longPath("beta")});  // the filter still applies
}

TEST_F(BatchTest, DeleteSelectedKeepsExactlyTheFailedAndTheUncheckedPaths) {
  // "data" is deleted next to a failing "data2": a deleted path whose text occurs in the failure text
  // must still leave the list.
  scanFiles({"data", "data2", "other", "kept"});
  app.fs.addFault(extended(longPath("data2")), platform::Fault::RemoveDenied);
  for (const char* name : {"data", "data2", "other"}) check(longPath(name));
  const std::string failure = pathrules::removePath(longPath("data2"), app.fs).error().text;

  app.state.deleteSelectedButton.press();
  app.dialogs.answerConfirm(true);

  EXPECT_EQ(app.listed(), (std::vector<std::string>{longPath("data2"), longPath("kept")}));
  EXPECT_EQ(app.recordPaths(), (std::vector<std::string>{longPath("data2"), longPath("kept")}));
  EXPECT_TRUE(app.state.resultsPanel.text().ends_with(
      "\n\n=== Deletion Summary ===\nSucceeded: 2\nFailed: 1\n\nFailed items:\n✗ " + longPath("data2") +
      "\n  Error: " + failure))
      << app.state.resultsPanel.text();
  EXPECT_EQ(app.state.resultsPanel.text().find("✓ Deleted: " + longPath("data2")), std::string::npos);
  EXPECT_EQ(app.dialogs.last(),
            information("Completed With Errors", "Deleted: 2\nFailed: 1\n\nSee results panel for details."));
  EXPECT_EQ(app.rows(), (std::vector<AppHarness::ShownRow>{{"[" + std::to_string(longPath("data2").size()) + " chars] " + longPath("data2"), false},
                                                            {"[" + std::to_string(longPath("kept").size()) + " chars] " + longPath("kept"), false}}));
}

// The run deletes what the question counted: marks and the filter changed before the answer (the list
// stays reachable by the keyboard while a dialog opens) change nothing of it.
TEST_F(BatchTest, TheAnswerDeletesWhatTheQuestionCountedWhateverTheListBecameMeanwhile) {
  for (ui::Button* button : {&app.state.deleteSelectedButton, &app.state.deleteAllButton}) {
    SCOPED_TRACE(button == &app.state.deleteAllButton ? "Delete All" : "Delete Selected");
    scanFiles({"a", "b", "c"});
    check(longPath("a"));
    button->press();
    app.typeFilter("c");
    app.state.selectAllButton.press();  // c, the only row shown
    app.fs.addFile(longPath("d"));      // and a file the scan did not find
    app.dialogs.answerConfirm(true);

    const bool all = button == &app.state.deleteAllButton;
    EXPECT_EQ(app.dialogs.last(), all ? information("Success", "All 3 item(s) deleted successfully!")
                                      : information("Success", "Successfully deleted 1 item(s)."));
    EXPECT_FALSE(app.fs.exists(extended(longPath("a"))));
    EXPECT_EQ(app.fs.exists(extended(longPath("c"))), !all);
    EXPECT_TRUE(app.fs.exists(extended(longPath("d"))));
    app.typeFilter("");
    const std::vector<std::string> left = all ? std::vector<std::string>{} : std::vector{longPath("b"), longPath("c")};
    EXPECT_EQ(app.listed(), left);
    for (const char* name : {"b", "c", "d"}) (void)app.fs.removeEntry(extended(longPath(name)));
  }
}

TEST_F(BatchTest, DeleteAllLogsEveryTenthSuccessOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) names.push_back("n" + std::to_string(10 + i));
  scanFiles(names);
  app.state.deleteAllButton.press();
  EXPECT_EQ(app.dialogs.last(), confirm("⚠ Confirm Delete All", "Delete ALL 11 item(s)?\n\nThis action cannot be undone!"));
  app.dialogs.answerConfirm(true);

  EXPECT_EQ(app.state.resultsPanel.text(),
            "Deleting all 11 items...\n\n✓ Deleted 10 items...\n\n\n=== Deletion Summary ===\nTotal items: 11\n"
            "Succeeded: 11\nFailed: 0\n\n✓ All items successfully deleted!");
  EXPECT_EQ(app.dialogs.last(), information("Success", "All 11 item(s) deleted successfully!"));
  EXPECT_TRUE(app.listed().empty());
  EXPECT_EQ(app.state.countLabel.text, "0 items");
}

TEST_F(BatchTest, DeleteAllDirectoryTakesItsListedDescendantsWhichThenCountAsDone) {
  const std::string dir = pathOfLength("C:\\scan\\d", 262);
  app.fs.addFile(dir + "\\one");
  app.fs.addFile(dir + "\\two");
  app.scan("C:\\scan");
  ASSERT_EQ(app.listed(), (std::vector<std::string>{dir, dir + "\\one", dir + "\\two"}));

  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(true);

  EXPECT_TRUE(app.state.resultsPanel.text().ends_with("Total items: 3\nSucceeded: 3\nFailed: 0\n\n✓ All items successfully deleted!"))
      << app.state.resultsPanel.text();
  EXPECT_FALSE(app.fs.exists(extended(dir)));
}

TEST_F(BatchTest, DeleteAllLogsFailuresAndStillEmptiesTheList) {
  scanFiles({"a", "b", "c"});
  app.fs.addFault(extended(longPath("b")), platform::Fault::RemoveDenied);
  const std::string failure = pathrules::removePath(longPath("b"), app.fs).error().text;

  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(true);

  EXPECT_EQ(app.state.resultsPanel.text(),
            "Deleting all 3 items...\n\n✗ Failed: " + longPath("b") + " (Error: " + failure + ")\n" +
                "\n\n=== Deletion Summary ===\nTotal items: 3\nSucceeded: 2\nFailed: 1\n\nFailed items:\n✗ " +
                longPath("b") + "\n  Error: " + failure);
  EXPECT_EQ(app.dialogs.last(),
            information("Completed With Errors", "Deleted: 2\nFailed: 1\n\nSee results panel for details."));
  EXPECT_TRUE(app.listed().empty());
  EXPECT_TRUE(app.recordPaths().empty());
  EXPECT_TRUE(app.fs.exists(extended(longPath("b"))));
  app.state.exportButton.press();
  EXPECT_EQ(app.dialogs.last(), information("Nothing to Export", "Scan to find long-path items first."));
}

TEST_F(BatchTest, DeleteAllWithoutFindsAndNoAnswerDoNothing) {
  app.state.deleteAllButton.press();
  EXPECT_EQ(app.dialogs.last(), information("Nothing To Delete", "Scan to find long-path items first."));
  scanFiles({"a"});
  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(false);
  EXPECT_EQ(app.listed(), std::vector<std::string>{longPath("a")});
  EXPECT_TRUE(app.fs.exists(extended(longPath("a"))));
}

TEST(DeletionRefusal, ViewOnlyRefusesEveryDeletionHoweverReached) {
  AppHarness app(/*admin=*/false);
  const std::string path = pathOfLength("C:\\scan\\f", 270);
  app.fs.addFile(path);
  app.scan("C:\\scan");
  app.state.selectAllButton.press();
  app.state.filePath = path;

  for (auto* button : {&app.state.deleteFileButton, &app.state.deleteSelectedButton, &app.state.deleteAllButton}) {
    EXPECT_FALSE(button->enabled) << button->text;
    button->press();
  }
  deleteFile(app.state);
  deleteSelected(app.state);
  deleteAll(app.state);

  EXPECT_TRUE(app.dialogs.shown.empty());
  EXPECT_TRUE(app.fs.exists(extended(path)));
  EXPECT_EQ(app.listed(), std::vector<std::string>{path});
}

TEST(DeletionRefusal, BatchDeletionWaitsForARunningScan) {
  AppHarness app;
  const std::string path = pathOfLength("C:\\scan\\f", 270);
  app.fs.addFile(path);
  app.scan("C:\\scan");
  app.state.selectAllButton.press();

  app.state.scanButton.press();  // a second scan; its hand-over has not run yet
  deleteSelected(app.state);
  deleteAll(app.state);
  app.finishScan();

  EXPECT_TRUE(app.dialogs.shown.empty());
  EXPECT_TRUE(app.fs.exists(extended(path)));
}


// A batch deletion runs on a worker while the window goes on; these look at the window during the run
// (at each removal, where the harness has handed the window what the worker reported so far).
class RunTest : public BatchTest {
 protected:
  // Presses `button`, answers yes, and at the removal number `at` (from 1) runs `during`; then lets
  // the run end.
  void runWith(ui::Button& button, std::size_t at, const std::function<void()>& during) {
    button.press();
    std::size_t removals = 0;
    app.observedFs.onRemove = [&](std::string_view) {
      if (++removals == at) during();
    };
    app.holdRuns = true;
    app.dialogs.answerConfirm(true);
    app.finishRun();
    app.observedFs.onRemove = nullptr;
  }
};

TEST_F(RunTest, StopEndsDeleteAllAfterTheEntryAtHandAndKeepsWhatItDidNotDelete) {
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) names.push_back("n" + std::to_string(10 + i));
  scanFiles(names);
  std::string panelDuring;
  std::string statusDuring;
  runWith(app.state.deleteAllButton, 12, [&] {
    panelDuring = app.state.resultsPanel.text();
    statusDuring = app.state.statusLabel.text;
    ASSERT_TRUE(app.state.stopButton.enabled);
    app.state.stopButton.press();
  });

  // The log and the status line went on while the run did.
  EXPECT_EQ(panelDuring, "Deleting all 13 items...\n\n✓ Deleted 10 items...\n");
  EXPECT_EQ(statusDuring, "Deleting 12 of 13...");
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Deleting all 13 items...\n\n✓ Deleted 10 items...\n⚠ Deletion stopped by user.\n\n\n=== Deletion Summary ===\n"
            "Total items: 12\nSucceeded: 12\nFailed: 0\n\n");
  // Stopped: the dialog says so, and how far the run got, not that every item went.
  EXPECT_EQ(app.dialogs.last(), information("Deletion Stopped", "Stopped after 12 of 13 item(s).\nDeleted: 12\nFailed: 0"));
  EXPECT_EQ(app.listed(), std::vector<std::string>{longPath("n22")});
  EXPECT_EQ(app.recordPaths(), std::vector<std::string>{longPath("n22")});
  EXPECT_FALSE(app.fs.exists(extended(longPath("n21"))));
  EXPECT_TRUE(app.fs.exists(extended(longPath("n22"))));
  EXPECT_EQ(app.state.statusLabel.text, "Ready");
  EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
}

TEST_F(RunTest, StopEndsDeleteSelectedAndEveryFindNotDeletedStaysListed) {
  scanFiles({"a", "b", "c", "d"});
  for (const char* name : {"a", "b", "c"}) check(longPath(name));
  const auto work = app.checkedPaths();  // the order the run goes in
  app.fs.addFault(extended(work[0]), platform::Fault::RemoveDenied);
  const std::string failure = pathrules::removePath(work[0], app.fs).error().text;
  std::string panelDuring;
  runWith(app.state.deleteSelectedButton, 2, [&] {
    panelDuring = app.state.resultsPanel.text();
    app.state.stopButton.press();
  });

  EXPECT_EQ(panelDuring, "Deleting 3 selected items...\n\n");
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Deleting 3 selected items...\n\n✓ Deleted: " + work[1] +
                "\n⚠ Deletion stopped by user.\n\n\n=== Deletion Summary ===\nSucceeded: 1\nFailed: 1\n\nFailed items:\n✗ " +
                work[0] + "\n  Error: " + failure);
  EXPECT_EQ(app.dialogs.last(),
            information("Deletion Stopped",
                        "Stopped after 2 of 3 item(s).\nDeleted: 1\nFailed: 1\n\nSee results panel for details."));
  std::vector<std::string> kept;
  for (const char* name : {"a", "b", "c", "d"}) {
    if (longPath(name) != work[1]) kept.push_back(longPath(name));
  }
  EXPECT_EQ(app.listed(), kept);
  EXPECT_EQ(app.state.checkedPaths.checkedCount(), 0u);
}

// A folder the run removes takes the finds below it along, whether the run was to reach them or not:
// left listed, they would be rows of nothing, and a later run would report each as a failure.
TEST_F(RunTest, FindsBelowARemovedFolderLeaveTheListWithIt) {
  const std::string dir = pathOfLength("C:\\scan\\d", 262);
  const std::string kept = pathOfLength("C:\\scan\\k", 262);
  struct Case {
    const char* name;
    bool deleteAll;  // stopped at its first removal, the folder; else the folder alone is checked
  };
  for (const Case& c : {Case{"Delete Selected, the folder alone checked", false},
                        Case{"Delete All, stopped at the folder", true}}) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : {dir + "\\one", dir + "\\two", kept}) app.fs.addFile(file);
    app.scan("C:\\scan");
    ASSERT_EQ(app.listed(), (std::vector<std::string>{dir, dir + "\\one", dir + "\\two", kept}));
    if (c.deleteAll) {
      runWith(app.state.deleteAllButton, 1, [&] { app.state.stopButton.press(); });
    } else {
      check(dir);
      runWith(app.state.deleteSelectedButton, 1, [] {});
    }

    ASSERT_FALSE(app.fs.exists(extended(dir)));
    EXPECT_TRUE(app.fs.exists(extended(kept)));
    EXPECT_EQ(app.listed(), std::vector<std::string>{kept});
    EXPECT_EQ(app.recordPaths(), std::vector<std::string>{kept});
    ASSERT_TRUE(app.fs.removeEntry(extended(kept)).ok());
  }
}

TEST_F(RunTest, WhileARunGoesNothingThatChangesTheFindsTheMarksOrTheDiskStarts) {
  scanFiles({"a", "b"});
  app.fs.addFile("C:\\other\\file");
  app.state.filePath = "C:\\other\\file";
  app.state.folderPath = "C:\\scan";
  std::size_t dialogsBefore = 0;
  runWith(app.state.deleteAllButton, 1, [&] {
    dialogsBefore = app.dialogs.shown.size();
    for (ui::Button* button : {&app.state.deleteAllButton, &app.state.deleteSelectedButton,
                               &app.state.deleteFileButton, &app.state.scanButton, &app.state.exportButton}) {
      button->enabled = true;  // reached some other way than by a click on a disabled button
      button->press();
    }
    app.state.selectAllButton.enabled = true;
    app.state.selectAllButton.press();
    app.setChecked(1, true);
    EXPECT_EQ(app.state.checkedPaths.checkedCount(), 0u);
    EXPECT_EQ(app.dialogs.shown.size(), dialogsBefore) << "no dialog, no picker: nothing started";
    EXPECT_FALSE(app.dialogs.savePickerOpen());
    EXPECT_FALSE(app.state.scanRunning);
    // Looking stays possible: the filter and copying a path.
    app.typeFilter("b");
    EXPECT_EQ(app.state.countLabel.text, "1 item");
  });
  EXPECT_TRUE(app.fs.exists("C:\\other\\file"));
  EXPECT_TRUE(app.listed().empty());
  EXPECT_EQ(app.dialogs.last(), information("Success", "All 2 item(s) deleted successfully!"));
}

TEST_F(RunTest, ClosingTheWindowDuringARunStopsItAndClosesWhenItHasEnded) {
  scanFiles({"a", "b", "c"});
  EXPECT_TRUE(app::requestClose(app.state)) << "with nothing running, the window closes at once";
  bool closedDuring = true;
  bool dueDuring = true;
  runWith(app.state.deleteAllButton, 2, [&] {
    closedDuring = app::requestClose(app.state);
    dueDuring = app::closeDue(app.state);
  });
  EXPECT_FALSE(closedDuring);
  EXPECT_FALSE(dueDuring);
  EXPECT_TRUE(app::closeDue(app.state));
  EXPECT_EQ(app.listed(), std::vector<std::string>{longPath("c")}) << "stopped after the entry at hand";
  EXPECT_TRUE(app.state.resultsPanel.text().find("⚠ Deletion stopped by user.\n") != std::string::npos);
}

}  // namespace
}  // namespace tessvane::app
