// "Scan Folder" and "Stop" over an in-memory tree: the root checks, the records, the progress texts and
// the hand-over at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "results/path_item.h"
#include "app/scan_flow.h"

namespace tessvane::app {
namespace {

using namespace std::chrono_literals;
using results::PathItem;
using testing::AppHarness;
using testing::information;
using testing::ButtonStates;
using testing::buttons;
using testing::pathOfLength;

// The three closing sentences for a scan without finds differ by what the scan covered. This one
// claims that every path is short, so it is expected only where the walk ran to its end and could
// read everything; the next two stand for a failed read and for Stop.
const std::string kNoFinds = "✓ No long-path items found. All paths are within the MAX_PATH limit.";
const std::string kNoFindsInWhatWasRead = "No long-path items found in what could be read.";
const std::string kNoFindsBeforeStop =
    "No long-path items found in what was scanned before Stop. The results cover only that part of the folder.";
const std::string kStoppedStatus = "Scan stopped: the results cover only what was scanned before Stop";
// The panel's text when a scan of C:\scan begins. Log lines are appended to it, so
// `substr(kStarting.size())` on a noted panel yields the log alone, which is then expected again
// inside the summary.
const std::string kStarting = "Starting scan of: C:\\scan\n\nScanning folders and files...\n";

// The extended form lifts the MAX_PATH limit, so a test can ask the file system itself for the
// size or the lock error of a long path. Finds are expected without the prefix unless the scanned
// root had it.
std::string extended(const std::string& path) { return "\\\\?\\" + path; }

// A flat folder C:\scan holding `files` short files.
void addShortFiles(platform::MemoryFileSystem& fs, int files) {
  // The walk counts the root as an entry too, so the reported total is `files` + 1: 50 files are
  // reported as 51 items.
  fs.addDirectory("C:\\scan");
  for (int i = 0; i < files; ++i) fs.addFile("C:\\scan\\f" + std::to_string(1000 + i));
}

// One harness serves all the cases: a refused scan must leave nothing behind, so each round finds
// the same untouched window, and the dialogs pile up in the order of the cases.
TEST(ScanRootCheck, RefusedRootsLeaveEverythingAsItWas) {
  AppHarness app;
  app.fs.addFile("C:\\plain.txt");
  app.fs.addDirectory("C:\\locked");
  app.fs.addFault("C:\\locked", platform::Fault::AttributesDenied);
  app.state.resultsPanel.setText("earlier text");

  struct Case {
    std::string folder;
    testing::ShownDialog expected;
  };
  // Blank input, whether empty or only white space, ASCII or not, is told apart from a wrong path.
  // For the two access errors the expected text comes from asking the file system the same
  // question, so only the prefix is spelled out.
  const Case cases[] = {
      {"", information("Missing Folder", "Please choose a folder first.")},
      {" \t\xE3\x80\x80", information("Missing Folder", "Please choose a folder first.")},
      {"C:\\plain.txt", information("Invalid Folder", "That path is not a directory.")},
      {"C:/plain.txt", information("Invalid Folder", "That path is not a directory.")},
      {"C:\\missing",
       testing::error("cannot access folder: " +
                      app.fs.attributes("C:\\missing", platform::LinkPolicy::Follow).error().text)},
      {"C:\\locked",
       testing::error("cannot access folder: " +
                      app.fs.attributes("C:\\locked", platform::LinkPolicy::Follow).error().text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("folder \"" + c.folder + "\"");
    app.state.folderPath = c.folder;
    app.state.scanButton.press();
    EXPECT_EQ(app.dialogs.last(), c.expected);
    EXPECT_FALSE(app.state.scanWorker.joinable());
    EXPECT_FALSE(app.state.scanRunning);
    EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
    EXPECT_EQ(app.state.statusLabel.text, "Ready");
    EXPECT_EQ(app.state.resultsPanel.text(), "earlier text");
  }
  // Index 4 is the fifth case, C:\missing, as each round shows one dialog; a case inserted before
  // it moves the index. The loop compared the text with the file system's own, and this pins how
  // it begins.
  EXPECT_TRUE(app.dialogs.shown[4].message.starts_with("cannot access folder: GetFileAttributesEx C:\\missing: "))
      << app.dialogs.shown[4].message;
}

// The checks between the press and `finishScan()` do not depend on the worker's speed: its results
// are handed over only when `finishScan()` runs, so until then the window stays in its running
// state.
TEST(ScanRootCheck, SecondScanWhileOneRunsIsRefused) {
  AppHarness app;
  addShortFiles(app.fs, 3);
  app.state.folderPath = "C:\\scan";
  app.state.scanButton.press();
  EXPECT_TRUE(app.state.scanRunning);
  EXPECT_EQ(buttons(app.state), (ButtonStates{false, true, false, false, true}));
  EXPECT_EQ(app.state.statusLabel.text, "Scanning...");
  EXPECT_TRUE(app.state.progressIndicator.running);

  startScan(app.state);  // reached other than through the disabled button
  EXPECT_EQ(app.dialogs.shown,
            std::vector{information("Scan In Progress", "A scan is already running. Please wait or click Stop.")});

  app.finishScan();
  EXPECT_FALSE(app.state.scanRunning);
  EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
}

TEST(Scan, RecordsDirectoriesFilesAndLockedFilesAndLogsWhatCannotBeListed) {
  AppHarness app;
  app.fs.addDirectory("C:\\scan");
  // `deepDir` has 270 characters and \f.txt adds 6, which gives the 276 expected below. Directory
  // and file are both finds, since each is judged by its own path.
  const std::string deepDir = pathOfLength("C:\\scan\\deep", 270);
  const std::string deepFile = deepDir + "\\f.txt";
  const std::string lockedFile = pathOfLength("C:\\scan\\lock", 265);
  app.fs.addDirectory(deepDir);
  app.fs.addFile(deepFile, 100);
  app.fs.addFile(lockedFile, 7);
  // The fault makes opening the file fail, but its size and kind can still be read, so it becomes
  // a record marked locked with its size of 7 and not an access failure in the log.
  app.fs.addFault(lockedFile, platform::Fault::OpenLocked);
  app.fs.addFile("C:\\scan\\s.txt", 5);
  app.fs.addDirectory("C:\\scan\\denied");
  app.fs.addFile(pathOfLength("C:\\scan\\denied\\hidden", 300));
  app.fs.addFault("C:\\scan\\denied", platform::Fault::ListDenied);
  // Notes status and panel each time the worker reads the clock. It has to be set up before the
  // scan, because the summary replaces the log and the running text could not be seen afterwards.
  app.noteStatusAtWorkerReadings();

  app.scan("C:\\scan");

  const auto deepDirSize = app.fs.attributes(extended(deepDir), platform::LinkPolicy::NoFollowFinal)->size;
  const auto lockError = app.fs.probeRead(extended(lockedFile)).error().text;
  EXPECT_TRUE(lockError.starts_with("open " + extended(lockedFile) + ": ")) << lockError;
  EXPECT_EQ(app.state.finds.records(), (std::vector<PathItem>{{deepDir, 270, true, deepDirSize, false, ""},
                                                               {deepFile, 276, false, 100, false, ""},
                                                               {lockedFile, 265, false, 7, true, lockError}}));
  EXPECT_EQ(app.listed(), (std::vector<std::string>{deepDir, deepFile, lockedFile}));
  const std::string deniedError = "open C:\\scan\\denied: Access is denied.";
  ASSERT_EQ(app.notedPanel.size(), 1u);  // the worker's closing reading of the clock
  const std::string deniedLine = "⚠ Cannot access: C:\\scan\\denied (error: " + deniedError + ")\n";
  EXPECT_EQ(app.notedPanel[0], kStarting + deniedLine);
  // The summary replaces the log: the folder it could not read is named there again, and said to be
  // unchecked, before the items.
  const std::string& panel = app.state.resultsPanel.text();
  EXPECT_TRUE(panel.starts_with("=== Scan Summary ===\nTotal items found: 3\n")) << panel;
  EXPECT_NE(panel.find("\n\n" + deniedLine +
                       "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n\n"
                       "Items (showing path length):\n"),
            std::string::npos)
      << panel;
  EXPECT_EQ(panel.find("All paths are within"), std::string::npos);
  EXPECT_EQ(app.state.statusLabel.text, "Scan incomplete: 1 folder could not be read");
  EXPECT_FALSE(app.state.progressIndicator.running);
  EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
}

TEST(Scan, LongEntryWhoseAttributesCannotBeReadIsLoggedAndNotCounted) {
  AppHarness app;
  const std::string unreadable = pathOfLength("C:\\scan\\u", 270);
  app.fs.addFile(unreadable);
  app.fs.addFault(unreadable, platform::Fault::AttributesDenied);
  app.fs.addFile("C:\\scan\\short.txt");
  app.noteStatusAtWorkerReadings();
  app.scan("C:\\scan");
  ASSERT_EQ(app.notedPanel.size(), 1u);
  const std::string line = "⚠ Cannot access: " + unreadable + " (error: CreateFile " + unreadable + ": ";
  EXPECT_TRUE(app.notedPanel[0].starts_with(kStarting + line)) << app.notedPanel[0];
  EXPECT_TRUE(app.listed().empty());
  // Counted: the root, short.txt and the three directories on the way down to the unreadable file. The
  // file it could not read stays named, and the scan does not claim that every path is short.
  const std::string logged = app.notedPanel[0].substr(kStarting.size());
  // The clock has not moved, so five entries are divided by zero seconds and the rate reads +Inf.
  // The warning speaks of an item and lacks the clause about unchecked contents that a folder
  // gets.
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 5\nLong-path items found: 0\n"
            "Average rate: +Inf items/sec\n\n" + logged + "⚠ Scan incomplete: 1 item could not be read.\n\n" +
                kNoFindsInWhatWasRead);
  EXPECT_EQ(app.state.statusLabel.text, "Scan incomplete: 1 item could not be read");
}

// A path in extended form counts as long whatever its length: the prefix adds 4 to the 7
// characters of C:\scan, and the paths of 11 and 17 are both listed. The file was added under the
// plain path, so both forms lead to the same entry.
TEST(Scan, RootInExtendedFormIsLongAndTheFirstFind) {
  AppHarness app;
  app.fs.addFile("C:\\scan\\a.txt");
  app.scan("\\\\?\\C:\\scan");
  EXPECT_EQ(app.recordPaths(), (std::vector<std::string>{"\\\\?\\C:\\scan", "\\\\?\\C:\\scan\\a.txt"}));
  EXPECT_EQ(app.rowLabels(), (std::vector<std::string>{"📁 [11 chars] \\\\?\\C:\\scan",
                                                       "[17 chars] \\\\?\\C:\\scan\\a.txt"}));
}

TEST(Scan, RootKeepsThePickersSlashesWhileEntriesBelowItAreNormalised) {
  AppHarness app;
  const std::string below = pathOfLength("C:\\scan\\x", 270);
  app.fs.addFile(below);
  app.scan("C:/scan/");
  EXPECT_EQ(app.recordPaths(), std::vector<std::string>{below});
  EXPECT_TRUE(app.state.resultsPanel.text().starts_with("=== Scan Summary ===\nTotal items found: 1\n"));
}

// 50 files and the root make 51 entries, short of the hundredth, where the worker would first read
// the clock. Its only reading is the closing one, so a single status is noted.
TEST(Scan, FewerThanAHundredEntriesKeepTheStatusUntilTheEnd) {
  AppHarness app;
  addShortFiles(app.fs, 50);
  app.noteStatusAtWorkerReadings();
  app.scan("C:\\scan");
  EXPECT_EQ(app.notedStatus, std::vector<std::string>{"Scanning..."});
  EXPECT_EQ(app.state.statusLabel.text, "Ready");
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 51\nLong-path items found: 0\n"
            "Average rate: +Inf items/sec\n\n" + kNoFinds);
}

TEST(Scan, StatusEveryHundredEntriesWithTheRateSoFar) {
  struct Case {
    std::chrono::nanoseconds step;
    std::string status100;
    std::string report;
  };
  // With 250 ms per reading, the start is one reading and entry 100 the next: 100 items in 0.25 s
  // are 400 per second. Entry 200 and the end bring the time to 750 ms, and 250 / 0.75 = 333.3 is
  // shown as 333. With a step of zero the rate is +Inf.
  const Case cases[] = {
      {0ns, "Scanned 100 items (+Inf items/sec)...",
       "Scan completed in 0s\n\nTotal items scanned: 250\nLong-path items found: 0\n"
       "Average rate: +Inf items/sec\n\n"},
      {250ms, "Scanned 100 items (400 items/sec)...",
       "Scan completed in 750ms\n\nTotal items scanned: 250\nLong-path items found: 0\n"
       "Average rate: 333 items/sec\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.count());
    AppHarness app;
    addShortFiles(app.fs, 249);
    app.clock.setStepPerReading(c.step);
    app.noteStatusAtWorkerReadings();
    app.scan("C:\\scan");
    ASSERT_EQ(app.notedStatus.size(), 3u);  // at 100, at 200, at the end
    // A note is taken at the reading itself, before the status computed from it is shown, so each
    // one holds the text of the reading before: the first is still the starting text, the last
    // that of entry 200.
    EXPECT_EQ(app.notedStatus[0], "Scanning...");
    EXPECT_EQ(app.notedStatus[1], c.status100);
    EXPECT_TRUE(app.notedStatus[2].starts_with("Scanned 200 items (")) << app.notedStatus[2];
    EXPECT_EQ(app.state.resultsPanel.text(), c.report + kNoFinds);
  }
}

TEST(Scan, FoundLineAtEveryTwentyFifthFind) {
  struct Case {
    int finds;
    std::string lines;
  };
  const Case cases[] = {
      {24, ""},
      {25, "✓ Found 25 long-path items so far...\n"},
      {50, "✓ Found 25 long-path items so far...\n✓ Found 50 long-path items so far...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finds);
    AppHarness app;
    app.fs.addDirectory("C:\\scan");
    // The parent stays at 250 characters and is no find. \file100xy adds 10, so each file is
    // exactly 260 long, which already counts as long, and the finds equal the files added.
    const std::string parent = pathOfLength("C:\\scan\\p", 250);
    for (int i = 0; i < c.finds; ++i) app.fs.addFile(parent + "\\file" + std::to_string(100 + i) + "xy");
    app.noteStatusAtWorkerReadings();
    app.scan("C:\\scan");
    ASSERT_FALSE(app.notedPanel.empty());
    EXPECT_EQ(app.notedPanel.back(), kStarting + c.lines);
    EXPECT_EQ(app.listed().size(), static_cast<std::size_t>(c.finds));
  }
}

TEST(Scan, StopBeforeAnythingIsCountedReportsTheStopWithoutARate) {
  AppHarness app;
  addShortFiles(app.fs, 10);
  // "Stop" pressed the moment the scan has started, before its worker looks at a single entry.
  app.clock.onReading = [&app] {
    // The hook runs on whichever thread reads the clock. The thread test leaves out the worker,
    // and `scanRunning` leaves out readings made before the scan has begun, when there is nothing
    // to stop.
    if (std::this_thread::get_id() == app.uiThread && app.state.scanRunning) app.state.stopButton.press();
  };
  app.scan("C:\\scan");
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 0\nLong-path items found: 0\n"
            "⚠ Scan stopped by user.\n\n" + kNoFindsBeforeStop);
  EXPECT_EQ(app.state.statusLabel.text, kStoppedStatus);
  EXPECT_TRUE(app.state.stopRequested);
}

TEST(Scan, StopDuringTheWalkEndsItAtTheNextEntry) {
  AppHarness app;
  addShortFiles(app.fs, 300);
  bool pressed = false;
  app.clock.onReading = [&app, &pressed] {
    // The UI thread's readings must not press Stop, or the scan would end before the walk;
    // `pressed` keeps the worker's closing reading from pressing it again.
    if (std::this_thread::get_id() == app.uiThread || pressed) return;
    app.tasks.runPending();
    app.state.stopButton.press();  // at the hundredth entry
    pressed = true;
  };
  app.state.folderPath = "C:\\scan";
  app.state.scanButton.press();
  app.finishScan();
  // A total of exactly 100, out of 301 entries with the root, shows that the request is seen
  // before the next entry is counted. As something was counted, the rate line is there, unlike in
  // the test before.
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 100\nLong-path items found: 0\n"
            "Average rate: +Inf items/sec\n\n⚠ Scan stopped by user.\n\n" + kNoFindsBeforeStop);
  EXPECT_EQ(app.state.statusLabel.text, kStoppedStatus);
  EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, true, true, true}));
}

