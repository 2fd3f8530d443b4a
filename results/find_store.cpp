#include "results/find_store.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "results/unicode_text.h"

namespace tessvane::results {
namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Finds a lower-case needle in text whose ASCII letters may be of either case (Horspool's search, with
// the shift of a letter taken for both of its cases).
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view needle) : needle_(needle) {
    shift_.fill(needle.size());
    for (std::size_t j = 0; j + 1 < needle.size(); ++j) {
      const auto c = static_cast<unsigned char>(needle[j]);
      shift_[c] = needle.size() - 1 - j;
      if (c >= 'a' && c <= 'z') shift_[c - 'a' + 'A'] = needle.size() - 1 - j;
    }
  }

  [[nodiscard]] std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t m = needle_.size();
    for (std::size_t i = from; i + m <= text.size();) {
      std::size_t j = m - 1;
      while (foldAscii(text[i + j]) == needle_[j]) {
        if (j == 0) return i;
        --j;
      }
      i += shift_[static_cast<unsigned char>(text[i + m - 1])];
    }
    return std::string_view::npos;
  }

 private:
  std::string_view needle_;
  std::array<std::size_t, 256> shift_{};
};

// Whether `path` lies below the folder `folder` (both as one walk spelled them).
bool isBelow(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path[folder.size()] == '\\' && path.starts_with(folder);
}

// Byte order with the separator below every other character: a folder, then everything below it, then
// its siblings ("a", "a\\b", "a-b"), where plain byte order puts "a-b" between the two. Paths of one scan
// share long beginnings, so the first difference is looked for a word at a time.
bool componentLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= common; at += sizeof(std::uint64_t)) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + at, sizeof x);
    std::memcpy(&y, b.data() + at, sizeof y);
    if (x != y) break;
  }
  while (at < common && a[at] == b[at]) ++at;
  if (at == common) return a.size() < b.size();
  const auto rank = [](char c) { return c == '\\' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1; };
  return rank(a[at]) < rank(b[at]);
}

}  // namespace

struct FindStore::Finds {
  struct Record {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t lockError = 0;  // 1 + index into lockErrors; 0 for none
    std::int64_t length = 0;
    std::int64_t bytes = 0;
    std::uint64_t fileId = 0;
    std::uint32_t device = 0;  // index into devices; most scans meet one
    bool isDirectory = false;
    bool locked = false;
    bool listed = true;
  };
  // Paths, each followed by a '\0' so that no match runs from one into the next.
  struct Block {
    std::unique_ptr<char[]> text;
    std::size_t capacity = 0;
    std::size_t used = 0;
    Id first = 0;                     // the record of the block's first path
    std::vector<std::uint32_t> ends;  // where each path's '\0' is
  };

  std::vector<Block> blocks;
  std::vector<Record> records;                    // walk order
  std::vector<Id> order;                          // the listed finds in the list's order
  std::vector<std::string> lockErrors;
  std::vector<std::uint64_t> devices;
  std::vector<std::pair<Id, std::string>> lowered;  // where folding ASCII is not lower-casing
  mutable std::vector<std::uint8_t> hits;         // per record, reused from query to query
  // Listed finds by path, built only when rows of earlier finds ask, and only as far as they asked.
  mutable std::unordered_map<std::string_view, Id> byPath;
  mutable std::size_t indexed = 0;

  // The listed find with `path`, the first in walk order.
  [[nodiscard]] std::optional<Id> lookUp(std::string_view path) const {
    for (; indexed < records.size(); ++indexed) {
      if (records[indexed].listed) byPath.try_emplace(this->path(records[indexed]), static_cast<Id>(indexed));
    }
    const auto found = byPath.find(path);
    if (found == byPath.end() || !records[found->second].listed) return std::nullopt;
    return found->second;
  }

  [[nodiscard]] std::string_view path(const Record& record) const {
    return {blocks[record.block].text.get() + record.offset, record.size};
  }
};

// The memory of a block is committed by the system only as it fills.
FindStore::FindStore(std::size_t blockBytes) : blockBytes_(blockBytes), finds_(std::make_shared<Finds>()) {}
FindStore::~FindStore() = default;

