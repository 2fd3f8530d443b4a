// "Move Selected…" and "Restore…" over an in-memory tree, as a user goes through them: the folder picker,
// the question, the run with its log and Stop, the list afterwards, the dialog, and the way back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/deletion_flow.h"
#include "app/testing/harness.h"
#include "deletion/move_run.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;
using testing::confirm;
using testing::information;
using testing::pathOfLength;

// Plays whole moves and restores against an in-memory tree. A test checks rows by path, presses
// the button, answers the folder picker and then the question, and lets the run finish before it
// looks at the log, the dialog, the list and the tree. A move leaves a record in its destination,
// named after the clock's time, and that record is what a restore reads. Refusals come before the
// question, so those tests compare the tree's entries before and after to show that nothing moved.
const std::string kRecord = "C:\\short\\tessvane-moves-20240309_070503.jsonl";

// A scan here yields five finds: the three files, the folder and the file inside it. Their parent
// has 258 characters and is not listed itself, while a.txt below it comes to 258 + 1 + 5 = 264.
class MoveFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The content of each file is its own name, so that a test can tell which file arrived under a
    // new name.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) app.fs.addFileWithContents(parent + "\\" + name, name);
    app.fs.addFileWithContents(parent + "\\folder\\inner.txt", "inner");
    app.fs.addDirectory("C:\\short");
    // Comes last, because the list shows what the tree held when it was scanned.
    app.scan("C:\\scan");
  }
  std::string at(const std::string& name) const { return parent + "\\" + name; }
  // Finds the row by its path, since row numbers shift with the sorting. The path must pass the
  // current filter, or the assertion fails.
  void check(const std::string& path) {
    const auto visible = app.visible();
    const auto found = std::find(visible.begin(), visible.end(), path);
    ASSERT_NE(found, visible.end()) << path;
    app.setChecked(static_cast<std::size_t>(found - visible.begin()), true);
  }
  // Presses "Move Selected…", picks `destination` and answers the question with `yes`.
  void move(const std::string& destination, bool yes = true) {
    app.state.moveSelectedButton.press();
    ASSERT_TRUE(app.dialogs.folderPickerOpen());
    app.dialogs.answerFolder(std::string(destination));
    // A refused destination brings an error dialog instead of the question. No run was started,
    // and the dialog is left for the caller to examine.
    if (!app.dialogs.confirmPending()) return;
    app.dialogs.answerConfirm(yes);
    app.finishRun();
  }

  AppHarness app;
  const std::string parent = pathOfLength("C:\\scan\\p", 258);
};