TEST(Scan, NothingCountedWhenOnlyTheRootComesWithAnError) {
  AppHarness app;
  app.fs.addDirectory("C:\\scan");
  // Only listing is denied, so the root passes the check of its attributes and fails in the walk.
  // It is then not counted: the total is 0 and the report has no rate line.
  app.fs.addFault("C:\\scan", platform::Fault::ListDenied);
  app.noteStatusAtWorkerReadings();
  app.scan("C:\\scan");
  ASSERT_EQ(app.notedPanel.size(), 1u);
  EXPECT_TRUE(app.notedPanel[0].starts_with(kStarting + "⚠ Cannot access: C:\\scan (error: open C:\\scan: "))
      << app.notedPanel[0];
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 0\nLong-path items found: 0\n" +
                app.notedPanel[0].substr(kStarting.size()) +
                "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n\n" +
                kNoFindsInWhatWasRead);
}

TEST(Scan, RootLinkPassesTheCheckButIsOneEntryThatIsNotEntered) {
  AppHarness app;
  app.fs.addDirectory("C:\\target");
  app.fs.addFile(pathOfLength("C:\\target\\long", 280));
  // The root check follows the link and finds a folder; the walk does not follow it. The link
  // itself is the one entry counted, and the 280-character file behind it is not found.
  app.fs.addLink("C:\\scan", "C:\\target");
  app.scan("C:\\scan");
  // Nothing in it was looked at: the scan says so, and never that every path is short.
  EXPECT_EQ(app.state.resultsPanel.text(),
            "Scan completed in 0s\n\nTotal items scanned: 1\nLong-path items found: 0\n"
            "Average rate: +Inf items/sec\n\n"
            "⚠ Cannot access: C:\\scan (error: a symbolic link or junction, which the scan does not enter)\n"
            "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n\n" +
                kNoFindsInWhatWasRead);
}

