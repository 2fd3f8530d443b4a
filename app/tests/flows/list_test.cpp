// The filtered check list: count label, filter, check boxes, "Select All", "Deselect All", highlight and
// "Copy Selected Path".
#include <gtest/gtest.h>

#include <tuple>

#include "app/testing/harness.h"
#include "results/find_store.h"
#include "app/testing/seed.h"

namespace tessvane::results {
namespace {

using testing::AppHarness;
using testing::information;

// Types filters, ticks boxes and moves the highlight in a list of three finds, then reads back the
// rows, the count label and the clipboard. Typing a filter rebuilds the visible rows from the
// current records. Checks belong to paths and outlive the filter, while the highlight is a row
// number that stays put when the rows beneath it change. Most of the cases below come from that
// difference. The later tests seed their own finds to look at labels and at the hints for cutting
// wide rows.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows are sorted by bytes, not in this order: capital D comes before small a, so row 0 is
    // Data, row 1 abc.txt and row 2 report.TXT. The row numbers used below rely on it.
    seedFinds(app, {file("C:\\x\\abc.txt"), file("C:\\x\\Data"), file("C:\\y\\report.TXT")});
  }
  AppHarness app;
};

TEST_F(ListTest, CountLabelCountsCheckedPathsAgainstVisibleRows) {
  EXPECT_EQ(app.state.countLabel.text, "3 items");
  app.setChecked(1, true);
  EXPECT_EQ(app.state.countLabel.text, "1 of 3 selected");
  app.setChecked(1, false);
  EXPECT_EQ(app.state.countLabel.text, "3 items");
}

TEST_F(ListTest, CheckedPathsHiddenByTheFilterStayCheckedAndCounted) {
  app.setChecked(0, true);  // C:\x\Data
  app.typeFilter("report");
  EXPECT_EQ(app.visible(), std::vector<std::string>{"C:\\y\\report.TXT"});
  // The two numbers count different things: the checked path is the hidden Data, the visible row
  // is the report.
  EXPECT_EQ(app.state.countLabel.text, "1 of 1 selected");

  app.typeFilter("nothing matches this");
  // Without visible rows the label falls back to the plain count, although one path is still
  // checked.
  EXPECT_EQ(app.state.countLabel.text, "0 items");

  app.typeFilter("");
  EXPECT_EQ(app.rows()[0], (AppHarness::ShownRow{"[9 chars] C:\\x\\Data", true}));
  EXPECT_EQ(app.state.countLabel.text, "1 of 3 selected");
}

