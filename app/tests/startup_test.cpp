// Start-up in both modes, the buttons through scans and deletions, and the two pickers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pickers.h"
#include "app/startup.h"
#include "app/testing/harness.h"

namespace tessvane::app {
namespace {

using testing::AppHarness;

// What a test compares of a button. The defaulted equality lets whole lists be compared at once,
// so a change in a button the test did not expect to change fails it as well.
struct ButtonFacts {
  std::string text;
  ui::Icon icon;
  bool enabled;
  friend bool operator==(const ButtonFacts&, const ButtonFacts&) = default;
};

// The order is part of the contract: the tests below address buttons by position, from 0 for
// Choose Folder to 10 for Copy Selected Path. A button inserted in the middle shifts the later
// positions, so the expected lists must change with it.
std::vector<ButtonFacts> allButtons(const WindowState& s) {
  std::vector<ButtonFacts> facts;
  for (const ui::Button* b :
       {&s.chooseFolderButton, &s.chooseFileButton, &s.stopButton, &s.scanButton, &s.deleteFileButton,
        &s.deleteSelectedButton, &s.deleteAllButton, &s.selectAllButton, &s.deselectAllButton, &s.exportButton,
        &s.copyPathButton}) {
    facts.push_back({b->text, b->icon, b->enabled});
  }
  return facts;
}

// Builds the state by hand and calls only createControls, because AppHarness yields a state whose
// mode is already applied. The banner is therefore visible and the title has no version yet.
TEST(StartUp, ControlsStartWithTheirTextsAndTheBareTitle) {
  testing::FakeDialogs dialogs;
  testing::FakeClipboard clipboard;
  testing::FakeClock clock;
  ui::TaskQueue tasks;
  platform::MemoryFileSystem fs;
  WindowState state(Services{fs, dialogs, clipboard, tasks, clock});
  createControls(state);

  EXPECT_EQ(state.windowTitle, "Tessvane");
  EXPECT_EQ(state.folderLabel.text, "");
  EXPECT_EQ(state.fileLabel.text, "");
  EXPECT_EQ(state.resultsPanel.text(), "");
  EXPECT_EQ(state.resultsPanel.placeholder, "Scan results will appear here...");
  EXPECT_EQ(state.statusLabel.text, "Ready");
  EXPECT_EQ(state.statusLabel.align, ui::Align::Leading);
  EXPECT_FALSE(state.progressIndicator.running);
  EXPECT_EQ(state.filterEntry.text(), "");
  EXPECT_EQ(state.filterEntry.placeholder, "Filter results...");
  EXPECT_EQ(state.countLabel.text, "0 items");
  // -1 stands for no selection, since 0 is the first row.
  EXPECT_EQ(state.selectedRow, -1);
  EXPECT_TRUE(state.adminBanner.visible);
  EXPECT_EQ(state.adminBanner.label.text,
            "Requires Administrator. Currently running in view-only mode \xE2\x80\x93 restart as Administrator to "
            "delete long-path items.");
  EXPECT_EQ(state.adminBanner.label.align, ui::Align::Center);
  EXPECT_EQ(state.adminBanner.fill.r, 255);
  EXPECT_EQ(state.adminBanner.fill.g, 230);
  EXPECT_EQ(state.adminBanner.fill.b, 230);
  EXPECT_EQ(state.adminBanner.minHeight, 32.0f);
}

// The mode may change only the title, the banner and the three delete buttons; the other eight
// buttons are expected to be the same in both cases.
TEST(StartUp, ModeSetsTitleBannerAndDeleteButtons) {
  struct Case {
    bool admin;
    std::string title;
    bool banner;
    bool deleteEnabled;
  };
  const Case cases[] = {
      {true, "Tessvane v1.0.0 BETA", false, true},
      {false, "Tessvane v1.0.0 BETA \xE2\x80\x94 VIEW ONLY", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AppHarness app(c.admin);
    EXPECT_EQ(app.state.windowTitle, c.title);
    EXPECT_EQ(app.state.adminBanner.visible, c.banner);
    EXPECT_EQ(allButtons(app.state), (std::vector<ButtonFacts>{
                                         {"Choose Folder", ui::Icon::None, true},
                                         {"Choose File", ui::Icon::None, true},
                                         {"Stop", ui::Icon::Cancel, false},
                                         {"Scan Folder", ui::Icon::Search, true},
                                         {"Delete File", ui::Icon::Delete, c.deleteEnabled},
                                         {"Delete Selected", ui::Icon::Delete, c.deleteEnabled},
                                         {"Delete All", ui::Icon::Warning, c.deleteEnabled},
                                         {"Select All", ui::Icon::None, true},
                                         {"Deselect All", ui::Icon::None, true},
                                         {"Export List", ui::Icon::None, true},
                                         {"Copy Selected Path", ui::Icon::None, true},
                                     }));
  }
}

TEST(StartUp, ButtonStatesThroughScanAndBatchDeletion) {
  AppHarness app;
  // One long path gives the scan one find, so the deletion further down removes exactly one entry.
  app.fs.addFile(testing::pathOfLength("C:\\scan\\f", 280));
  auto enabled = [&app] { return allButtons(app.state); };
  // The baseline for the whole test. The expected lists below are copies of it with only the
  // differences set, so a button not mentioned must stay as it was at rest.
  const auto atRest = enabled();

  app.state.folderPath = "C:\\scan";
  app.state.scanButton.press();
  // Checked before finishScan, so pressing the button must itself switch the states. Delete File
  // is not in the list of changes: it acts on the chosen file and stays enabled during a scan,
  // unlike during a batch deletion.
  auto scanning = atRest;
  scanning[2].enabled = true;    // Stop
  scanning[3].enabled = false;   // Scan Folder
  scanning[5].enabled = false;   // Delete Selected
  scanning[6].enabled = false;   // Delete All
  EXPECT_EQ(enabled(), scanning);
  app.finishScan();
  EXPECT_EQ(enabled(), atRest);

  std::vector<std::vector<ButtonFacts>> duringRemoval;
  // The deletion is over by the time answerConfirm returns, so the states in between can only be
  // seen from inside the removal. The hook takes a snapshot each time an entry is removed.
  app.observedFs.onRemove = [&](std::string_view) { duringRemoval.push_back(enabled()); };
  app.state.deleteAllButton.press();
  app.dialogs.answerConfirm(true);
  // Nothing that changes the finds, their check marks or the disk can start while a deletion runs; it
  // can be stopped.
  auto deleting = atRest;
  deleting[2].enabled = true;    // Stop
  deleting[3].enabled = false;   // Scan Folder
  deleting[4].enabled = false;   // Delete File
  deleting[5].enabled = false;   // Delete Selected
  deleting[6].enabled = false;   // Delete All
  deleting[7].enabled = false;   // Select All
  deleting[8].enabled = false;   // Deselect All
  deleting[9].enabled = false;   // Export List
  // One find means one snapshot. An empty list would mean that nothing was removed, and a second
  // entry that the removal was called twice.
  EXPECT_EQ(duringRemoval, std::vector<std::vector<ButtonFacts>>{deleting});
  EXPECT_EQ(enabled(), atRest);
}

TEST(StartUp, FilterEntryRunsTheFilterOnEveryChange) {
  AppHarness app;
  app.fs.addFile(testing::pathOfLength("C:\\scan\\Alpha", 280));
  app.fs.addFile(testing::pathOfLength("C:\\scan\\beta", 280));
  app.scan("C:\\scan");
  ASSERT_EQ(app.state.countLabel.text, "2 items");
  // Setting the text is enough to run the filter, with no further key or button. "ALPHA" has to
  // match the path with "Alpha", so case is ignored, and one match turns the count into the
  // singular "1 item". Clearing the text brings both finds back.
  app.state.filterEntry.setText("ALPHA");
  EXPECT_EQ(app.state.countLabel.text, "1 item");
  app.state.filterEntry.setText("");
  EXPECT_EQ(app.state.countLabel.text, "2 items");
}

class PickerTest : public ::testing::Test {
 protected:
  AppHarness app;
};

// The forward slashes must come through unchanged in both the state and the label, and the second
// answer replaces the first instead of adding to it.
TEST_F(PickerTest, ChooseFolderKeepsThePickersFormAndOnlyTheLastChoice) {
  app.state.chooseFolderButton.press();
  app.dialogs.answerFolder(std::string("C:/Users/me/Documents"));
  app.state.chooseFolderButton.press();
  app.dialogs.answerFolder(std::string("D:/data"));
  EXPECT_EQ(app.state.folderPath, "D:/data");
  EXPECT_EQ(app.state.folderLabel.text, "D:/data");
  EXPECT_FALSE(app.state.scanWorker.joinable());  // choosing scans nothing
  EXPECT_EQ(app.state.resultsPanel.text(), "");
}

TEST_F(PickerTest, CancelOrErrorKeepsTheEarlierChoice) {
  app.state.chooseFolderButton.press();
  app.dialogs.answerFolder(std::string("C:/first"));
  // The file has to exist for openForReading to succeed. It is added with a backslash and opened
  // with a forward slash; the file system takes both for the same path.
  app.fs.addFile("C:\\first.txt");
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(app.fs.openForReading("C:/first.txt"));
  // Fatal, because the checks at the end prove nothing unless there is an earlier choice to keep.
  ASSERT_EQ(app.state.filePath, "C:/first.txt");

  app.state.chooseFolderButton.press();
  // A cancelled picker is a successful answer with nothing in it: an empty string for a folder, a
  // null stream for a file. Only a real failure arrives as an Error, and the handlers have to tell
  // these apart from a choice.
  app.dialogs.answerFolder(std::string());  // cancel
  app.state.chooseFolderButton.press();
  app.dialogs.answerFolder(Error{"open C:/x: Access is denied.", 5});
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(std::unique_ptr<platform::InputStream>());  // cancel

  EXPECT_EQ(app.state.folderPath, "C:/first");
  EXPECT_EQ(app.state.folderLabel.text, "C:/first");
  EXPECT_EQ(app.state.filePath, "C:/first.txt");
  EXPECT_EQ(app.state.fileLabel.text, "C:/first.txt");
  // Even the failed answer, access denied, is passed over without a message of the program's own.
  EXPECT_TRUE(app.dialogs.shown.empty());
}

TEST_F(PickerTest, FileThatCannotBeOpenedCannotBeChosen) {
  app.fs.addFile("C:\\ok.txt");
  app.fs.addFile("C:\\held.txt");
  // The fault makes opening fail although the file exists, as when another program holds it.
  app.fs.addFault("C:\\held.txt", platform::Fault::OpenLocked);
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(app.fs.openForReading("C:/ok.txt"));

  auto opened = app.fs.openForReading("C:/held.txt");
  // Makes sure the fault took effect; with a file that opened, the test would not reach the case
  // it is about.
  ASSERT_FALSE(opened.ok());
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(std::move(opened));

  EXPECT_EQ(app.state.filePath, "C:/ok.txt");
  EXPECT_EQ(app.state.fileLabel.text, "C:/ok.txt");
}

TEST_F(PickerTest, ChosenFileIsClosedAtOnce) {
  // The flag is shared because the stream is handed over and may be destroyed before the test
  // looks; the test's own pointer keeps the flag alive.
  auto closed = std::make_shared<bool>(false);
  app.state.chooseFileButton.press();
  app.dialogs.answerFileOpen(std::unique_ptr<platform::InputStream>(
      std::make_unique<testing::RecordingInputStream>("C:/Users/me/a.txt", closed)));
  EXPECT_TRUE(*closed);
  // No such file was added to the file system, so the path can only come from the stream itself,
  // and it must be kept after the stream is closed.
  EXPECT_EQ(app.state.filePath, "C:/Users/me/a.txt");
  EXPECT_EQ(app.state.fileLabel.text, "C:/Users/me/a.txt");
}

}  // namespace
}  // namespace tessvane::app
