#include "results/find_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

namespace tessvane::results {
namespace {

std::size_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

// Short needles: memchr finds the first byte, a compare confirms. Longer ones skip ahead with
// Horspool's shift table, which pays off once the needle is a few bytes long.
class Searcher {
 public:
  explicit Searcher(std::string_view needle)
      : needle_(needle), horspool_(needle.begin(), needle.end()) {}

  [[nodiscard]] std::size_t find(std::string_view text, std::size_t from) const {
    if (from >= text.size()) return std::string_view::npos;
    if (needle_.size() < 4) return text.find(needle_, from);
    const auto [first, last] = horspool_(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
    if (first == text.end()) return std::string_view::npos;
    return static_cast<std::size_t>(first - text.begin());
  }

 private:
  std::string_view needle_;
  std::boyer_moore_horspool_searcher<std::string_view::const_iterator> horspool_;
};

}  // namespace

void FindIndex::clear() {
  recordsByHash_.clear();
  blocks_.clear();
  recordCount_ = 0;
  recordAt_.clear();
}

void FindIndex::add(std::string_view path, std::string_view lowered) {
  const auto record = static_cast<std::uint32_t>(recordCount_);
  recordsByHash_.emplace(hashOf(path), record);
  addLowered(lowered);
  recordAt_.push_back(record);
}

void FindIndex::addLowered(std::string_view lowered) {
  if (blocks_.empty() || (!blocks_.back().ends.empty() &&
                          blocks_.back().text.size() + lowered.size() + 1 > kBlockBytes)) {
    blocks_.push_back(Block{{}, {}, recordCount_});
  }
  Block& block = blocks_.back();
  block.text.append(lowered);
  block.ends.push_back(static_cast<std::uint32_t>(block.text.size()));
  block.text.push_back('\0');
  ++recordCount_;
}

std::optional<std::size_t> FindIndex::recordOf(std::string_view path,
                                               const std::vector<PathItem>& items) const {
  std::optional<std::size_t> first;
  const auto [begin, end] = recordsByHash_.equal_range(hashOf(path));
  for (auto it = begin; it != end; ++it) {
    const std::size_t record = it->second;
    if (record < items.size() && items[record].Path == path && (!first || record < *first)) first = record;
  }
  return first;
}

void FindIndex::sortPaths(std::deque<std::string>& allPaths) {
  if (std::is_sorted(allPaths.begin(), allPaths.end())) return;
  std::vector<std::uint32_t> order(allPaths.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  // std::string compares through char_traits<char>::compare, i.e. memcmp: unsigned bytes, which for
  // UTF-8 is code-point order.
  std::sort(order.begin(), order.end(),
            [&allPaths](std::uint32_t a, std::uint32_t b) { return allPaths[a] < allPaths[b]; });
  std::deque<std::string> sorted;
  std::vector<std::uint32_t> recordAt;
  recordAt.reserve(order.size());
  for (const std::uint32_t position : order) {
    sorted.push_back(std::move(allPaths[position]));
    recordAt.push_back(recordAt_[position]);
  }
  allPaths = std::move(sorted);
  recordAt_ = std::move(recordAt);
}

void FindIndex::markMatches(const Block& block, std::string_view needle,
                            std::vector<std::uint8_t>& hits) const {
  const std::string_view text = block.text;
  const Searcher searcher(needle);
  std::size_t from = 0;
  std::size_t entry = 0;
  for (;;) {
    const std::size_t found = searcher.find(text, from);
    if (found == std::string_view::npos) return;
    while (block.ends[entry] < found) ++entry;
    // The needle holds no '\0', so a match never runs past its form's terminator.
    hits[block.firstRecord + entry] = 1;
    from = std::size_t{block.ends[entry]} + 1;
    ++entry;
  }
}

std::vector<std::size_t> FindIndex::matching(std::string_view needle) const {
  std::vector<std::size_t> positions;
  if (needle.empty()) {
    positions.resize(recordAt_.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return positions;
  }
  // No path holds a NUL character, so no path can contain a needle that does.
  if (needle.find('\0') != std::string_view::npos) return positions;

  std::vector<std::uint8_t> hits(recordCount_, 0);
  for (const Block& block : blocks_) markMatches(block, needle, hits);
  for (std::size_t position = 0; position < recordAt_.size(); ++position) {
    if (hits[recordAt_[position]] != 0) positions.push_back(position);
  }
  return positions;
}

void FindIndex::keep(const std::vector<bool>& keepPath, const std::vector<bool>& keepRecord,
                     const std::vector<PathItem>& keptItems) {
  std::vector<std::uint32_t> newRecord(recordCount_, 0);
  std::vector<Block> oldBlocks = std::move(blocks_);
  blocks_.clear();
  recordCount_ = 0;
  for (const Block& block : oldBlocks) {
    std::size_t start = 0;
    for (std::size_t entry = 0; entry < block.ends.size(); ++entry) {
      const std::size_t record = block.firstRecord + entry;
      const std::size_t end = block.ends[entry];
      if (keepRecord[record]) {
        newRecord[record] = static_cast<std::uint32_t>(recordCount_);
        addLowered(std::string_view(block.text).substr(start, end - start));
      }
      start = end + 1;
    }
  }

  recordsByHash_.clear();
  recordsByHash_.reserve(keptItems.size());
  for (std::size_t record = 0; record < keptItems.size(); ++record) {
    recordsByHash_.emplace(hashOf(keptItems[record].Path), static_cast<std::uint32_t>(record));
  }

  std::vector<std::uint32_t> recordAt;
  for (std::size_t position = 0; position < recordAt_.size(); ++position) {
    if (keepPath[position]) recordAt.push_back(newRecord[recordAt_[position]]);
  }
  recordAt_ = std::move(recordAt);
}

}  // namespace tessvane::results