TEST_F(ListTest, FilterComparesLowerCaseFormsAfterTrimmingTheQuery) {
  struct Case {
    std::string query;
    std::vector<std::string> visible;
  };
  // Blanks are trimmed at the ends only: "  .txt\t" becomes ".txt", three spaces become the empty
  // filter that shows everything, and the space inside "a b" stays and matches nothing. A
  // backslash is an ordinary character.
  const Case cases[] = {
      {"ABC", {"C:\\x\\abc.txt"}},
      {"  .txt\t", {"C:\\x\\abc.txt", "C:\\y\\report.TXT"}},
      {"   ", {"C:\\x\\Data", "C:\\x\\abc.txt", "C:\\y\\report.TXT"}},
      {"x\\d", {"C:\\x\\Data"}},
      {"a b", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("filter \"" + c.query + "\"");
    app.typeFilter(c.query);
    EXPECT_EQ(app.visible(), c.visible);
    // The widget's own row count must agree with the visible paths, or it would ask for rows that
    // do not exist.
    EXPECT_EQ(app.state.resultList.rowCount(), c.visible.size());
  }
}

TEST_F(ListTest, FilterLowersNonAsciiTextOnBothSides) {
  AppHarness other;
  seedFinds(other, {file("C:\\Ünïcode\\ΣΟΦΊΑ"), file("C:\\plain")});
  // Lowering ASCII letters alone would leave Ü and Ï as they are, and the query would miss the
  // path.
  other.typeFilter("üNÏ");
  EXPECT_EQ(other.visible(), std::vector<std::string>{"C:\\Ünïcode\\ΣΟΦΊΑ"});
  other.typeFilter("σοφία");
  EXPECT_EQ(other.visible(), std::vector<std::string>{"C:\\Ünïcode\\ΣΟΦΊΑ"});
}

TEST_F(ListTest, SelectAllChecksOnlyVisiblePathsAndDeselectAllClearsEverything) {
  app.typeFilter(".txt");
  // Adds the two rows that pass the filter. Data is hidden at this moment and must remain
  // unchecked.
  app.state.selectAllButton.press();
  EXPECT_EQ(app.state.countLabel.text, "2 of 2 selected");
  app.typeFilter("");
  EXPECT_EQ(app.rows(), (std::vector<AppHarness::ShownRow>{{"[9 chars] C:\\x\\Data", false},
                                                            {"[12 chars] C:\\x\\abc.txt", true},
                                                            {"[15 chars] C:\\y\\report.TXT", true}}));
  EXPECT_EQ(app.state.countLabel.text, "2 of 3 selected");

  // Shows Data alone, so the two checked paths are out of sight when "Deselect All" is pressed and
  // must be cleared all the same.
  app.typeFilter("data");
  app.state.deselectAllButton.press();
  app.typeFilter("");
  EXPECT_EQ(app.state.countLabel.text, "3 items");
  for (const auto& row : app.rows()) EXPECT_FALSE(row.checked) << row.label;
}

TEST_F(ListTest, CheckBoxFollowsItsPathNotItsRowIndex) {
  app.setChecked(2, true);  // C:\y\report.TXT
  app.typeFilter("report");
  // The report moves from row 2 to row 0 and takes its check along. A check stored by row number
  // would be lost here.
  EXPECT_EQ(app.rows(), std::vector<AppHarness::ShownRow>({{"[15 chars] C:\\y\\report.TXT", true}}));
}

TEST_F(ListTest, CopySelectedPathCopiesWhateverStandsInTheHighlightedRow) {
  app.state.copyPathButton.press();
  EXPECT_EQ(app.dialogs.last(), information("No Selection", "Please select an item from the list first."));
  // The clipboard text is optional: nothing at all was written, not even an empty string.
  EXPECT_FALSE(app.clipboard.text);

  app.state.resultList.highlight(1);
  app.state.copyPathButton.press();
  EXPECT_EQ(app.clipboard.text, "C:\\x\\abc.txt");
  EXPECT_EQ(app.state.statusLabel.text, "Path copied to clipboard");

  app.typeFilter(".TXT");  // rows: abc.txt, report.TXT; index 1 now holds the report
  app.state.copyPathButton.press();
  EXPECT_EQ(app.clipboard.text, "C:\\y\\report.TXT");

  app.typeFilter("report");  // one row left: index 1 is beyond it
  const auto dialogsBefore = app.dialogs.shown.size();
  app.state.copyPathButton.press();
  // The same dialog was already shown at the start of this test, so its text alone would not prove
  // that it appeared again; the count does.
  ASSERT_EQ(app.dialogs.shown.size(), dialogsBefore + 1);
  EXPECT_EQ(app.dialogs.last(), information("No Selection", "Please select an item from the list first."));
  EXPECT_EQ(app.clipboard.text, "C:\\y\\report.TXT");
}

TEST_F(ListTest, HighlightTracksTheLastHighlightedRow) {
  app.state.resultList.highlight(2);
  // The window keeps its own copy of the highlighted row, fed by the list's reports; -1 stands for
  // none.
  EXPECT_EQ(app.state.selectedRow, 2);
  app.state.resultList.highlight(0);  // the toolkit reports row 2 losing it, then row 0 gaining it
  EXPECT_EQ(app.state.selectedRow, 0);
  app.state.resultList.onUnhighlighted(2);  // a stale report about another row changes nothing
  // The report about row 2 is compared with the current row 0 and dropped. Clearing without that
  // comparison would lose a highlight that is still on screen.
  EXPECT_EQ(app.state.selectedRow, 0);
  app.state.resultList.unhighlight();
  EXPECT_EQ(app.state.selectedRow, -1);
}

TEST_F(ListTest, RowUpdateOutsideTheRowsLeavesTheRowAlone) {
  // Just before the first row, one past the last of the three, and far outside. The index is
  // signed, so -1 has to be caught as well and not turned into a huge number.
  for (const std::ptrdiff_t index : {std::ptrdiff_t{-1}, std::ptrdiff_t{3}, std::ptrdiff_t{100}}) {
    SCOPED_TRACE(index);
    // Filled with values that an update would overwrite, so that any write to the row can be seen.
    ui::CheckList::Row row{"untouched", true, nullptr, {}};
    app.state.resultList.updateRow(index, row);
    EXPECT_EQ(row.label, "untouched");
    EXPECT_TRUE(row.checked);
    EXPECT_FALSE(row.onCheckedChanged);
  }
}

TEST(ListRows, LabelsCarryLengthAndLockAndDirectoryMarks) {
  AppHarness app;
  const std::string lockedPath = testing::pathOfLength("C:\\locked", 312);
  const std::string dirPath = testing::pathOfLength("C:\\dir", 300);
  const std::string plainPath = testing::pathOfLength("C:\\plain", 261);
  seedFinds(app, {lockedFile(lockedPath, "open \\\\?\\" + lockedPath + ": in use"), directory(dirPath),
                  file(plainPath)});
  // The folder comes first because the rows are sorted by path, where "d" precedes "l" and "p";
  // the marks in front of the label play no part in the order.
  EXPECT_EQ(app.rowLabels(), (std::vector<std::string>{"📁 [300 chars] " + dirPath,
                                                       "🔒 [312 chars] " + lockedPath,
                                                       "[261 chars] " + plainPath}));
}

TEST(ListRows, LengthComesFromTheRecordNotFromTheBytesOfThePath) {
  AppHarness app;
  std::string path = "C:\\";
  for (int i = 0; i < 200; ++i) path += "é";  // 403 bytes, 203 UTF-16 units
  PathItem accented = file(path);
  // Set by hand, so the label can be traced to the record: counting the bytes of the path would
  // give 403.
  accented.Length = 203;
  seedFinds(app, {accented});
  EXPECT_EQ(app.rowLabels(), std::vector<std::string>{"[203 chars] " + accented.Path});
}

// Where a row too wide for the list may be cut: after its marks and length, keeping the filter's match,
// taken after the scanned folder where every row repeats it.
TEST(ListRows, RowsTellWhereTheirPathBeginsAndWhatTheFilterMatched) {
  AppHarness app;
  // The root has a forward slash and the finds have backslashes. The two must be recognised as the
  // same folder, or the match inside the root would be the one kept.
  app.state.scanRoot = "C:/Data";  // as the folder picker gives it
  const std::string folder = "C:\\Data\\data-archive\\2024";
  seedFinds(app, {directory(folder), file(folder + "\\Report-DATA.csv"), file("C:\\Data\\other\\x.txt")});
  // Fills a fresh row and splits its label where the path begins. The kept range is given in bytes
  // of the label; subtracting the start turns it into a place in the path. For row 0 with the
  // filter "data", the folder mark, length and blanks take 16 bytes and the range begins at 24, so
  // the result is 8. An empty range means nothing is kept.
  const auto hints = [&app](std::size_t row) {
    ui::CheckList::Row shown;
    app.state.resultList.updateRow(static_cast<std::ptrdiff_t>(row), shown);
    const std::size_t begin = shown.cut.pathBegin;
    const bool keeps = shown.cut.keepEnd > shown.cut.keepBegin;
    return std::make_tuple(shown.label.substr(0, begin), shown.label.substr(begin),
                           keeps ? shown.label.substr(shown.cut.keepBegin, shown.cut.keepEnd - shown.cut.keepBegin)
                                 : std::string(),
                           keeps ? shown.cut.keepBegin - begin : std::size_t{0});
  };
  // No filter: nothing to keep.
  EXPECT_EQ(hints(0), std::make_tuple(std::string("📁 [25 chars] "), folder, std::string(), std::size_t{0}));
  struct Case {
    std::string filter;
    std::vector<std::tuple<std::string, std::size_t>> kept;  // per row, the text kept and where in the path
  };
  // The root C:\Data takes bytes 0 to 6, so the first match behind it is at 8, also in the row
  // that has a further DATA in its file name. The last row has no second match and falls back to
  // the one at 3. Report-D stands at 26, after the 25 bytes of the folder and a backslash.
  const Case cases[] = {
      // Every row has "Data" in the scanned folder: the match kept is the one after it, where there is one.
      {"data", {{"data", 8}, {"data", 8}, {"Data", 3}}},
      {"  REPORT-d ", {{"Report-D", 26}}},
      {"2024\\report", {{"2024\\Report", 21}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    app.typeFilter(c.filter);
    // The loop asks for one row per expected entry, so a differing count has to stop the test
    // here.
    ASSERT_EQ(app.state.visiblePaths.size(), c.kept.size());
    for (std::size_t row = 0; row < c.kept.size(); ++row) {
      const auto [marks, path, kept, at] = hints(row);
      EXPECT_EQ(kept, std::get<0>(c.kept[row])) << path;
      EXPECT_EQ(at, std::get<1>(c.kept[row])) << path;
      // Ties offset and text together: the match must be found in the path at the very place
      // reported.
      EXPECT_EQ(path.substr(at, kept.size()), kept);
    }
  }
}

TEST(ListRows, PreviousRowsStayWhileANewScanEmptiesTheFinds) {
  AppHarness app;
  seedFinds(app, {file("C:\\old\\one"), file("C:\\old\\two")});
  app.state.finds.clear();  // what "Scan Folder" does before its worker starts
  // Appended straight to the records without a refresh, so the visible paths are still those of
  // the earlier scan.
  app.state.finds.append(file("C:\\new\\one"));
  // Rows are looked up among the current records: the old paths have none and show bare.
  EXPECT_EQ(app.rowLabels(), (std::vector<std::string>{"C:\\old\\one", "C:\\old\\two"}));
  app.typeFilter("one");
  // Typing builds the rows from the current records. C:\old\one would match the filter too, but it
  // has no record any more and drops out.
  EXPECT_EQ(app.rowLabels(), std::vector<std::string>{"[10 chars] C:\\new\\one"});
}

}  // namespace
}  // namespace tessvane::results
