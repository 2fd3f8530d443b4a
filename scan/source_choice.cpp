#include "scan/source_choice.h"

namespace tessvane::scan {

std::uint64_t WalkedFolderCount::upTo(std::uint64_t limit) {
  std::uint64_t count = 0;
  const Error enough{"counted enough"};
  platform::WalkOptions options;
  options.stop = stop_;
  (void)fileSystem_.walk(
      root_,
      [&](const platform::WalkEntry&) -> Status {
        if (++count > limit) return enough;
        return success();
      },
      options);
  return count;
}

bool tableIsWorthReading(std::uint64_t tableRecords, bool wholeVolume, FolderCount& folder, const TableWorth& worth) {
  if (wholeVolume || tableRecords < worth.alwaysReadBelowRecords) return true;
  // Walking the folder costs as much as the table once it holds tableRecords / recordsPerWalkedEntry
  // entries; counting it costs about as much as walking it, and goes a share of that far.
  const std::uint64_t limit = tableRecords / worth.recordsPerWalkedEntry / worth.countedShare;
  return folder.upTo(limit) > limit;
}

}  // namespace tessvane::scan
