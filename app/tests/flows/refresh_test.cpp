// The refresh after a scan or a deletion run: byte-order sort, checks and highlight dropped, summary.
#include <gtest/gtest.h>

#include "app/testing/harness.h"
#include "app/testing/seed.h"

namespace tessvane::results {
namespace {

using testing::AppHarness;
using testing::information;

// Checks what the window shows once its results are refreshed. Seeding the finds ends in such a
// refresh, so several tests need no call of their own. The records keep the order of the walk,
// which the summary follows, while the list is a sorted copy of their paths. The argument of
// refreshResults tells the end of a scan from other refreshes: with true and at least one find the
// summary replaces the panel's text, otherwise the text stays.
TEST(Refresh, SortsTheListByBytesWhileRecordsKeepWalkOrder) {
  AppHarness app;
  seedFinds(app, {file("C:\\a"), file("C:\\a\\b"), file("C:\\a-b"), file("C:\\Z"), file("C:\\é")});
  // Compared byte by byte: Z (5A) comes before a (61), the hyphen (2D) before the backslash (5C),
  // and é last because its first byte is C3. A path also comes before the longer ones that begin
  // with it.
  EXPECT_EQ(app.listed(), (std::vector<std::string>{"C:\\Z", "C:\\a", "C:\\a-b", "C:\\a\\b", "C:\\é"}));
  EXPECT_EQ(app.visible(), app.listed());
  EXPECT_EQ(app.recordPaths(), (std::vector<std::string>{"C:\\a", "C:\\a\\b", "C:\\a-b", "C:\\Z", "C:\\é"}));
}

TEST(Refresh, DropsChecksAndHighlightAndComesToRest) {
  AppHarness app;
  seedFinds(app, {file("C:\\one"), file("C:\\two")});
  app.setChecked(0, true);
  app.state.resultList.highlight(1);
  // From here to the progress indicator the window is put into the state of a deletion run in
  // progress, so that the refresh has something to undo.
  app.state.resultsPanel.setText("a deletion log");
  app.state.statusLabel.text = "Deleting 2 of 2...";
  app.state.progressIndicator.start();

  app.state.refreshResults(false);

  EXPECT_EQ(app.rows(), (std::vector<AppHarness::ShownRow>{{"[6 chars] C:\\one", false}, {"[6 chars] C:\\two", false}}));
  EXPECT_EQ(app.state.checkedPaths.checkedCount(), 0u);
  EXPECT_EQ(app.state.countLabel.text, "2 items");
  EXPECT_FALSE(app.state.resultList.highlighted());
  EXPECT_EQ(app.state.selectedRow, -1);
  EXPECT_EQ(app.state.statusLabel.text, "Ready");
  EXPECT_FALSE(app.state.progressIndicator.running);
  // The log of the run must survive, since the user still wants to read it; a refresh with true
  // would put the summary in its place.
  EXPECT_EQ(app.state.resultsPanel.text(), "a deletion log");
  // Copying goes through the remembered row, so the dialog confirms that the highlight is gone for
  // the actions too.
  app.state.copyPathButton.press();
  EXPECT_EQ(app.dialogs.last(), information("No Selection", "Please select an item from the list first."));
}

TEST(Refresh, KeepsTheFilterThatIsTyped) {
  AppHarness app;
  // Typed before there are any finds, so the refresh itself has to apply the filter.
  app.typeFilter("TWO");
  seedFinds(app, {file("C:\\one"), file("C:\\two")});
  EXPECT_EQ(app.visible(), std::vector<std::string>{"C:\\two"});
  // A count of one takes the singular.
  EXPECT_EQ(app.state.countLabel.text, "1 item");
}

TEST(Refresh, EndOfScanWithoutFindsKeepsThePanel) {
  AppHarness app;
  app.state.resultsPanel.setText("Scan completed in 0s\n...");
  // This is the end of a scan, but with nothing found there is no summary to write, and the scan's
  // closing text stays.
  app.state.refreshResults(true);
  EXPECT_EQ(app.state.resultsPanel.text(), "Scan completed in 0s\n...");
  EXPECT_EQ(app.state.countLabel.text, "0 items");
}

TEST(Refresh, SummaryListsRecordsInWalkOrderWithoutALockedLineWhenNoneIsLocked) {
  AppHarness app;
  const std::string file261 = testing::pathOfLength("C:\\b", 261);
  const std::string dir300 = testing::pathOfLength("C:\\a", 300);
  // The walk meets C:\b before C:\a, and the summary must keep that order although the list sorts
  // them the other way round. 1536 / 1024 gives 1.5 KB.
  seedFinds(app, {file(file261, 1536), directory(dir300, 4096)});
  EXPECT_EQ(app.state.resultsPanel.text(),
            "=== Scan Summary ===\n"
            "Total items found: 2\n"
            "  Directories: 1\n"
            "  Files: 1\n"
            "\nTotal size: 1.5 KB\n\n"  // the file alone: a folder's own 4 KB is nothing to free
            "Items (showing path length):\n"
            "📄 [261 chars] " + file261 + "\n"
            "📁 [300 chars] " + dir300 + "\n");
}

TEST(Refresh, SummaryCountsLockedFilesAndMarksTheirLines) {
  AppHarness app;
  seedFinds(app, {lockedFile("C:\\l1", "open \\\\?\\C:\\l1: in use"), file("C:\\f", 10),
                  lockedFile("C:\\l2", "open \\\\?\\C:\\l2: denied")});
  // Locked files are included in the three files, and their own line counts them once more. They
  // add nothing to the total size, which is the 10 bytes of C:\f. The lock mark stands before the
  // file mark, and the reason for the lock is not shown here.
  EXPECT_EQ(app.state.resultsPanel.text(),
            "=== Scan Summary ===\n"
            "Total items found: 3\n"
            "  Directories: 0\n"
            "  Files: 3\n"
            "  🔒 Locked: 2\n"
            "\nTotal size: 10 B\n\n"
            "Items (showing path length):\n"
            "🔒 📄 [5 chars] C:\\l1\n"
            "📄 [4 chars] C:\\f\n"
            "🔒 📄 [5 chars] C:\\l2\n");
}

}  // namespace
}  // namespace tessvane::results
