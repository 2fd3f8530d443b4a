#include "results/find_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/unicode_text.h"

namespace tessvane::results {
namespace {

PathItem find(const std::string& path) {
  return PathItem{path, static_cast<std::int64_t>(path.size()), false, 0, false, {}};
}

struct Store {
  explicit Store(std::size_t blockBytes = FindStore::kDefaultBlockBytes) : finds(blockBytes) {}

  void add(const std::string& path) { finds.append(find(path)); }

  [[nodiscard]] std::vector<std::string> matchingPaths(std::string_view query) const {
    const std::string needle = toLowerCase(query);
    Rows rows;
    finds.match(needle, rows);
    std::vector<std::string> paths;
    for (std::size_t row = 0; row < rows.size(); ++row) paths.emplace_back(finds.row(rows, row).path);
    return paths;
  }

  FindStore finds;
};

TEST(FindStore, MatchesSubstringsOfTheLowerCaseFormsInListOrder) {
  Store store;
  for (const char* path : {"C:\\Data\\Report.TXT", "C:\\data2\\x", "D:\\other\\ab", "C:\\b\\abcdefgh"}) store.add(path);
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
      {"abc:", {}},  // "ab" ends one path and "c:" starts the next: no match across paths
      {"bc:\\b", {}},
      {"zzz", {}},
      {std::string("a\0b", 3), {}},
      {std::string("b\0c", 3), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(store.matchingPaths(c.needle), c.expected);
  }
}

TEST(FindStore, MatchesBeyondAsciiByLowerCaseAndNeverByAsciiFoldingAlone) {
  // Only paths whose non-ASCII letters have another lower case keep a lower-case copy; the others are
  // searched as they are, their ASCII folded.
  Store store;
  for (const char* path : {"C:\\ÉTÉ\\Fichier", "C:\\été\\b", "C:\\İstanbul", "C:\\Straße", "C:\\ΑΘΗΝΑ",
                           "C:\\lone\xED\xA0\x80Surrogate"}) {
    store.add(path);
  }
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"été", {"C:\\ÉTÉ\\Fichier", "C:\\été\\b"}},
      {"ÉTÉ\\fichier", {"C:\\ÉTÉ\\Fichier"}},
      {"istanbul", {"C:\\İstanbul"}},  // U+0130 lowers to a plain i
      {"STRASSE", {}},                 // simple mappings: ß stays ß
      {"straße", {"C:\\Straße"}},
      {"αθηνα", {"C:\\ΑΘΗΝΑ"}},
      {"\xED\xA0\x80surrogate", {"C:\\lone\xED\xA0\x80Surrogate"}},
      {"fichier", {"C:\\ÉTÉ\\Fichier"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(store.matchingPaths(c.query), c.expected);
  }
}

TEST(FindStore, MatchesAtEveryPlaceOfAPathWhateverTheNeedleLength) {
  const std::string path = "c:\\0123456789abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lowered = toLowerCase(path);
  for (const bool last : {false, true}) {
    Store store;
    if (last) store.add("#%&#%&");  // neighbours share no character with the path
    store.add(path);
    if (!last) store.add("&%#&%#");
    for (std::size_t length = 1; length <= 40; ++length) {
      for (const std::size_t at : {std::size_t{0}, std::size_t{7}, path.size() - length}) {
        const std::string needle = lowered.substr(at, length);
        SCOPED_TRACE(needle);
        EXPECT_EQ(store.matchingPaths(needle), std::vector<std::string>{path});
        std::string missing = needle;
        missing.back() = '@';
        EXPECT_EQ(store.matchingPaths(missing), std::vector<std::string>{});
      }
    }
  }
}

TEST(FindStore, MatchesAcrossManyBlocksFindTheirOwnRecords) {
  Store store(/*blockBytes=*/4096);
  const std::string filler(300, 'x');
  const int count = 2'000;  // paths of some 310 bytes: about a dozen to a block, some 170 blocks
  for (int i = 0; i < count; ++i) store.add("C:\\" + filler + "\\n" + std::to_string(i) + "#");
  const auto listed = store.finds.listedPaths();
  for (const int i : {0, 12, 13, 14, 1'234, count - 1}) {
    SCOPED_TRACE(i);
    const auto found = store.matchingPaths("\\n" + std::to_string(i) + "#");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], listed[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(store.matchingPaths("x\\n").size(), static_cast<std::size_t>(count));
  // A path longer than a block gets one of its own.
  store.add("C:\\" + std::string(5000, 'y') + "\\long");
  EXPECT_EQ(store.matchingPaths("y\\long").size(), 1u);
}

TEST(FindStore, SortingOrdersByBytesAndEachRowShowsItsOwnRecord) {
  Store store;
  const char* walk[] = {"C:\\a", "C:\\a\\b", "C:\\a-b", "C:\\Z", "C:\\é", "C:\\z"};
  for (std::size_t i = 0; i < std::size(walk); ++i) {
    PathItem item = find(walk[i]);
    item.Size = static_cast<std::int64_t>(i);
    item.IsDir = i % 2 == 0;
    store.finds.append(item);
  }
  store.finds.sortForDisplay();
  EXPECT_EQ(store.finds.listedPaths(),
            (std::vector<std::string>{"C:\\Z", "C:\\a", "C:\\a-b", "C:\\a\\b", "C:\\z", "C:\\é"}));
  Rows rows;
  store.finds.match("", rows);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const FindView shown = store.finds.row(rows, row);
    SCOPED_TRACE(std::string(shown.path));
    const auto walkIndex = static_cast<std::size_t>(shown.size);
    EXPECT_EQ(shown.path, walk[walkIndex]);
    EXPECT_EQ(shown.isDirectory, walkIndex % 2 == 0);
  }
  EXPECT_EQ(store.matchingPaths("a-"), std::vector<std::string>{"C:\\a-b"});
  EXPECT_EQ(store.matchingPaths("z"), (std::vector<std::string>{"C:\\Z", "C:\\z"}));
  // The records stay in walk order.
  const auto records = store.finds.records();
  ASSERT_EQ(records.size(), std::size(walk));
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].Path, walk[i]);
}

TEST(FindStore, SortingAnyOrderGivesByteOrder) {
  // From already sorted (one run) through a few runs to fully reversed (one run per path).
  std::vector<std::string> sorted;
  for (int i = 0; i < 200; ++i) sorted.push_back("C:\\" + std::to_string(1000 + i));
  for (const std::size_t runs : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{200}}) {
    SCOPED_TRACE(runs);
    Store store;
    for (std::size_t run = 0; run < runs; ++run) {
      for (std::size_t i = run; i < sorted.size(); i += runs) store.add(sorted[runs == 200 ? 199 - i : i]);
    }
    store.finds.sortForDisplay();
    EXPECT_EQ(store.finds.listedPaths(), sorted);
  }
}