TEST_F(MoveFlow, CheckedFindsMoveToThePickedFolderLeaveTheListAndComeBackWithRestore) {
  check(at("a.txt"));
  check(at("folder"));
  check(at("folder\\inner.txt"));  // below a checked folder: it goes with it
  // Taken before the move, so that it can be held against the tree after the restore.
  const auto entriesBefore = app.fs.allEntries();
  app.state.moveSelectedButton.press();
  ASSERT_TRUE(app.dialogs.folderPickerOpen());
  app.dialogs.answerFolder(std::string("C:\\short"));
  EXPECT_EQ(app.dialogs.last(), confirm("Confirm Move", "Move 3 item(s) to C:\\short?"));
  app.dialogs.answerConfirm(true);
  app.finishRun();

  const std::string panel = app.state.resultsPanel.text();
  EXPECT_TRUE(panel.starts_with("Moving 3 items to C:\\short...\n\n")) << panel;
  EXPECT_NE(panel.find("→ Moved: " + at("a.txt") + " to C:\\short\\a.txt\n"), std::string::npos) << panel;
  EXPECT_NE(panel.find("→ Moved: " + at("folder") + " to C:\\short\\folder\n"), std::string::npos) << panel;
  // All three checked items count as moved, including inner.txt, which went along inside its
  // folder.
  EXPECT_NE(panel.find("=== Move Summary ===\nMoved: 3\nFailed: 0\nRecord: " + kRecord), std::string::npos) << panel;
  EXPECT_EQ(app.dialogs.last(),
            information("Success", "Successfully moved 3 item(s) to C:\\short.\n\nRecord: " + kRecord));
  // The moved paths leave the list without a new scan.
  EXPECT_EQ(app.listed(), (std::vector<std::string>{at("b.txt"), at("c.txt")}));
  EXPECT_EQ(app.fs.fileContents("C:\\short\\folder\\inner.txt"), "inner");
  EXPECT_EQ(app.state.statusLabel.text, "Ready");
  EXPECT_TRUE(app.state.moveSelectedButton.enabled);

  app.state.restoreButton.press();
  ASSERT_TRUE(app.dialogs.filePickerOpen());
  app.dialogs.answerFileOpen(app.fs.openForReading(kRecord));
  // Two items, not three: inner.txt travelled with its folder and comes back with it, so it is not
  // put back separately.
  EXPECT_EQ(app.dialogs.last(),
            confirm("Confirm Restore", "Put back 2 item(s) into C:\\scan, moved as recorded in\n\n" + kRecord + "?"));
  app.dialogs.answerConfirm(true);
  app.finishRun();
  EXPECT_NE(app.state.resultsPanel.text().find("← Restored: C:\\short\\folder to " + at("folder")), std::string::npos)
      << app.state.resultsPanel.text();
  EXPECT_EQ(app.dialogs.last(), information("Success", "Restored: 2\nNot there any more: 0\nFailed: 0\n\n"
                                                      "Scan again to list what was put back."));
  // The restore leaves the record and the text file beside it in the destination. With those two
  // taken out, the tree must equal the one before the move.
  auto entriesAfter = app.fs.allEntries();
  entriesAfter.erase(std::find(entriesAfter.begin(), entriesAfter.end(), kRecord));
  entriesAfter.erase(std::find(entriesAfter.begin(), entriesAfter.end(), "C:\\short\\tessvane-moves-20240309_070503.txt"));
  EXPECT_EQ(entriesAfter, entriesBefore);
}

// "Restore…" proves the record as the command line does: a record changed since the move is refused with
// one message before anything is asked, and nothing moves.
TEST_F(MoveFlow, RestoreRefusesARecordChangedSinceTheMoveBeforeAskingAnything) {
  check(at("a.txt"));
  move("C:\\short");
  ASSERT_TRUE(app.fs.exists("C:\\short\\a.txt"));
  std::string record = *app.fs.fileContents(kRecord);
  // Sent elsewhere: the way back now names another folder below the root.
  const std::size_t at = record.find("a.txt\", \"kind\"");
  // From here on `at` is the offset found in the record and hides the fixture's method of that
  // name.
  ASSERT_NE(at, std::string::npos) << record;
  // Swaps five characters for five, so the record keeps its length and layout and differs just in
  // the name to restore to.
  record.replace(at, 5, "x.txt");
  ASSERT_TRUE(app.fs.removeEntry(kRecord).ok());
  app.fs.addFileWithContents(kRecord, record);
  const auto entriesBefore = app.fs.allEntries();

  app.state.restoreButton.press();
  ASSERT_TRUE(app.dialogs.filePickerOpen());
  app.dialogs.answerFileOpen(app.fs.openForReading(kRecord));
  // No question may be open: a record that fails its check must not get as far as offering a
  // restore.
  EXPECT_FALSE(app.dialogs.confirmPending());
  EXPECT_EQ(app.dialogs.last(),
            testing::error("cannot read the record: read " + kRecord +
                           ": It is not a move record that Tessvane wrote on this computer for this account, or it "
                           "was changed since it was written (line 2 does not carry its seal). Nothing was restored."));
  EXPECT_EQ(app.fs.allEntries(), entriesBefore);
}

TEST_F(MoveFlow, ANameTakenInTheDestinationGetsANumber) {
  app.fs.addFileWithContents("C:\\short\\a.txt", "mine");
  check(at("a.txt"));
  move("C:\\short");
  // The contents tell the two apart: the file that was there keeps its name and "mine", and the
  // newcomer becomes "a (2).txt".
  EXPECT_EQ(app.fs.fileContents("C:\\short\\a.txt"), "mine");
  EXPECT_EQ(app.fs.fileContents("C:\\short\\a (2).txt"), "a.txt");
}

