// "Export List": the report's exact bytes, its writes, and what the user is told.
#include <gtest/gtest.h>

#include <memory>

#include "app/testing/harness.h"
#include "app/testing/seed.h"
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

#include "app/testing/host_tree.h"
#include "platform/host_file_system.h"
#endif

namespace tessvane::results {
namespace {

using testing::AppHarness;
using testing::information;
using testing::RecordingOutputStream;
using testing::StreamLog;

// Presses "Export List" over an in-memory window and checks three things: the report's bytes, how
// they were split into writes, and the dialog that follows. A test seeds finds or scans a faked
// tree, sets the clock, presses the button and answers the save picker with a stream. The answer
// runs the whole export before it returns, so results are checked straight after it. The stream is
// handed over to the window while the test keeps a shared log of what reached it. One test swaps
// the faked tree for the host's disk, to meet a real write failure.
class ExportTest : public ::testing::Test {
 protected:
  // Presses "Export List" and saves to a recording stream.
  std::shared_ptr<StreamLog> exportToLog(std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>()) {
    app.state.exportButton.press();
    // EXPECT rather than ASSERT: ASSERT returns without a value, which does not compile in a
    // function that returns the log.
    EXPECT_TRUE(app.dialogs.savePickerOpen());
    // The path given to the stream comes back in the error texts, so the failure cases below
    // depend on this spelling.
    app.dialogs.answerFileSave(std::unique_ptr<platform::OutputStream>(
        std::make_unique<RecordingOutputStream>("C:/Users/me/report.txt", log)));
    return log;
  }