TEST(FindStore, UnlistingPickedRowsLeavesThemOutOfEverything) {
  Store store;
  for (const char* path : {"C:\\b", "C:\\a", "C:\\c", "C:\\d"}) store.add(path);
  store.finds.sortForDisplay();
  Rows all;
  store.finds.match("", all);  // a b c d
  const Rows picked = store.finds.pick(all, {all.id(3), all.id(1), all.id(2)});  // d b c, as checked
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(store.finds.path(picked, 0), "C:\\d");
  EXPECT_EQ(store.finds.path(picked, 1), "C:\\b");
  store.finds.unlist(picked, {true, true, false});  // c was not deleted

  EXPECT_EQ(store.finds.listedPaths(), (std::vector<std::string>{"C:\\a", "C:\\c"}));
  EXPECT_EQ(store.finds.size(), 2u);
  EXPECT_EQ(store.matchingPaths("c:"), (std::vector<std::string>{"C:\\a", "C:\\c"}));
  EXPECT_EQ(store.matchingPaths("c:\\b"), std::vector<std::string>{});
  const auto records = store.finds.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Path, "C:\\a");  // walk order: b a c d, less b and d
  EXPECT_EQ(records[1].Path, "C:\\c");
  EXPECT_EQ(store.finds.pick(all, {all.id(1), all.id(3)}).size(), 0u) << "an unlisted find is picked again";
}

