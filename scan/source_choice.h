// Whether a scan of a folder reads its volume's whole file table or walks the folder. The table costs
// in proportion to the volume (every record is read, whatever the folder), the walk in proportion to the
// folder: for a small folder on a big volume the walk is the faster. Nothing tells the folder's size
// before it is walked, so it is counted, by a walk that lists names and nothing else, as far as is worth
// it: up to a share of what the table would cost (a quarter). A folder that ends before that
// is walked; anything larger reads the table, having spent at most that share more than reading it
// straight away. The whole volume is never counted, and a small table is always read: it costs less than
// anyone would notice.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/file_system.h"

namespace tessvane::scan {

// What the choice weighs, from the figures measured on this program's own builds (bench/RESULTS.md,
// "Whole NTFS volumes"): a walked entry costs as much as reading 10-18 records of the table natively
// through ntfs-3g (10-20 µs against 1.1 µs, warm) and 25-40 under Wine, 20 between the two; a table of
// 2^17 records reads in a few tenths of a second.
struct TableWorth {
  std::uint64_t alwaysReadBelowRecords = std::uint64_t{1} << 17;
  std::uint64_t recordsPerWalkedEntry = 20;
  std::uint64_t countedShare = 4;  // the count stops at 1/countedShare of the table's cost
};

// The entries of the folder to be scanned, counted as far as a limit.
class FolderCount {
 public:
  virtual ~FolderCount() = default;
  // The folder and everything below it, links not entered, as the walk would list them: the count, or
  // any number above `limit` as soon as there are more.
  virtual std::uint64_t upTo(std::uint64_t limit) = 0;
};

// The count by FileSystem::walk of `root`, ended early once past the limit or at the user's Stop. A
// folder that cannot be listed counts as far as it could.
class WalkedFolderCount final : public FolderCount {
 public:
  WalkedFolderCount(platform::FileSystem& fileSystem, std::string_view root, const std::atomic<bool>* stop)
      : fileSystem_(fileSystem), root_(root), stop_(stop) {}
  std::uint64_t upTo(std::uint64_t limit) override;

 private:
  platform::FileSystem& fileSystem_;
  std::string_view root_;
  const std::atomic<bool>* stop_;
};

// Whether a table of `tableRecords` records is worth reading for the folder `folder` counts;
// `wholeVolume`: the folder is the volume's root.
[[nodiscard]] bool tableIsWorthReading(std::uint64_t tableRecords, bool wholeVolume, FolderCount& folder,
                                       const TableWorth& worth = {});

}  // namespace tessvane::scan
