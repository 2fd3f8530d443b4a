// What the list needs to stay quick with a million finds, kept in step with WindowState's allPaths
// and pathItems (and guarded by the same mutex):
//  - the record of a path without scanning pathItems (the first record with that Path, as a linear
//    search from the start would find it);
//  - every record's lower-case form, computed once when the find is added, packed into large blocks so
//    that a filter query is a few passes of a substring search instead of a million small ones;
//  - for every entry of allPaths, the index of its record, so that sorting allPaths and filtering it
//    need no path lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/path_item.h"

namespace tessvane::results {

class FindIndex {
 public:
  void clear();

  // Registers the find just appended to the end of both allPaths and pathItems.
  void add(std::string_view path, std::string_view lowered);

  // Index into `items` of the first record whose Path equals `path`.
  [[nodiscard]] std::optional<std::size_t> recordOf(std::string_view path,
                                                    const std::vector<PathItem>& items) const;

  // Index into pathItems of the record of allPaths[position].
  [[nodiscard]] std::size_t recordAt(std::size_t position) const { return recordAt_[position]; }

  // Sorts allPaths in ascending byte order (code-point order for UTF-8), keeping recordAt in step.
  void sortPaths(std::deque<std::string>& allPaths);

  // Positions in allPaths, ascending, of the paths whose lower-case form contains `needle`, which
  // must already be lower case. An empty needle matches every path.
  [[nodiscard]] std::vector<std::size_t> matching(std::string_view needle) const;

  // Drops entries after a deletion run: `keepPath[i]` says whether allPaths[i] stays, `keepRecord[r]`
  // whether pathItems[r] stays. The caller removes the same entries from both lists, keeping order.
  void keep(const std::vector<bool>& keepPath, const std::vector<bool>& keepRecord,
            const std::vector<PathItem>& keptItems);

 private:
  struct Block {
    std::string text;                  // lower-case forms, each followed by a '\0'
    std::vector<std::uint32_t> ends;   // offset of each form's terminating '\0'
    std::size_t firstRecord = 0;
  };
  static constexpr std::size_t kBlockBytes = std::size_t{8} << 20;

  void addLowered(std::string_view lowered);
  void markMatches(const Block& block, std::string_view needle, std::vector<std::uint8_t>& hits) const;

  std::unordered_multimap<std::size_t, std::uint32_t> recordsByHash_;
  std::vector<Block> blocks_;
  std::size_t recordCount_ = 0;
  std::vector<std::uint32_t> recordAt_;
};

}  // namespace tessvane::results
