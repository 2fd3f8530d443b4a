#include "results/find_index.h"

#include "results/large_text.h"
#include "results/unicode_text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessvane::results {
namespace {

std::uint32_t hashOf(std::string_view path) {
  const std::size_t full = std::hash<std::string_view>{}(path);
  return static_cast<std::uint32_t>(full ^ (full >> 32));
}

// First occurrence of `needle` (two bytes or more) in `text` at or after `from`. With SSE2, sixteen
// candidate positions at a time are screened on the needle's first and last byte, and only those that
// pass both are compared in full; a filter query over hundreds of megabytes stays a fraction of a second.
std::size_t findLong(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  if (text.size() < n || from > text.size() - n) return std::string_view::npos;
  const std::size_t end = text.size() - n + 1;  // candidates are the positions below end
  const char* data = text.data();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; i + 16 <= end; i += 16) {
    const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, atFirst), _mm_cmpeq_epi8(last, atLast))));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + i + bit + 1, needle.data() + 1, n - 2) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < end; ++i) {
    if (data[i] == needle.front() && std::memcmp(data + i + 1, needle.data() + 1, n - 1) == 0) return i;
  }
  return std::string_view::npos;
}

std::size_t findSubstring(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() == 1) {
    if (from >= text.size()) return std::string_view::npos;
    const void* found = std::memchr(text.data() + from, needle.front(), text.size() - from);
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }
  return findLong(text, needle, from);
}

}  // namespace

// --- RecordTable ---------------------------------------------------------------------------------

void FindIndex::RecordTable::clear() {
  slots_.clear();
  size_ = 0;
}

void FindIndex::RecordTable::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t at = static_cast<std::size_t>(slot >> 32) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void FindIndex::RecordTable::insert(std::uint32_t hash, std::uint32_t record) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = (std::uint64_t{hash} << 32) | (std::uint64_t{record} + 1);
  ++size_;
}

template <class IsPath>
std::optional<std::uint32_t> FindIndex::RecordTable::first(std::uint32_t hash, const IsPath& isPath) const {
  if (slots_.empty()) return std::nullopt;
  std::optional<std::uint32_t> found;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
    const auto record = static_cast<std::uint32_t>((slot & 0xFFFF'FFFFu) - 1);
    if ((!found || record < *found) && isPath(record)) found = record;
  }
  return found;
}

// --- FindIndex -----------------------------------------------------------------------------------

void FindIndex::clear() {
  records_.clear();
  blocks_.clear();
  recordCount_ = 0;
  recordAt_.clear();
  hits_.clear();
  rowPositions_.clear();
}

void FindIndex::add(std::string_view path) {
  const auto record = static_cast<std::uint32_t>(recordCount_);
  records_.insert(hashOf(path), record);
  // Lower-casing changes a character's length by one byte at most, so twice the path always fits.
  Block& block = blockWithRoomFor(2 * path.size() + 1);
  appendLowerCase(path, block.text);
  block.ends.push_back(static_cast<std::uint32_t>(block.text.size()));
  block.text.push_back('\0');
  ++recordCount_;
  recordAt_.push_back(record);
}

FindIndex::Block& FindIndex::blockWithRoomFor(std::size_t bytes) {
  if (blocks_.empty() || (!blocks_.back().ends.empty() && blocks_.back().text.size() + bytes > blockBytes_)) {
    Block& block = blocks_.emplace_back();
    block.firstRecord = recordCount_;
    // Growing a block by doubling would copy it again and again; pages untouched cost nothing.
    block.text = reserveLargeText(std::max(blockBytes_, bytes));
  }
  return blocks_.back();
}

void FindIndex::addLowered(std::string_view lowered) {
  Block& block = blockWithRoomFor(lowered.size() + 1);
  block.text.append(lowered);
  block.ends.push_back(static_cast<std::uint32_t>(block.text.size()));
  block.text.push_back('\0');
  ++recordCount_;
}

std::optional<std::size_t> FindIndex::recordOf(std::string_view path, const std::vector<PathItem>& items) const {
  const auto found = records_.first(hashOf(path), [&](std::uint32_t record) {
    return record < items.size() && items[record].Path == path;
  });
  if (!found) return std::nullopt;
  return std::size_t{*found};
}

void FindIndex::sortPaths(std::deque<std::string>& allPaths) {
  // Walk order is byte order but for where a name sorts below the separator ("a-b" before "a\b"), so
  // the list is a few long ascending runs: merging them costs far fewer comparisons of long, mostly
  // equal paths than sorting from scratch. std::string compares bytes as unsigned, i.e. code points.
  const std::size_t count = allPaths.size();
  std::vector<std::size_t> runStarts;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || allPaths[i] < allPaths[i - 1]) runStarts.push_back(i);
  }
  if (runStarts.size() <= 1) return;
  rowPositions_.clear();

  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  const auto less = [&allPaths](std::uint32_t a, std::uint32_t b) { return allPaths[a] < allPaths[b]; };
  runStarts.push_back(count);
  while (runStarts.size() > 2) {
    std::vector<std::size_t> merged;
    for (std::size_t r = 0; r + 2 < runStarts.size(); r += 2) {
      std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(runStarts[r]),
                         order.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 2]), less);
      merged.push_back(runStarts[r]);
    }
    if (runStarts.size() % 2 == 0) merged.push_back(runStarts[runStarts.size() - 2]);
    merged.push_back(count);
    runStarts = std::move(merged);
  }

  std::deque<std::string> sorted;
  std::vector<std::uint32_t> recordAt;
  recordAt.reserve(count);
  for (const std::uint32_t position : order) {
    sorted.push_back(std::move(allPaths[position]));
    recordAt.push_back(recordAt_[position]);
  }
  allPaths = std::move(sorted);
  recordAt_ = std::move(recordAt);
}