// A folder's removal took everything below it, reached by the run or not; a name that merely begins
// with the folder's name is a sibling and stays.
TEST(FindStore, UnlistingAFolderTakesOffTheFindsBelowItAndNoSibling) {
  // Short paths, and paths that first differ far into a long common beginning.
  for (const std::string& top : {std::string("C:"), "C:\\" + std::string(45, 'p')}) {
    SCOPED_TRACE(top);
    const auto at = [&top](const std::string& rest) { return top + rest; };
    Store store;
    const auto folder = [&store](const std::string& path) {
      store.finds.append(PathItem{path, static_cast<std::int64_t>(path.size()), true, 0, false, {}});
    };
    folder(at("\\d"));
    folder(at("\\d-x"));  // between d and d\e in byte order
    folder(at("\\d\\e"));
    store.add(at("\\d\\e\\f"));
    store.add(at("\\d\\g"));
    store.add(at("\\dx"));
    folder(at("\\k"));
    store.add(at("\\k\\m"));
    store.add(at("\\k0\\n"));
    store.add(at("\\kept"));  // a file: nothing lies below a file
    store.finds.sortForDisplay();
    Rows all;
    store.finds.match("", all);
    const auto idOf = [&](const std::string& path) {
      for (std::size_t row = 0; row < all.size(); ++row) {
        if (store.finds.path(all, row) == path) return all.id(row);
      }
      ADD_FAILURE() << path;
      return FindStore::Id{0};
    };
    // The folder d\e and d itself, as a run that removed d\e first; d-x; k; the file "kept" failed.
    const Rows picked = store.finds.pick(
        all, {idOf(at("\\d\\e")), idOf(at("\\d")), idOf(at("\\d-x")), idOf(at("\\k")), idOf(at("\\kept"))});
    store.finds.unlist(picked, {true, true, true, true, false});

    EXPECT_EQ(store.finds.listedPaths(), (std::vector{at("\\dx"), at("\\k0\\n"), at("\\kept")}));
    EXPECT_EQ(store.finds.records().size(), 3u);
  }
}

TEST(FindStore, UnlistingRowsOfAnEarlierScanTakesOffTheCurrentFindsOfTheirPaths) {
  Store store;
  store.add("C:\\x");
  store.add("C:\\y");
  Rows earlier;
  store.finds.match("", earlier);
  store.finds.clear();  // a new scan finds y and z
  store.add("C:\\y");
  store.add("C:\\z");
  store.finds.unlist(earlier, {true, true});
  EXPECT_EQ(store.finds.listedPaths(), std::vector<std::string>{"C:\\z"});
  EXPECT_EQ(store.finds.path(earlier, 0), "C:\\x") << "the earlier rows keep their own paths";
}

TEST(FindStore, RowsOfAnEarlierScanKeepTheirPathsAndTakeTheFactsOfTheCurrentFinds) {
  Store store;
  store.add("C:\\old\\gone");
  store.add("C:\\old\\held");
  Rows rows;
  store.finds.match("", rows);
  ASSERT_TRUE(store.finds.isCurrent(rows));

  store.finds.clear();  // a new scan
  PathItem locked = find("C:\\old\\held");
  locked.Locked = true;
  locked.LockError = "open C:\\old\\held: in use";
  store.finds.append(locked);
  store.add("C:\\new\\one");
  EXPECT_FALSE(store.finds.isCurrent(rows));
  ASSERT_EQ(rows.size(), 2u);
  const FindView gone = store.finds.row(rows, 0);
  EXPECT_EQ(gone.path, "C:\\old\\gone");
  EXPECT_FALSE(gone.recorded) << "the new scan holds no record of it";
  const FindView held = store.finds.row(rows, 1);
  EXPECT_EQ(held.path, "C:\\old\\held");
  EXPECT_TRUE(held.recorded);
  EXPECT_TRUE(held.locked) << "the facts of the new scan's record";
  EXPECT_EQ(held.lockError, "open C:\\old\\held: in use");
  EXPECT_EQ(store.finds.currentIds(rows, {rows.id(0), rows.id(1)}), std::vector<FindStore::Id>{0});

  store.finds.match("", rows);
  EXPECT_TRUE(store.finds.isCurrent(rows));
  EXPECT_EQ(store.finds.row(rows, 1).path, "C:\\new\\one");
}

}  // namespace
}  // namespace tessvane::results
