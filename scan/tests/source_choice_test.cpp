#include "scan/source_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/memory_file_system.h"

namespace tessvane::scan {
namespace {

// A folder of a known size, counted as the walk would count it: never further than one past the limit.
class KnownFolder final : public FolderCount {
 public:
  explicit KnownFolder(std::uint64_t entries) : entries_(entries) {}
  std::uint64_t upTo(std::uint64_t limit) override {
    ++counts;
    return std::min(entries_, limit + 1);
  }
  int counts = 0;

 private:
  std::uint64_t entries_;
};

TEST(SourceChoice, ASmallFolderOnABigVolumeIsWalkedAndEverythingElseReadsTheTable) {
  constexpr std::uint64_t kMillion = 1'000'000;
  // With a million records the table costs as much as walking 50,000 entries; the count goes a quarter
  // of that far.
  struct Case {
    const char* what;
    std::uint64_t records;
    bool wholeVolume;
    std::uint64_t folderEntries;
    bool readsTable;
    bool counted;
  };
  const Case cases[] = {
      {"the whole volume, never counted", kMillion, true, 10, true, false},
      {"a small table, always read", (std::uint64_t{1} << 17) - 1, false, 1, true, false},
      {"a tiny folder on a big volume", kMillion, false, 100, false, true},
      {"a folder as large as the count goes", kMillion, false, 12'500, false, true},
      {"one entry more", kMillion, false, 12'501, true, true},
      {"a big folder on a big volume", kMillion, false, 900'000, true, true},
      {"the same folder on a volume ten times the size", 10 * kMillion, false, 12'501, false, true},
      {"the smallest table that is weighed", std::uint64_t{1} << 17, false, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KnownFolder folder(c.folderEntries);
    EXPECT_EQ(tableIsWorthReading(c.records, c.wholeVolume, folder), c.readsTable);
    EXPECT_EQ(folder.counts, c.counted ? 1 : 0);
  }
}

TEST(SourceChoice, TheCountWalksTheFolderAsFarAsTheLimitAndNoFurther) {
  platform::MemoryFileSystem memory;
  memory.addFile("C:\\root\\a\\1");
  memory.addFile("C:\\root\\a\\2");
  memory.addFile("C:\\root\\b");
  for (int i = 0; i < 50; ++i) memory.addFile("C:\\elsewhere\\" + std::to_string(i));
  memory.addJunction("C:\\root\\link", "C:\\elsewhere");
  std::atomic<bool> stop{false};
  WalkedFolderCount count(memory, "C:\\root", &stop);
  // The root, a, its two files, b and the link, not what the link leads to.
  EXPECT_EQ(count.upTo(100), 6u);
  EXPECT_EQ(count.upTo(6), 6u);
  EXPECT_EQ(count.upTo(3), 4u);
  EXPECT_EQ(count.upTo(0), 1u);
  stop = true;
  EXPECT_LE(count.upTo(100), 1u);
}

}  // namespace
}  // namespace tessvane::scan
