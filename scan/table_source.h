// The scan's second source of entries: the file table of the NTFS volume that holds the root, read
// in one pass and handed to the scan's visitor exactly as FileSystem::walk hands entries over (the
// root as given, then pre-order, names in byte order, links listed and never entered), so that what
// comes after the visitor never knows which source it had.
//
// The table is used only when all of it that the scan relies on is consistent: the root is a folder in
// use whose names up to the volume's root are the ones its path spells now, no name anywhere points to a
// folder that is missing or reused, no record lies damaged where nothing says which folder it is in,
// no folder below the root is reached twice. Otherwise the caller walks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntfs/file_table.h"
#include "platform/file_system.h"
#include "platform/raw_volume.h"
#include "platform/result.h"
#include "scan/source_choice.h"

namespace tessvane::scan {

// Where a scan may read the volume that holds its root (platform::openVolumeOf for the machine; tests
// hand in image files).
class TableVolumes {
 public:
  virtual ~TableVolumes() = default;
  [[nodiscard]] virtual Result<platform::FolderOnVolume> open(std::string_view root) = 0;
  // What reading their tables costs against walking (see source_choice.h).
  [[nodiscard]] virtual TableWorth worth() const { return {}; }
};
[[nodiscard]] std::unique_ptr<TableVolumes> makeSystemTableVolumes();

// The lock probes a scan made of its finds before handing them over, by the order of the entry (the root
// 0, then as the walk hands them over): the walk hands each find its own outcome instead of probing again.
class ConfirmedProbes {
 public:
  void reset(std::uint64_t entries) {
    probed_.assign(entries, false);
    failures_.clear();
  }
  void add(std::uint64_t entry, Status outcome) {
    if (entry >= probed_.size()) return;
    probed_[entry] = true;
    if (!outcome.ok()) failures_.emplace_back(entry, outcome.takeError());
  }
  [[nodiscard]] bool has(std::uint64_t entry) const { return entry < probed_.size() && probed_[entry]; }
  // The outcome of an entry that has one (entries are added in order).
  [[nodiscard]] Status of(std::uint64_t entry) const;

 private:
  std::vector<bool> probed_;
  std::vector<std::pair<std::uint64_t, Error>> failures_;
};

// A table read and checked for one root, ready to be walked.
class TableScan {
 public:
  // Reads the table of the volume that holds `root` (absolute, as the walk takes it) and checks it for
  // that root. `progress` hears of the reading now and then. `worthReading`, when given, is asked
  // before a record is read, with the table's record count and whether the root is the volume's root
  // folder: false declines the table. An error means: walk instead (its text says why, for the
  // benchmarks and tests; the user is not told), or stopped (code kCancelled).
  [[nodiscard]] static Result<TableScan> prepare(
      TableVolumes& volumes, std::string_view root, const std::atomic<bool>* stop,
      const std::function<void(std::uint64_t, std::uint64_t)>& progress,
      const std::function<bool(std::uint64_t records, bool wholeVolume)>& worthReading = {});

  // Confirms in the folders themselves every entry that the caller will list (`lists` says which, by its
  // path and UTF-16 length), before any visitor sees one: the folders on its way and the entry are
  // opened or looked at by handle, as its lock probe reaches it, and must be the ones the table names;
  // the probe's outcome is kept for walk. A listed entry the folders do not hold as the table names it
  // (a name in the table that the folder's index lacks, as a crafted volume has it, another image
  // than the one mounted, a change since the table was read) is an error: walk instead. One that merely
  // could not be opened (access refused, locked) is not: its probe failed. `progress` hears the count.
  Status confirmListed(platform::FileSystem& fileSystem,
                       const std::function<bool(std::string_view path, std::size_t utf16Length)>& lists,
                       const std::atomic<bool>* stop, const std::function<void(std::uint64_t)>& progress);

  // Hands the entries to `visitor` as FileSystem::walk does. Lock probes and the attributes of links on
  // a host mount go to `fileSystem`, as the walk's entries would: each probe through the folders the
  // table named on its way (FileSystem::probesWithin), not by its whole path.
  Status walk(platform::FileSystem& fileSystem, const platform::WalkVisitor& visitor,
              const std::atomic<bool>* stop) const;

  [[nodiscard]] const ntfs::FileTable& table() const { return table_; }
  [[nodiscard]] std::uint64_t entries() const { return entries_; }

 private:
  TableScan(ntfs::FileTable table, std::string root, std::uint32_t rootRecord, const platform::FolderOnVolume& folder)
      : table_(std::move(table)),
        root_(std::move(root)),
        rootRecord_(rootRecord),
        hostMount_(folder.hostMount),
        hostLinksUnknown_(folder.hostLinksUnknown),
        device_(folder.device),
        idsHaveSequence_(folder.fileIdHasSequence) {}
  Status check();
  [[nodiscard]] platform::EntryIdentity identityOf(ntfs::FileReference reference) const {
    return {device_, idsHaveSequence_ ? reference.raw() : reference.record};
  }
  // Every entry below the root in walk order: visit(path, UTF-16 length, folders on its way, name,
  // record, reference); leave(depth) when the walk goes back up to `depth` folders below the root.
  template <typename Visit, typename Leave>
  Status forEachBelowRoot(const Visit& visit, const Leave& leave) const;

  ntfs::FileTable table_;
  std::string root_;
  std::uint32_t rootRecord_;
  bool hostMount_;
  bool hostLinksUnknown_;
  // An entry's identity as the file system service gives it, so that a deletion's handle checks meet
  // the entry that was listed: the volume, and the file reference (record and sequence number) or, where
  // the system gives the record number alone (ntfs-3g's inode numbers), that.
  std::uint64_t device_;
  bool idsHaveSequence_;
  std::uint64_t entries_ = 0;
  ConfirmedProbes confirmed_;
};

}  // namespace tessvane::scan