void FindIndex::markMatches(const Block& block, std::string_view needle) const {
  const std::string_view text = block.text;
  std::size_t from = 0;
  std::size_t entry = 0;
  for (;;) {
    const std::size_t found = findSubstring(text, needle, from);
    if (found == std::string_view::npos) return;
    while (block.ends[entry] < found) ++entry;
    // The needle holds no '\0', so a match never runs past its form's terminator.
    hits_[block.firstRecord + entry] = 1;
    from = std::size_t{block.ends[entry]} + 1;
    ++entry;
  }
}

void FindIndex::collectMatches(std::string_view needle, const std::deque<std::string>& allPaths,
                               std::vector<std::string_view>& rows) const {
  rows.clear();
  rowPositions_.clear();
  if (needle.empty()) {
    rows.reserve(allPaths.size());
    rowPositions_.reserve(allPaths.size());
    std::uint32_t position = 0;
    for (const std::string& path : allPaths) {
      rows.emplace_back(path);
      rowPositions_.push_back(position++);
    }
    return;
  }
  // No path holds a NUL character, so no path can contain a needle that does.
  if (needle.find('\0') != std::string_view::npos) return;

  hits_.assign(recordCount_, 0);
  for (const Block& block : blocks_) markMatches(block, needle);
  std::uint32_t position = 0;
  for (const std::string& path : allPaths) {
    if (hits_[recordAt_[position]] != 0) {
      rows.emplace_back(path);
      rowPositions_.push_back(position);
    }
    ++position;
  }
}

std::optional<std::size_t> FindIndex::recordOfRow(std::size_t row, std::string_view path,
                                                  const std::deque<std::string>& allPaths,
                                                  const std::vector<PathItem>& items) const {
  if (row < rowPositions_.size()) {
    const std::size_t position = rowPositions_[row];
    // The same characters at the same address: the row views this very entry, as it was collected.
    if (position < allPaths.size() && position < recordAt_.size() && allPaths[position].data() == path.data() &&
        allPaths[position].size() == path.size() && recordAt_[position] < items.size()) {
      return recordAt_[position];
    }
  }
  return recordOf(path, items);
}

void FindIndex::keep(const std::vector<bool>& keepPath, const std::vector<bool>& keepRecord,
                     const std::vector<PathItem>& keptItems) {
  rowPositions_.clear();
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

  records_.clear();
  for (std::size_t record = 0; record < keptItems.size(); ++record) {
    records_.insert(hashOf(keptItems[record].Path), static_cast<std::uint32_t>(record));
  }

  std::vector<std::uint32_t> recordAt;
  for (std::size_t position = 0; position < recordAt_.size(); ++position) {
    if (keepPath[position]) recordAt.push_back(newRecord[recordAt_[position]]);
  }
  recordAt_ = std::move(recordAt);
}

}  // namespace tessvane::results