  AppHarness app;
};

TEST_F(ExportTest, NothingToExportWithoutFinds) {
  app.state.exportButton.press();
  // Comparing the whole list, not the last entry, also proves that a single dialog was shown.
  EXPECT_EQ(app.dialogs.shown, std::vector{information("Nothing to Export", "Scan to find long-path items first.")});
  EXPECT_FALSE(app.dialogs.savePickerOpen());
}

TEST_F(ExportTest, OneFileOfThreeHundredCharactersAndTwoKibibytes) {
  const std::string path = testing::pathOfLength("C:\\data", 300);
  seedFinds(app, {file(path, 2048)});
  // Year, month, day, hour, minute, second. Single digits must come out padded: 3, 9, 7, 5, 3
  // become 20240309_070503 in the suggested name and 2024-03-09 07:05:03 in the header.
  app.clock.local = {2024, 3, 9, 7, 5, 3};

  const auto log = exportToLog();

  EXPECT_EQ(app.dialogs.suggestedNames, std::vector<std::string>{"long_paths_20240309_070503.txt"});
  // One write for the header and one for the find's whole block, so a failing write can be placed
  // by number. The size is 2048 / 1024 = 2.0 KB.
  EXPECT_EQ(log->writes, (std::vector<std::string>{
                             "Long Path Items Export - 2024-03-09 07:05:03\nTotal items: 1\n\n",
                             "Path: " + path + "\n  Length: 300 characters\n  Type: File\n  Size: 2.0 KB\n\n"}));
  EXPECT_TRUE(log->closed);
  EXPECT_EQ(app.dialogs.last(), information("Success", "List exported successfully!"));
}

TEST_F(ExportTest, BlocksFollowWalkOrderWithKindAndLockLines) {
  // Seeded in the order z, m, a, which is the reverse of the sorted list on screen; the report has
  // to follow the records. The folder's 4096 bytes must not show up, since its block has no size
  // line.
  seedFinds(app, {file("C:\\z", 5), directory("C:\\m", 4096), lockedFile("C:\\a", "open \\\\?\\C:\\a: in use")});
  app.clock.local = {2025, 12, 31, 23, 59, 58};
  const auto log = exportToLog();
  EXPECT_EQ(log->bytes(),
            "Long Path Items Export - 2025-12-31 23:59:58\nTotal items: 3\n\n"
            "Path: C:\\z\n  Length: 4 characters\n  Type: File\n  Size: 5 B\n\n"
            "Path: C:\\m\n  Length: 4 characters\n  Type: Directory\n\n"
            "Path: C:\\a\n  Length: 4 characters\n  Type: File\n  Size: 0 B\n"
            "  Status: 🔒 Locked (open \\\\?\\C:\\a: in use)\n\n");
  // The header and three blocks.
  EXPECT_EQ(log->writes.size(), 4u);
}

TEST_F(ExportTest, AScanThatCouldNotReadAFolderSaysSoBelowTheTotalAndNamesIt) {
  // The one readable find, 270 characters long. It lies in a sibling of the closed folder, so the
  // fault there does not hide it.
  const std::string found = testing::pathOfLength("C:\\scan\\open\\f", 270);
  app.fs.addFile(found, 10);
  app.fs.addDirectory("C:\\scan\\closed");
  // Long enough to be a find, but below the folder whose listing is denied, so the total stays at
  // 1.
  app.fs.addFile(testing::pathOfLength("C:\\scan\\closed\\hidden", 280));
  app.fs.addFault("C:\\scan\\closed", platform::Fault::ListDenied);
  app.scan("C:\\scan");
  app.clock.local = {2025, 1, 2, 3, 4, 5};

  const auto log = exportToLog();
  // The notice stands between the total and the blank line that ends the header, so the item
  // blocks keep their form.
  EXPECT_EQ(log->bytes(),
            "Long Path Items Export - 2025-01-02 03:04:05\nTotal items: 1\n"
            "Scan incomplete: 1 folder could not be read; its contents were not checked\n"
            "  Not read: C:\\scan\\closed (error: open C:\\scan\\closed: Access is denied.)\n\n"
            "Path: " + found + "\n  Length: 270 characters\n  Type: File\n  Size: 10 B\n\n");

  // The next scan, complete, writes the report as it always was.
  app.fs.clearFaults("C:\\scan\\closed");
  app.scan("C:\\scan\\open");
  // The blank line right after the total is the proof: a left-over notice from the first scan
  // would stand in its place.
  EXPECT_TRUE(exportToLog()->bytes().starts_with("Long Path Items Export - 2025-01-02 03:04:05\nTotal items: 1\n\n"));
}

TEST_F(ExportTest, ReportLandsInTheChosenFileAsUtf8WithoutBom) {
  seedFinds(app, {file("C:\\ä", 1)});
  app.fs.addDirectory("C:\\out");
  app.state.exportButton.press();
  app.dialogs.answerFileSave(app.fs.createForWriting("C:\\out\\r.txt"));
  // The text starts at "Long", so three bytes of a byte order mark in front would fail the
  // comparison. The letter ä is the two bytes C3 A4 but counts once: C, colon, backslash, ä make 4
  // characters.
  EXPECT_EQ(app.fs.fileContents("C:\\out\\r.txt").value_or("(no file)"),
            "Long Path Items Export - 2024-03-09 07:05:03\nTotal items: 1\n\n"
            "Path: C:\\\xC3\xA4\n  Length: 4 characters\n  Type: File\n  Size: 1 B\n\n");
}

// Failures at the start, in the middle and at the close. The close counts as much as a write,
// because some file systems report lost data only then.
TEST_F(ExportTest, FailedWriteOrCloseIsReportedInsteadOfSuccess) {
  seedFinds(app, {file("C:\\one"), file("C:\\two")});
  struct Case {
    const char* name;
    std::optional<std::size_t> failWrite;
    bool failClose;
    std::string error;
    std::size_t writesLanded;
  };
  // Writes are numbered from 0: 0 is the header, 1 and 2 are the blocks. Failing number 2
  // therefore leaves two writes landed, and the failing close comes after all three.
  const Case cases[] = {
      {"header write", 0, false, "failed to export: write C:/Users/me/report.txt: There is not enough space on the disk.", 0},
      {"second block", 2, false, "failed to export: write C:/Users/me/report.txt: There is not enough space on the disk.", 2},
      {"close", std::nullopt, true, "failed to export: close C:/Users/me/report.txt: The specified network name is no longer available.", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<StreamLog>();
    log->failWriteNumber = c.failWrite;
    log->failClose = c.failClose;
    exportToLog(log);
    EXPECT_EQ(log->writes.size(), c.writesLanded);
    // The stream has to be closed after a failed write too, or the user's file would stay open.
    EXPECT_TRUE(log->closed);
    EXPECT_EQ(app.dialogs.last(), testing::error(c.error));
  }
  // The dialogs of all rounds pile up in one harness, so this one pass covers the three cases.
  for (const auto& shown : app.dialogs.shown) EXPECT_NE(shown.title, "Success");
}

TEST_F(ExportTest, WriteFailureOfTheFileSystemIsReported) {
  seedFinds(app, {file("C:\\one")});
  app.fs.addDirectory("C:\\out");
  // The fault is tied to the path, so it has to be in place before the stream is opened and
  // written.
  app.fs.addFault("C:\\out\\full.txt", platform::Fault::WriteFails);
  app.state.exportButton.press();
  app.dialogs.answerFileSave(app.fs.createForWriting("C:\\out\\full.txt"));
  // A picker error ends without a dialog, so an error dialog here also shows that the stream was
  // opened and that the export itself failed.
  ASSERT_EQ(app.dialogs.last().kind, testing::ShownDialog::Kind::Error);
  EXPECT_TRUE(app.dialogs.last().message.starts_with("failed to export: ")) << app.dialogs.last().message;
  EXPECT_NE(app.dialogs.last().message.find("There is not enough space on the disk."), std::string::npos)
      << app.dialogs.last().message;
}

TEST_F(ExportTest, AWriteThatFailsHalfwayChangesNothingButTheReport) {
  seedFinds(app, {file("C:\\one"), directory("C:\\two"), file("C:\\three")});
  app.fs.addFileWithContents("C:\\out\\neighbour.txt", "precious");
  app.state.selectAllButton.press();
  // Only two and three contain a "t", so C:\one is now checked but hidden. The snapshot thus
  // covers a filter and a check that is out of sight.
  app.typeFilter("t");
  const testing::WindowSnapshot before = testing::snapshotOf(app.state);
  const auto entriesBefore = app.fs.allEntries();

  auto log = std::make_shared<StreamLog>();
  // The header and the first block land, then the second block fails.
  log->failWriteNumber = 2;
  exportToLog(log);

  EXPECT_EQ(app.dialogs.last().kind, testing::ShownDialog::Kind::Error);
  EXPECT_EQ(testing::snapshotOf(app.state), before);
  // The report goes to the recording stream and not into this tree, so the entries must match
  // exactly.
  EXPECT_EQ(app.fs.allEntries(), entriesBefore);
  EXPECT_EQ(app.fs.fileContents("C:\\out\\neighbour.txt"), "precious");
}

#ifndef _WIN32
// The report's file on the host's disk hits the process's file size limit after its first lines: the
// failure reaches the user, the partial report is all that was written, and the scanned tree, the other
// files beside the report and the window are as they were.
TEST(ExportToHostDisk, AFileSizeLimitReachedMidReportIsReportedAndChangesNothingElse) {
  testing::HostTree tree;
  // Two names of 120 characters rather than one of 240, giving 241 with the separator. This alone
  // makes the first block far longer than the room left by the size limit.
  const std::string deep = std::string(120, 'x') + "\\" + std::string(120, 'y');
  for (const char* name : {"a", "b", "c"}) tree.makeFile("scan\\" + deep + "\\" + name, "found");
  tree.makeFile("out\\neighbour.txt", "precious");
  platform::HostFileSystem fs;
  testing::WindowHarness window(fs);
  window.scan(tree.windows("scan"));
  // At least three, since the long folders above the files may be listed as well.
  ASSERT_GE(window.listed().size(), 3u);
  window.checkAll();
  const testing::WindowSnapshot before = testing::snapshotOf(window.state);

  window.state.exportButton.press();
  ASSERT_TRUE(window.dialogs.savePickerOpen());
  auto stream = fs.createForWriting(tree.windows("out\\report.txt"));
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  {
    // Room for the header, not for the blocks; the signal the limit raises is ignored, so that the write
    // fails with EFBIG instead of ending the process.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Lowering the soft limit alone lets an ordinary process raise it again afterwards. The header
    // takes about 61 of the 100 bytes, so the first block is cut off inside its path.
    limited.rlim_cur = 100;
    void (*savedHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit holds for the whole process, so it surrounds just this call; other files written
    // meanwhile, such as a test log, would run into it too.
    window.dialogs.answerFileSave(std::move(stream));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedHandler);
  }

  EXPECT_EQ(window.dialogs.last(),
            testing::error("failed to export: write " + tree.windows("out\\report.txt") +
                           ": The file size exceeds the limit allowed and cannot be saved."));
  // The write that crosses the limit is filled up to it, so the partial report is exactly 100
  // bytes long.
  EXPECT_EQ(tree.contents("out\\report.txt").size(), 100u);
  EXPECT_EQ(tree.contents("out\\neighbour.txt"), "precious");
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(tree.contents("scan\\" + deep + "\\" + name), "found");
  EXPECT_EQ(testing::snapshotOf(window.state), before);
}
#endif

TEST_F(ExportTest, CancelOrPickerErrorEndsSilently) {
  seedFinds(app, {file("C:\\one")});
  app.state.exportButton.press();
  // A null stream stands for a cancelled picker. The explicit type keeps it apart from the error
  // passed further down.
  app.dialogs.answerFileSave(std::unique_ptr<platform::OutputStream>());
  app.state.exportButton.press();
  app.dialogs.answerFileSave(Error{"open C:\\x: Access is denied.", 5});
  EXPECT_TRUE(app.dialogs.shown.empty());
}

}  // namespace
}  // namespace tessvane::results