std::size_t FindStore::append(const PathItem& item) {
  return append(FindView{item.Path, item.Length, item.IsDir, item.Size, item.Locked, item.LockError});
}

std::size_t FindStore::append(const FindView& find) {
  // Worked out before the lock is taken, in a buffer the appending thread reuses: most paths need
  // nothing, the others their lower case where it differs from folding ASCII alone. What is kept is
  // the one copy the filter needs; nothing else of a find is allocated on its own.
  thread_local std::string lowerBuffer;
  std::string_view lowered;
  if (!isAscii(find.path)) {
    lowerBuffer.clear();
    appendLowerCase(find.path, lowerBuffer);
    const bool onlyAscii = lowerBuffer.size() == find.path.size() &&
                           std::equal(find.path.begin(), find.path.end(), lowerBuffer.begin(),
                                      [](char a, char b) { return foldAscii(a) == b; });
    if (!onlyAscii) lowered = lowerBuffer;
  }
  if (find.path.size() >= std::numeric_limits<std::uint32_t>::max()) return size();

  std::lock_guard lock(mutex_);
  Finds& finds = *finds_;
  const std::size_t needed = find.path.size() + 1;
  if (finds.blocks.empty() || finds.blocks.back().capacity - finds.blocks.back().used < needed) {
    Finds::Block block;
    block.capacity = std::max(blockBytes_, needed);
    block.text = std::make_unique_for_overwrite<char[]>(block.capacity);
    block.first = static_cast<Id>(finds.records.size());
    finds.blocks.push_back(std::move(block));
  }
  Finds::Block& block = finds.blocks.back();
  std::copy(find.path.begin(), find.path.end(), block.text.get() + block.used);
  block.text[block.used + find.path.size()] = '\0';

  Finds::Record record;
  record.block = static_cast<std::uint32_t>(finds.blocks.size() - 1);
  record.offset = static_cast<std::uint32_t>(block.used);
  record.size = static_cast<std::uint32_t>(find.path.size());
  record.length = find.length;
  record.bytes = find.size;
  record.isDirectory = find.isDirectory;
  record.locked = find.locked;
  record.fileId = find.identity.index;
  if (find.identity.known()) {
    const auto device = std::find(finds.devices.begin(), finds.devices.end(), find.identity.device);
    record.device = static_cast<std::uint32_t>(device - finds.devices.begin());
    if (device == finds.devices.end()) finds.devices.push_back(find.identity.device);
  }
  if (!find.lockError.empty()) {
    finds.lockErrors.emplace_back(find.lockError);
    record.lockError = static_cast<std::uint32_t>(finds.lockErrors.size());
  }
  block.used += needed;
  block.ends.push_back(static_cast<std::uint32_t>(block.used - 1));

  const auto id = static_cast<Id>(finds.records.size());
  finds.records.push_back(record);
  finds.order.push_back(id);
  if (!lowered.empty()) finds.lowered.emplace_back(id, std::string(lowered));
  return finds.order.size();
}

std::size_t FindStore::size() const {
  std::lock_guard lock(mutex_);
  return finds_->order.size();
}

void FindStore::clear() {
  auto fresh = std::make_shared<Finds>();
  std::lock_guard lock(mutex_);
  finds_.swap(fresh);
  // `fresh` now holds the previous finds; they go here unless rows still show them.
}