TEST_F(MoveFlow, StopEndsTheRunAfterTheItemAtHandAndTheDialogSaysHowFarItGot) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) check(at(name));
  app.state.moveSelectedButton.press();
  app.dialogs.answerFolder(std::string("C:\\short"));
  std::size_t moves = 0;
  std::string statusDuring;
  // Runs in the middle of the move, when a file is removed. The second removal falls within item
  // 2, as the status text shows, so Stop is pressed while that item is under way. The item is
  // still finished, which gives 2 moved and leaves c.txt.
  app.observedFs.onRemove = [&](std::string_view) {
    if (++moves != 2) return;
    statusDuring = app.state.statusLabel.text;
    EXPECT_TRUE(app.state.stopButton.enabled);
    EXPECT_FALSE(app.state.moveSelectedButton.enabled);
    EXPECT_FALSE(app.state.restoreButton.enabled);
    app.state.stopButton.press();
  };
  // Has to be set before the answer, because a "yes" is what starts the run.
  app.holdRuns = true;
  app.dialogs.answerConfirm(true);
  app.finishRun();
  // The hook refers to local variables of this test, while the harness lives longer than they do.
  app.observedFs.onRemove = nullptr;

  EXPECT_EQ(statusDuring, "Moving 2 of 3...");
  EXPECT_EQ(app.dialogs.last(), information("Move Stopped", "Stopped after 2 of 3 item(s).\nMoved: 2\nFailed: 0\n\n"
                                                            "Record: " + kRecord));
  EXPECT_NE(app.state.resultsPanel.text().find("⚠ Move stopped by user.\n"), std::string::npos);
  // c.txt was checked but not reached, so it stays. The folder and its file were not checked at
  // all.
  EXPECT_EQ(app.listed(), (std::vector<std::string>{at("c.txt"), at("folder"), at("folder\\inner.txt")}));
}

TEST_F(MoveFlow, ADestinationInsideACheckedFolderOrOnAnotherDriveIsRefusedAndNothingMoves) {
  // Created so that the refusal is due to the other drive and not to a missing folder.
  app.fs.addDirectory("D:\\elsewhere");
  check(at("folder"));
  const auto before = app.fs.allEntries();
  // The checked folder itself, a path below it, and another drive. A folder cannot be moved into
  // itself, which rules out the first two.
  for (const std::string& destination : std::vector<std::string>{at("folder"), at("folder") + "\\sub", "D:\\elsewhere"}) {
    const std::size_t shown = app.dialogs.shown.size();
    move(destination);
    // Exactly one new dialog per destination: the error, with no question before it.
    ASSERT_EQ(app.dialogs.shown.size(), shown + 1) << destination;
    EXPECT_EQ(app.dialogs.last().kind, testing::ShownDialog::Kind::Error) << destination;
    EXPECT_TRUE(app.dialogs.last().message.starts_with("cannot move there: ")) << app.dialogs.last().message;
    EXPECT_EQ(app.fs.allEntries(), before) << destination;
  }
  EXPECT_EQ(app.listed().size(), 5u);
}

TEST_F(MoveFlow, NoMeansNothingMovesAndNothingCheckedSaysSo) {
  app.state.moveSelectedButton.press();
  EXPECT_EQ(app.dialogs.last(),
            information("No Selection", "Please check items in the list to select them for moving."));
  check(at("a.txt"));
  const auto before = app.fs.allEntries();
  // The destination is valid here, so the question does appear, and the "no" is what keeps the
  // tree unchanged.
  move("C:\\short", /*yes=*/false);
  EXPECT_EQ(app.fs.allEntries(), before);
  EXPECT_EQ(app.listed().size(), 5u);
}

TEST(MoveFlowViewOnly, NeitherMoveNorRestoreCanBeUsedWithoutAdministrator) {
  AppHarness app(/*admin=*/false);
  app.fs.addFile(pathOfLength("C:\\scan\\f", 270));
  app.scan("C:\\scan");
  EXPECT_FALSE(app.state.moveSelectedButton.enabled);
  EXPECT_FALSE(app.state.restoreButton.enabled);
  // Reached however it may be, the action does nothing.
  moveSelected(app.state);
  // Called directly, past the disabled buttons, so the functions must hold back by themselves. An
  // open picker would be the first sign that one of them went ahead.
  restoreMoves(app.state);
  EXPECT_FALSE(app.dialogs.folderPickerOpen());
  EXPECT_FALSE(app.dialogs.filePickerOpen());
}

}  // namespace
}  // namespace tessvane::app
