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
#include <vector>

#include "results/path_item.h"

namespace tessvane::results {

class FindIndex {
 public:
  static constexpr std::size_t kDefaultBlockBytes = std::size_t{8} << 20;

  // `blockBytes` is the size the lower-case forms are packed in; only tests want it smaller.
  explicit FindIndex(std::size_t blockBytes = kDefaultBlockBytes) : blockBytes_(blockBytes) {}

  void clear();

  // Registers the find just appended to the end of both allPaths and pathItems.
  void add(std::string_view path);

  // Index into `items` of the first record whose Path equals `path`.
  [[nodiscard]] std::optional<std::size_t> recordOf(std::string_view path,
                                                    const std::vector<PathItem>& items) const;

  // Index into pathItems of the record of allPaths[position].
  [[nodiscard]] std::size_t recordAt(std::size_t position) const { return recordAt_[position]; }

  // Sorts allPaths in ascending byte order (code-point order for UTF-8), keeping recordAt in step.
  void sortPaths(std::deque<std::string>& allPaths);

  // Replaces `rows` by views of the entries of allPaths, in their order, whose lower-case form contains
  // `needle`, which must already be lower case. An empty needle matches every path. Remembers which
  // entry each row views, for recordOfRow.
  void collectMatches(std::string_view needle, const std::deque<std::string>& allPaths,
                      std::vector<std::string_view>& rows) const;

  // recordOf for the path shown in row `row` of the rows the last collectMatches produced: while the
  // row still views the entry it was collected from, the record is known by position, without hashing
  // the path or touching the table, so that drawing a screenful of rows reads only what they show and
  // costs the same with a thousand finds as with a million. Paths are unique, so the record at that
  // position is the first one with the path.
  [[nodiscard]] std::optional<std::size_t> recordOfRow(std::size_t row, std::string_view path,
                                                       const std::deque<std::string>& allPaths,
                                                       const std::vector<PathItem>& items) const;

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

  // Open addressing over (32-bit hash, record + 1) pairs: no allocation per find.
  class RecordTable {
   public:
    void clear();
    void insert(std::uint32_t hash, std::uint32_t record);
    template <class IsPath>
    [[nodiscard]] std::optional<std::uint32_t> first(std::uint32_t hash, const IsPath& isPath) const;

   private:
    void grow();
    std::vector<std::uint64_t> slots_;  // 0 marks an empty slot
    std::size_t size_ = 0;
  };

  Block& blockWithRoomFor(std::size_t bytes);
  void addLowered(std::string_view lowered);
  void markMatches(const Block& block, std::string_view needle) const;

  std::size_t blockBytes_;
  RecordTable records_;
  std::vector<Block> blocks_;
  std::size_t recordCount_ = 0;
  std::vector<std::uint32_t> recordAt_;
  mutable std::vector<std::uint8_t> hits_;  // per record, reused from query to query
  mutable std::vector<std::uint32_t> rowPositions_;  // per row of the last collectMatches, its position
};

}  // namespace tessvane::results