TEST(Scan, SecondScanReplacesTheFindsAndDropsTheirChecks) {
  AppHarness app;
  const std::string first = pathOfLength("C:\\one\\a", 270);
  const std::string second = pathOfLength("C:\\two\\b", 270);
  app.fs.addFile(first);
  app.fs.addFile(second);
  app.scan("C:\\one");
  app.setChecked(0, true);
  app.state.resultList.highlight(0);
  ASSERT_EQ(app.state.countLabel.text, "1 of 1 selected");

  app.state.folderPath = "C:\\two";
  app.state.scanButton.press();
  // Until the new scan hands over, the list shows the earlier rows with their checks.
  EXPECT_EQ(app.visible(), std::vector<std::string>{first});
  EXPECT_TRUE(app.rows()[0].checked);
  app.finishScan();

  EXPECT_EQ(app.listed(), std::vector<std::string>{second});
  EXPECT_EQ(app.recordPaths(), std::vector<std::string>{second});
  EXPECT_EQ(app.rows(), std::vector<AppHarness::ShownRow>({{"[270 chars] " + second, false}}));
  EXPECT_EQ(app.state.countLabel.text, "1 item");
  EXPECT_EQ(app.state.selectedRow, -1);
}

TEST(Scan, ViewOnlyKeepsTheBatchDeleteButtonsDisabledAfterScans) {
  AppHarness app(/*admin=*/false);
  addShortFiles(app.fs, 3);
  // Two rounds, because the end of a scan switches buttons back on: the second starts from what
  // the first one's end left behind. The last three flags must stay off throughout, whereas an
  // idle window with deletion allowed has them on.
  for (int i = 0; i < 2; ++i) {
    app.state.folderPath = "C:\\scan";
    app.state.scanButton.press();
    EXPECT_EQ(buttons(app.state), (ButtonStates{false, true, false, false, false}));
    app.finishScan();
    EXPECT_EQ(buttons(app.state), (ButtonStates{true, false, false, false, false}));
  }
}

}  // namespace
}  // namespace tessvane::app
