// The finds of the last scan: one object that owns them and guards them with its own lock. Each path is
// stored once, in large blocks that never move; the records (walk order), the list's order, the rows a
// filter gives and the check marks all refer to a find by its index (Id). The filter matches without a
// second copy of the paths: ASCII is folded while searching, and only a path with a non-ASCII character
// whose lower case differs gets a lower-case copy of its own.
//
// Threads: the scan worker appends, a deletion run reads the paths of the rows it was given; everything
// else is the UI thread's. The rows of a filter keep the finds they were taken from alive, so that a list
// still showing the previous scan's finds while a new scan fills the store stays valid until the next
// filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "results/path_item.h"

namespace tessvane::results {

class FindStore;

// One find as the store holds it. `path` and `lockError` stay valid while the finds they come from do.
struct FindView {
  std::string_view path;
  std::int64_t length = 0;
  bool isDirectory = false;
  std::int64_t size = 0;
  bool locked = false;
  std::string_view lockError;
  bool recorded = true;  // false: a row of an earlier scan's finds whose path the store does not hold
  // Which entry the scan listed under the path: a deletion acts on that entry alone.
  platform::EntryIdentity identity{};
};

// The rows of the list: finds of one generation of the store, in the list's order.
class Rows {
 public:
  [[nodiscard]] std::size_t size() const { return ids_.size(); }
  [[nodiscard]] bool empty() const { return ids_.empty(); }
  void clear() {
    ids_.clear();
    finds_.reset();
  }
  // The find shown in row `row` (< size()).
  [[nodiscard]] std::uint32_t id(std::size_t row) const { return ids_[row]; }

 private:
  friend class FindStore;
  std::shared_ptr<const void> finds_;  // the generation the ids belong to
  std::vector<std::uint32_t> ids_;
};

class FindStore {
 public:
  using Id = std::uint32_t;

  static constexpr std::size_t kDefaultBlockBytes = std::size_t{8} << 20;

  // Paths are packed into blocks of `blockBytes` (a longer path gets a block of its own); only tests
  // want them small.
  explicit FindStore(std::size_t blockBytes = kDefaultBlockBytes);
  ~FindStore();
  FindStore(const FindStore&) = delete;
  FindStore& operator=(const FindStore&) = delete;

  // --- any thread --------------------------------------------------------------------------------
  // Appends a find in walk order; returns the number of finds listed afterwards.
  std::size_t append(const PathItem& item);
  std::size_t append(const FindView& find);  // the same, without a PathItem's copies
  [[nodiscard]] std::size_t size() const;  // finds listed
  [[nodiscard]] bool empty() const { return size() == 0; }

  // --- UI thread -----------------------------------------------------------------------------------
  // A new scan begins: the store starts empty; rows taken before keep showing the previous finds.
  void clear();
  // The list's order becomes ascending byte order (code-point order for UTF-8) of the listed paths.
  void sortForDisplay();
  // Takes the finds of the rows `gone` marks (one flag per row of `rows`) off the list and out of the
  // records, and with a folder every listed find below it; the others keep their order. Rows of an
  // earlier scan's finds take off the current finds of the same paths. Rows taken before must be taken
  // anew.
  void unlist(const Rows& rows, const std::vector<bool>& gone);
  // Replaces `rows` by the listed finds, in the list's order, whose lower-case path contains `needle`
  // (already lower case); an empty needle takes every find.
  void match(std::string_view needle, Rows& rows) const;

  // What row `row` shows: its path, and the facts of the store's record of that path. A row of an
  // earlier scan's finds shows its path; the facts are those of the current finds' record with the
  // same path, if there is one (recorded is false otherwise).
  [[nodiscard]] FindView row(const Rows& rows, std::size_t row) const;
  // For rows taken from an earlier scan's finds: the current finds' ids of the same paths, where the
  // current finds hold them.
  [[nodiscard]] std::vector<Id> currentIds(const Rows& rows, const std::vector<Id>& ids) const;
  // Whether `rows` were taken from the store's current finds (not from those of an earlier scan).
  [[nodiscard]] bool isCurrent(const Rows& rows) const;
  // The finds `ids` of the generation `rows` show, in the order given, as rows of their own; finds no
  // longer listed are left out. Only ids are copied: a batch deletion of a million finds takes them
  // at the press of a button.
  [[nodiscard]] Rows pick(const Rows& rows, const std::vector<Id>& ids) const;
  // The path row `row` (< rows.size()) shows, read from the generation the rows keep alive: the view
  // lasts as long as `rows` does. Any thread may ask, as a deletion run does for each find it reaches.
  [[nodiscard]] std::string_view path(const Rows& rows, std::size_t row) const;
  // Everything the store holds of the find in row `row`, from the generation the rows keep alive (not
  // looked up among the current finds, as row() does): the views last as long as `rows` does.
  [[nodiscard]] FindView find(const Rows& rows, std::size_t row) const;
  // The paths of the finds `ids` of the generation `rows` show, in the order given; finds no longer
  // listed are left out (copies, for tests and tools).
  [[nodiscard]] std::vector<std::string> paths(const Rows& rows, const std::vector<Id>& ids) const;
  // The listed paths in the list's order, and the records in walk order (copies, for tests and tools).
  [[nodiscard]] std::vector<std::string> listedPaths() const;
  [[nodiscard]] std::vector<PathItem> records() const;
  // Every listed find in walk order, under the store's lock: `visit` must not call back into the store.
  void forEachInWalkOrder(const std::function<void(const FindView&)>& visit) const;

 private:
  struct Finds;
  [[nodiscard]] static FindView view(const Finds& finds, Id id);

  std::size_t blockBytes_;
  mutable std::mutex mutex_;
  std::shared_ptr<Finds> finds_;
};

}  // namespace tessvane::results