void FindStore::sortForDisplay() {
  std::lock_guard lock(mutex_);
  Finds& finds = *finds_;
  std::vector<Id>& order = finds.order;
  // string_view compares bytes as unsigned char, which for UTF-8 (and WTF-8) is code-point order.
  const auto less = [&finds](Id a, Id b) { return finds.path(finds.records[a]) < finds.path(finds.records[b]); };
  // Walk order is byte order but for where a name sorts below the separator ("a-b" before "a\b"), so
  // the list is a few long ascending runs: merging them costs far fewer comparisons of long, mostly
  // equal paths than sorting from scratch.
  std::vector<std::size_t> runStarts;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || less(order[i], order[i - 1])) runStarts.push_back(i);
  }
  if (runStarts.size() <= 1) return;
  runStarts.push_back(order.size());
  while (runStarts.size() > 2) {
    std::vector<std::size_t> merged;
    for (std::size_t r = 0; r + 2 < runStarts.size(); r += 2) {
      std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(runStarts[r]),
                         order.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 1]),
                         order.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 2]), less);
      merged.push_back(runStarts[r]);
    }
    if (runStarts.size() % 2 == 0) merged.push_back(runStarts[runStarts.size() - 2]);
    merged.push_back(order.size());
    runStarts = std::move(merged);
  }
}

void FindStore::unlist(const Rows& rows, const std::vector<bool>& gone) {
  std::lock_guard lock(mutex_);
  Finds& finds = *finds_;
  const auto shown = std::static_pointer_cast<const Finds>(rows.finds_);
  if (!shown) return;
  bool any = false;
  std::vector<std::string_view> folders;  // taken off by this call
  for (std::size_t row = 0; row < rows.ids_.size() && row < gone.size(); ++row) {
    if (!gone[row]) continue;
    std::optional<Id> id = rows.ids_[row];
    if (shown != finds_) id = finds.lookUp(shown->path(shown->records[*id]));
    if (!id || *id >= finds.records.size()) continue;
    Finds::Record& record = finds.records[*id];
    if (record.listed && record.isDirectory) folders.push_back(finds.path(record));
    record.listed = false;
    any = true;
  }
  if (!any) return;
  // A folder's removal takes everything below it: listed finds there are gone as well, although the run
  // never reached them (it was stopped first, or they were not checked).
  if (!folders.empty()) {
    std::sort(folders.begin(), folders.end(), componentLess);
    std::vector<std::string_view> outermost;
    for (const std::string_view folder : folders) {
      if (outermost.empty() || !isBelow(folder, outermost.back())) outermost.push_back(folder);
    }
    // In component order whatever lies below a folder follows it at once, so the only outermost folder
    // a path can lie below is the last one not after it.
    for (const Id id : finds.order) {
      Finds::Record& record = finds.records[id];
      const std::string_view path = finds.path(record);
      const auto after = std::upper_bound(outermost.begin(), outermost.end(), path, componentLess);
      if (after != outermost.begin() && isBelow(path, *(after - 1))) record.listed = false;
    }
  }
  std::erase_if(finds.order, [&finds](Id id) { return !finds.records[id].listed; });
}

void FindStore::match(std::string_view needle, Rows& rows) const {
  std::lock_guard lock(mutex_);
  const Finds& finds = *finds_;
  rows.finds_ = finds_;
  rows.ids_.clear();
  // No path holds a NUL, and one in the needle would match across two paths.
  if (needle.find('\0') != std::string_view::npos) return;
  if (needle.empty()) {
    rows.ids_.assign(finds.order.begin(), finds.order.end());
    return;
  }
  std::vector<std::uint8_t>& hits = finds.hits;
  hits.assign(finds.records.size(), 0);
  const FoldedSearch search(needle);
  for (const Finds::Block& block : finds.blocks) {
    const std::string_view text(block.text.get(), block.used);
    for (std::size_t at = search.find(text, 0); at != std::string_view::npos;) {
      // The path the match lies in, and on to the next path: one hit is enough.
      const auto end = std::upper_bound(block.ends.begin(), block.ends.end(), static_cast<std::uint32_t>(at));
      assert(end != block.ends.end());
      hits[block.first + static_cast<Id>(end - block.ends.begin())] = 1;
      at = search.find(text, *end + 1);
    }
  }
  for (const auto& [id, lowered] : finds.lowered) {
    if (hits[id] == 0 && lowered.find(needle) != std::string::npos) hits[id] = 1;
  }
  for (const Id id : finds.order) {
    if (hits[id] != 0) rows.ids_.push_back(id);
  }
}

