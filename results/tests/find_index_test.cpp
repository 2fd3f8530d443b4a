#include "results/find_index.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "results/unicode_text.h"

namespace tessvane::results {
namespace {

// The finds as a scan leaves them: allPaths and pathItems in walk order, with their index.
struct Finds {
  std::deque<std::string> allPaths;
  std::vector<PathItem> items;
  FindIndex index;

  void add(const std::string& path) {
    allPaths.push_back(path);
    items.push_back(PathItem{path, static_cast<std::int64_t>(path.size()), false, 0, false, {}});
    index.add(path, toLowerCase(path));
  }

  [[nodiscard]] std::vector<std::string> matchingPaths(std::string_view needle) const {
    std::vector<std::string> paths;
    for (const auto position : index.matching(needle)) paths.push_back(allPaths[position]);
    return paths;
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

TEST(FindIndex, MatchesAcrossManyBlocksFindTheirOwnRecords) {
  Finds finds;
  const std::string filler(1000, 'x');
  const int count = 20'000;  // about 20 MB of forms: several blocks
  for (int i = 0; i < count; ++i) finds.add("C:\\" + filler + "\\n" + std::to_string(i) + "#");
  for (const int i : {0, 8'388, 8'389, 12'345, count - 1}) {
    SCOPED_TRACE(i);
    const auto found = finds.matchingPaths("\\n" + std::to_string(i) + "#");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], finds.allPaths[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(finds.index.matching("x\\n").size(), static_cast<std::size_t>(count));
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
