// What the closing texts say about a scan that did not see everything, and the summary's total size.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "results/export.h"
#include "results/scan_gaps.h"
#include "results/summary.h"

namespace tessvane::results {
namespace {

// An output stream that keeps what it is given.
class KeptStream final : public platform::OutputStream {
 public:
  // Returns a reference, so the name has to be a member that lives as long as the stream.
  [[nodiscard]] const std::string& path() const override { return path_; }
  // Appends, so a report written in several pieces is compared as one text. It cannot fail, which
  // leaves the wording as the only thing the report test depends on.
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return success();
  }
  Status close() override { return success(); }
  std::string text;

 private:
  std::string path_ = "report.txt";
};

// The path, the error text and whether the entry is a folder. The error text names the path
// itself, which is why the path appears twice in each expected line. The last flag decides the
// wording: true is counted as a folder whose contents went unchecked, false as an item.
const UnreadEntry kDenied{"C:\\scan\\denied", "open C:\\scan\\denied: Access is denied.", true};
const UnreadEntry kOther{"C:\\scan\\odd", "open C:\\scan\\odd: Access is denied.", true};
const UnreadEntry kFile{"C:\\scan\\f.txt", "CreateFile C:\\scan\\f.txt: Access is denied.", false};

// Feeds one set of gaps to the notice, the status line and the report lines, so that the three
// cannot drift apart in what they count. A complete scan leaves the notice and the report lines
// empty, while its status is still "Ready".
TEST(ScanGaps, EveryClosingTextSaysWhatWasNotSeenAndOnlyACompleteScanSaysNothing) {
  struct Case {
    const char* name;
    // The unread entries in the order they were met, then whether the user stopped the scan.
    ScanGaps gaps;
    // Names the unread entries first and sums them up after, with the line about Stop last.
    std::string notice;
    std::string status;
    // The reverse order of the notice: the sum comes first and the entries follow, indented by two
    // spaces. There are no warning signs here.
    std::string reportLines;
  };
  // The cases vary the count, the kind of entry and Stop independently. In "folders and a file"
  // the file stands between the two folders: the lines keep that order, while the sum groups them
  // as "2 folders and 1 other item". A file alone is "1 item", since "other" needs folders to
  // differ from. With both gaps the status leads with Stop and shortens the rest to the count.
  const Case cases[] = {
      {"complete", {}, "", "Ready", ""},
      {"one folder",
       {{kDenied}, false},
       "⚠ Cannot access: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n",
       "Scan incomplete: 1 folder could not be read",
       "Scan incomplete: 1 folder could not be read; its contents were not checked\n"
       "  Not read: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"},
      {"two folders",
       {{kDenied, kOther}, false},
       "⚠ Cannot access: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "⚠ Cannot access: C:\\scan\\odd (error: open C:\\scan\\odd: Access is denied.)\n"
       "⚠ Scan incomplete: 2 folders could not be read; their contents were not checked.\n",
       "Scan incomplete: 2 folders could not be read",
       "Scan incomplete: 2 folders could not be read; their contents were not checked\n"
       "  Not read: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "  Not read: C:\\scan\\odd (error: open C:\\scan\\odd: Access is denied.)\n"},
      {"a file alone has no contents",
       {{kFile}, false},
       "⚠ Cannot access: C:\\scan\\f.txt (error: CreateFile C:\\scan\\f.txt: Access is denied.)\n"
       "⚠ Scan incomplete: 1 item could not be read.\n",
       "Scan incomplete: 1 item could not be read",
       "Scan incomplete: 1 item could not be read\n"
       "  Not read: C:\\scan\\f.txt (error: CreateFile C:\\scan\\f.txt: Access is denied.)\n"},
      {"folders and a file",
       {{kDenied, kFile, kOther}, false},
       "⚠ Cannot access: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "⚠ Cannot access: C:\\scan\\f.txt (error: CreateFile C:\\scan\\f.txt: Access is denied.)\n"
       "⚠ Cannot access: C:\\scan\\odd (error: open C:\\scan\\odd: Access is denied.)\n"
       "⚠ Scan incomplete: 2 folders and 1 other item could not be read; the folders' contents were not "
       "checked.\n",
       "Scan incomplete: 2 folders and 1 other item could not be read",
       "Scan incomplete: 2 folders and 1 other item could not be read; the folders' contents were not checked\n"
       "  Not read: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "  Not read: C:\\scan\\f.txt (error: CreateFile C:\\scan\\f.txt: Access is denied.)\n"
       "  Not read: C:\\scan\\odd (error: open C:\\scan\\odd: Access is denied.)\n"},
      {"stopped",
       {{}, true},
       "⚠ Scan stopped by user: the results cover only what was scanned before Stop.\n",
       "Scan stopped: the results cover only what was scanned before Stop",
       "Scan stopped by user: only what was scanned before Stop is listed\n"},
      {"stopped after a folder it could not read",
       {{kDenied}, true},
       "⚠ Cannot access: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n"
       "⚠ Scan stopped by user: the results cover only what was scanned before Stop.\n",
       "Scan stopped; 1 folder could not be read",
       "Scan incomplete: 1 folder could not be read; its contents were not checked\n"
       "  Not read: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
       "Scan stopped by user: only what was scanned before Stop is listed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stop alone makes a scan incomplete: the "stopped" case has no unread entry and still expects
    // a notice.
    EXPECT_EQ(c.gaps.complete(), c.notice.empty());
    EXPECT_EQ(gapsNotice(c.gaps), c.notice);
    EXPECT_EQ(statusAfterScan(c.gaps), c.status);
    EXPECT_EQ(reportGapLines(c.gaps), c.reportLines);
  }
}

// Zero takes the plural, and 21 shows that the whole number decides, not its last digit.
TEST(ScanGaps, CountsAreSingularForOneAndPluralOtherwise) {
  EXPECT_EQ(counted(0, "item", "items"), "0 items");
  EXPECT_EQ(counted(1, "item", "items"), "1 item");
  EXPECT_EQ(counted(2, "item", "items"), "2 items");
  EXPECT_EQ(counted(21, "folder", "folders"), "21 folders");
}

// Writes the same single find twice, first without gaps and then with both kinds, so the gap lines
// are the only difference between the two texts.
TEST(ScanGaps, TheReportOfACompleteScanIsAsItAlwaysWasAndAnIncompleteOneAddsItsLinesBelowTheTotal) {
  FindStore finds;
  // The length is handed over, not measured: this path is far shorter than 270 characters, and the
  // report must print the given number. 2048 bytes are 2 x 1024, hence "2.0 KB" in the block.
  finds.append(FindView{"C:\\scan\\long.txt", 270, false, 2048, false, {}});
  // The minute 3 checks the padding: it has to come out as "14:03:27".
  const platform::LocalDateTime now{2026, 12, 15, 14, 3, 27};
  const std::string block = "Path: C:\\scan\\long.txt\n  Length: 270 characters\n  Type: File\n  Size: 2.0 KB\n\n";

  KeptStream complete;
  ASSERT_FALSE(writeReport(complete, finds, now));
  EXPECT_EQ(complete.text, "Long Path Items Export - 2026-12-15 14:03:27\nTotal items: 1\n\n" + block);

  KeptStream incomplete;
  // The gap lines go between the total and the blank line that ends the header, so that blank line
  // still separates the header from the first "Path:" block.
  ASSERT_FALSE(writeReport(incomplete, finds, now, ScanGaps{{kDenied}, true}));
  EXPECT_EQ(incomplete.text,
            "Long Path Items Export - 2026-12-15 14:03:27\nTotal items: 1\n"
            "Scan incomplete: 1 folder could not be read; its contents were not checked\n"
            "  Not read: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
            "Scan stopped by user: only what was scanned before Stop is listed\n\n" + block);
}

// Checks the total and the place of the notice with the same three finds, one folder and two
// files.
TEST(ScanSummary, TotalSizeCountsFilesOnlyAndTheGapsStandAboveTheItems) {
  FindStore finds;
  // A folder as a POSIX file system reports it: the size of its own listing.
  finds.append(FindView{"C:\\scan\\folder", 265, true, 4096, false, {}});
  // The two files add up to 1536 + 512 = 2048 bytes, which is the expected 2.0 KB. Counting the
  // folder's 4096 as well would give 6144 bytes, or 6.0 KB.
  finds.append(FindView{"C:\\scan\\folder\\a.bin", 272, false, 1536, false, {}});
  finds.append(FindView{"C:\\scan\\folder\\b.bin", 272, false, 512, false, {}});

  // Split from the items at the point where the notice is inserted, so both expectations share the
  // same halves.
  const std::string counts =
      "=== Scan Summary ===\nTotal items found: 3\n  Directories: 1\n  Files: 2\n\nTotal size: 2.0 KB\n\n";
  const std::string items =
      "Items (showing path length):\n📁 [265 chars] C:\\scan\\folder\n📄 [272 chars] C:\\scan\\folder\\a.bin\n"
      "📄 [272 chars] C:\\scan\\folder\\b.bin\n";
  EXPECT_EQ(scanSummary(finds), counts + items);
  // The notice brings its own line ends, and one more newline sets it apart from the items.
  EXPECT_EQ(scanSummary(finds, ScanGaps{{kDenied}, false}),
            counts + "⚠ Cannot access: C:\\scan\\denied (error: open C:\\scan\\denied: Access is denied.)\n"
                     "⚠ Scan incomplete: 1 folder could not be read; its contents were not checked.\n\n" + items);
}

}  // namespace
}  // namespace tessvane::results