FindView FindStore::view(const Finds& finds, Id id) {
  const Finds::Record& record = finds.records[id];
  FindView view;
  view.path = finds.path(record);
  view.length = record.length;
  view.isDirectory = record.isDirectory;
  view.size = record.bytes;
  view.locked = record.locked;
  if (record.lockError != 0) view.lockError = finds.lockErrors[record.lockError - 1];
  if (record.fileId != 0) view.identity = platform::EntryIdentity{finds.devices[record.device], record.fileId};
  return view;
}

FindView FindStore::row(const Rows& rows, std::size_t row) const {
  std::lock_guard lock(mutex_);
  const auto finds = std::static_pointer_cast<const Finds>(rows.finds_);
  FindView shown = view(*finds, rows.ids_[row]);
  if (finds == finds_) return shown;
  if (const auto current = finds_->lookUp(shown.path)) {
    FindView now = view(*finds_, *current);
    now.path = shown.path;  // the row's own text: it lives as long as the row
    return now;
  }
  FindView bare;
  bare.path = shown.path;
  bare.recorded = false;
  return bare;
}

std::vector<FindStore::Id> FindStore::currentIds(const Rows& rows, const std::vector<Id>& ids) const {
  std::lock_guard lock(mutex_);
  std::vector<Id> current;
  if (!rows.finds_) return current;
  const auto finds = std::static_pointer_cast<const Finds>(rows.finds_);
  for (const Id id : ids) {
    if (id >= finds->records.size()) continue;
    if (const auto now = finds_->lookUp(finds->path(finds->records[id]))) current.push_back(*now);
  }
  return current;
}

bool FindStore::isCurrent(const Rows& rows) const {
  std::lock_guard lock(mutex_);
  return rows.finds_ == finds_;
}

Rows FindStore::pick(const Rows& rows, const std::vector<Id>& ids) const {
  std::lock_guard lock(mutex_);
  Rows picked;
  if (!rows.finds_) return picked;
  const auto finds = std::static_pointer_cast<const Finds>(rows.finds_);
  picked.finds_ = rows.finds_;
  picked.ids_.reserve(ids.size());
  for (const Id id : ids) {
    if (id < finds->records.size() && finds->records[id].listed) picked.ids_.push_back(id);
  }
  return picked;
}

std::string_view FindStore::path(const Rows& rows, std::size_t row) const {
  // The lock covers the record, which the scan worker's appends may move; the text it points into
  // never moves.
  std::lock_guard lock(mutex_);
  const auto* finds = static_cast<const Finds*>(rows.finds_.get());
  return finds->path(finds->records[rows.ids_[row]]);
}

FindView FindStore::find(const Rows& rows, std::size_t row) const {
  std::lock_guard lock(mutex_);
  return view(*static_cast<const Finds*>(rows.finds_.get()), rows.ids_[row]);
}

std::vector<std::string> FindStore::paths(const Rows& rows, const std::vector<Id>& ids) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  if (!rows.finds_) return paths;
  const auto finds = std::static_pointer_cast<const Finds>(rows.finds_);
  paths.reserve(ids.size());
  for (const Id id : ids) {
    if (id < finds->records.size() && finds->records[id].listed) paths.emplace_back(finds->path(finds->records[id]));
  }
  return paths;
}

std::vector<std::string> FindStore::listedPaths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  paths.reserve(finds_->order.size());
  for (const Id id : finds_->order) paths.emplace_back(finds_->path(finds_->records[id]));
  return paths;
}

std::vector<PathItem> FindStore::records() const {
  std::vector<PathItem> items;
  forEachInWalkOrder([&items](const FindView& find) {
    items.push_back(PathItem{std::string(find.path), find.length, find.isDirectory, find.size, find.locked,
                             std::string(find.lockError)});
  });
  return items;
}

void FindStore::forEachInWalkOrder(const std::function<void(const FindView&)>& visit) const {
  std::lock_guard lock(mutex_);
  const Finds& finds = *finds_;
  for (Id id = 0; id < finds.records.size(); ++id) {
    if (finds.records[id].listed) visit(view(finds, id));
  }
}

}  // namespace tessvane::results
