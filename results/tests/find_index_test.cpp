#include "results/find_index.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>


namespace tessvane::results {
namespace {

// The finds as a scan leaves them: allPaths and pathItems in walk order, with their index.
struct Finds {
  explicit Finds(std::size_t blockBytes = FindIndex::kDefaultBlockBytes) : index(blockBytes) {}

  std::deque<std::string> allPaths;
  std::vector<PathItem> items;
  FindIndex index;

  void add(const std::string& path) {
    allPaths.push_back(path);
    items.push_back(PathItem{path, static_cast<std::int64_t>(path.size()), false, 0, false, {}});
    index.add(path);
  }

  [[nodiscard]] std::vector<std::string> matchingPaths(std::string_view needle) const {
    std::vector<std::string_view> rows{"stale row"};
    index.collectMatches(needle, allPaths, rows);
    return {rows.begin(), rows.end()};
  }
};

TEST(FindIndex, MatchesSubstringsOfTheLowerCaseFormsInListOrder) {
  Finds finds;
  for (const char* path : {"C:\\Data\\Report.TXT", "C:\\data2\\x", "D:\\other\\ab", "C:\\b\\abcdefgh"}) {
    finds.add(path);
  }
  struct Case {
    std::string needle;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"C:\\Data\\Report.TXT", "C:\\data2\\x", "D:\\other\\ab", "C:\\b\\abcdefgh"}},
      {"d", {"C:\\Data\\Report.TXT", "C:\\data2\\x", "D:\\other\\ab", "C:\\b\\abcdefgh"}},
      {"data", {"C:\\Data\\Report.TXT", "C:\\data2\\x"}},
      {"report.txt", {"C:\\Data\\Report.TXT"}},
      {"cdefgh", {"C:\\b\\abcdefgh"}},
      {"abc:", {}},  // "ab" ends one form and "c:" starts the next: no match across forms
      {"bc:\\b", {}},
      {"zzz", {}},
      {std::string("a\0b", 3), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(finds.matchingPaths(c.needle), c.expected);
  }
}

TEST(FindIndex, MatchesAtEveryPlaceOfAFormWhateverTheNeedleLength) {
  // Needles of every length up to beyond the sixteen bytes screened at once, found at the start, in the
  // middle and at the very end of a form, in the last form of the block and in one before it.
  const std::string form = "c:\\0123456789abcdefghijklmnopqrstuvwxyz_0123456789abcdefghijklmnopqrstuvwxyz";
  for (const bool last : {false, true}) {
    Finds finds;
    if (last) finds.add("#%&#%&");  // neighbours share no character with the form
    finds.add(form);
    if (!last) finds.add("&%#&%#");
    for (std::size_t length = 1; length <= 40; ++length) {
      for (const std::size_t at : {std::size_t{0}, std::size_t{7}, form.size() - length}) {
        const std::string needle = form.substr(at, length);
        SCOPED_TRACE(needle);
        EXPECT_EQ(finds.matchingPaths(needle), std::vector<std::string>{form});
        std::string missing = needle;
        missing.back() = '@';
        EXPECT_EQ(finds.matchingPaths(missing), std::vector<std::string>{});
      }
    }
  }
}

TEST(FindIndex, MatchesAcrossManyBlocksFindTheirOwnRecords) {
  Finds finds(/*blockBytes=*/4096);
  const std::string filler(300, 'x');
  const int count = 2'000;  // forms of some 310 bytes: about a dozen to a block, some 170 blocks
  for (int i = 0; i < count; ++i) finds.add("C:\\" + filler + "\\n" + std::to_string(i) + "#");
  for (const int i : {0, 12, 13, 14, 1'234, count - 1}) {
    SCOPED_TRACE(i);
    const auto found = finds.matchingPaths("\\n" + std::to_string(i) + "#");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], finds.allPaths[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(finds.matchingPaths("x\\n").size(), static_cast<std::size_t>(count));
}

TEST(FindIndex, SortingOrdersByBytesAndKeepsEachPathWithItsRecord) {
  Finds finds;
  for (const char* path : {"C:\\a", "C:\\a\\b", "C:\\a-b", "C:\\Z", "C:\\é", "C:\\z"}) finds.add(path);
  finds.index.sortPaths(finds.allPaths);
  EXPECT_EQ(finds.allPaths, (std::deque<std::string>{"C:\\Z", "C:\\a", "C:\\a-b", "C:\\a\\b", "C:\\z", "C:\\é"}));
  for (std::size_t position = 0; position < finds.allPaths.size(); ++position) {
    SCOPED_TRACE(finds.allPaths[position]);
    EXPECT_EQ(finds.items[finds.index.recordAt(position)].Path, finds.allPaths[position]);
  }
  EXPECT_EQ(finds.matchingPaths("a-"), std::vector<std::string>{"C:\\a-b"});
  EXPECT_EQ(finds.matchingPaths("z"), (std::vector<std::string>{"C:\\Z", "C:\\z"}));
}

TEST(FindIndex, SortingAnyOrderGivesByteOrder) {
  // From already sorted (one run) through a few runs to fully reversed (one run per path).
  std::vector<std::string> sorted;
  for (int i = 0; i < 200; ++i) sorted.push_back("C:\\" + std::to_string(1000 + i));
  for (const std::size_t runs : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{200}}) {
    SCOPED_TRACE(runs);
    // Deal the sorted paths round-robin into `runs` ascending runs, one after the other.
    Finds finds;
    for (std::size_t run = 0; run < runs; ++run) {
      for (std::size_t i = run; i < sorted.size(); i += runs) finds.add(sorted[runs == 200 ? 199 - i : i]);
    }
    finds.index.sortPaths(finds.allPaths);
    EXPECT_EQ(std::vector<std::string>(finds.allPaths.begin(), finds.allPaths.end()), sorted);
    for (std::size_t position = 0; position < finds.allPaths.size(); ++position) {
      EXPECT_EQ(finds.items[finds.index.recordAt(position)].Path, finds.allPaths[position]);
    }
  }
}

TEST(FindIndex, RecordOfGivesTheFirstRecordWithThePath) {
  Finds finds;
  finds.add("C:\\one");
  finds.add("C:\\two");
  finds.add("C:\\two");
  EXPECT_EQ(finds.index.recordOf("C:\\two", finds.items), 1u);
  EXPECT_EQ(finds.index.recordOf("C:\\one", finds.items), 0u);
  EXPECT_EQ(finds.index.recordOf("C:\\ONE", finds.items), std::nullopt);
  EXPECT_EQ(finds.index.recordOf("C:\\three", finds.items), std::nullopt);
}

TEST(FindIndex, RecordOfRowGivesTheRecordOfWhatEachCollectedRowShows) {
  Finds finds;
  for (const char* path : {"C:\\b", "C:\\a", "C:\\c"}) finds.add(path);
  finds.index.sortPaths(finds.allPaths);  // a b c, whose records are 1 0 2
  const struct {
    const char* needle;
    std::vector<std::size_t> records;  // of the rows, in order
  } cases[] = {{"", {1, 0, 2}}, {"\\c", {2}}, {"\\b", {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    std::vector<std::string_view> rows;
    finds.index.collectMatches(c.needle, finds.allPaths, rows);
    ASSERT_EQ(rows.size(), c.records.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
      EXPECT_EQ(finds.index.recordOfRow(row, rows[row], finds.allPaths, finds.items), c.records[row]);
    }
  }
  // A row that views something else than what was collected there is looked up by its text.
  const std::string copy = "C:\\b";
  EXPECT_EQ(finds.index.recordOfRow(0, copy, finds.allPaths, finds.items), 0u);
  EXPECT_EQ(finds.index.recordOfRow(0, "C:\\gone", finds.allPaths, finds.items), std::nullopt);
  EXPECT_EQ(finds.index.recordOfRow(7, "C:\\a", finds.allPaths, finds.items), 1u);
}

TEST(FindIndex, KeepingASubsetReindexesWhatIsLeft) {
  Finds finds;
  for (const char* path : {"C:\\b", "C:\\a", "C:\\c", "C:\\d"}) finds.add(path);
  finds.index.sortPaths(finds.allPaths);  // a b c d; records b a c d
  const std::vector<bool> keepPath{true, false, true, false};      // keep a and c
  const std::vector<bool> keepRecord{false, true, true, false};    // records a and c
  const std::vector<PathItem> keptItems{finds.items[1], finds.items[2]};
  finds.index.keep(keepPath, keepRecord, keptItems);
  finds.allPaths = {"C:\\a", "C:\\c"};
  finds.items = keptItems;

  EXPECT_EQ(finds.matchingPaths("c:"), (std::vector<std::string>{"C:\\a", "C:\\c"}));
  EXPECT_EQ(finds.matchingPaths("c:\\c"), std::vector<std::string>{"C:\\c"});
  EXPECT_EQ(finds.matchingPaths("c:\\b"), std::vector<std::string>{});
  EXPECT_EQ(finds.index.recordOf("C:\\c", finds.items), 1u);
  EXPECT_EQ(finds.index.recordOf("C:\\b", finds.items), std::nullopt);
  EXPECT_EQ(finds.items[finds.index.recordAt(1)].Path, "C:\\c");
}

}  // namespace
}  // namespace tessvane::results
