#include "scan/table_source.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pathrules/long_path.h"
#include "platform/error_text.h"
#include "platform/text.h"
#include "platform/walk_path.h"

namespace tessvane::scan {
namespace {

class VolumeBytes final : public ntfs::ByteSource {
 public:
  explicit VolumeBytes(platform::RawVolume& volume) : volume_(volume) {}
  Status read(std::uint64_t offset, ntfs::MutableBytes out) override { return volume_.read(offset, out); }

 private:
  platform::RawVolume& volume_;
};

class SystemTableVolumes final : public TableVolumes {
 public:
  Result<platform::FolderOnVolume> open(std::string_view root) override { return platform::openVolumeOf(root); }
};

// As the directory listing tells it: a reparse point whose tag says it stands for another name, or
// whose tag could not be read, is a link, listed and never entered.
bool isLink(const ntfs::FileRecord& r) {
  return r.isReparsePoint() && (r.reparseTag == 0 || (r.reparseTag & ntfs::kNameSurrogateBit) != 0);
}

bool isFolder(const ntfs::FileRecord& r) { return r.isDirectory() && !isLink(r); }

// A file that ntfs-3g may show as something else than a file: a system file can hold an Interix link,
// device, fifo or socket, which it shows as that.
bool mayShowAsAnotherKind(const ntfs::FileRecord& r) {
  return !r.isDirectory() && (r.fileAttributes & ntfs::kFileSystem) != 0;
}

// Valid UTF-8 with no surrogate, slash or backslash: what ntfs-3g shows as it is. It cannot show a name
// with a lone surrogate, and a name with a backslash the host backend spells otherwise (and sorts
// elsewhere).
bool hostShowsAsItIs(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    const text::Decoded d = text::decode(name, at);
    if (!d.valid || text::isSurrogate(d.codePoint) || d.codePoint == U'/' || d.codePoint == U'\\' || d.codePoint == 0) {
      return false;
    }
    at += d.length;
  }
  return true;
}

// A probe that found the folders holding something else than the table names: no folder, another
// entry under the name, a link, something mounted on the way.
bool notAsNamed(std::uint32_t code) {
  return platform::isNotFound(code) || code == platform::win32_error::kDirectory ||
         code == platform::win32_error::kFileInvalid || code == platform::win32_error::kNotAReparsePoint;
}

class TableEntry final : public platform::WalkEntry {
 public:
  TableEntry(platform::FileSystem& fileSystem, platform::FileSystem::ProbesWithin& probes,
             const ConfirmedProbes& confirmed, bool hostMount, std::uint64_t device, bool idsHaveSequence)
      : fileSystem_(fileSystem),
        probes_(probes),
        confirmed_(confirmed),
        hostMount_(hostMount),
        device_(device),
        idsHaveSequence_(idsHaveSequence) {}

  // The entry `name` at `path`, inside the last folder of `way` (the root when empty).
  void set(std::uint64_t order, std::string_view path, std::size_t length,
           std::span<const platform::FileSystem::FolderOnWay> way, std::string_view name,
           const ntfs::FileRecord& record, ntfs::FileReference reference) {
    order_ = order;
    path_ = path;
    length_ = length;
    way_ = way;
    name_ = name;
    record_ = &record;
    identity_ = {device_, idsHaveSequence_ ? reference.raw() : reference.record};
    error_.reset();
    if (record.state == ntfs::RecordState::Damaged) {
      error_ = platform::fileError("open", path, platform::win32_error::kFileCorrupt,
                                   platform::usEnglishMessage(platform::win32_error::kFileCorrupt));
    }
  }

  [[nodiscard]] std::string_view path() const override { return path_; }
  [[nodiscard]] std::size_t pathUtf16Length() const override { return length_; }
  [[nodiscard]] bool isDirectory() const override { return isFolder(*record_); }
  [[nodiscard]] const Error* error() const override { return error_ ? &*error_ : nullptr; }
  [[nodiscard]] Result<platform::Attributes> attributes() const override {
    // ntfs-3g shows a link as a symbolic link of its own making, whose size is its text's, and a system
    // file that holds an Interix link, device, fifo or socket as that: what the walk sees is what the
    // mount says, and it says it of finds only. It is asked in the entry's folder, reached from the root
    // by handle as a probe reaches it, never by the path: a folder on the way that became a link since
    // the entries were checked would lead the path to whatever lies behind it.
    if (hostMount_ && (isLink(*record_) || mayShowAsAnotherKind(*record_))) {
      platform::Attributes a;
      const SpelledPath spelled = [this] { return pathrules::toExtended(path_, makeAbsolute_); };
      if (Status looked = probes_.look(way_, name_, identity_, spelled, &a); !looked.ok()) return looked.error();
      a.identity = identity_;  // the look found this very number under the name
      return a;
    }
    platform::Attributes a;
    a.isLink = isLink(*record_);
    a.isDirectory = isFolder(*record_);
    a.readOnly = (record_->fileAttributes & ntfs::kFileReadOnly) != 0;
    a.size = record_->size;
    a.identity = identity_;
    return a;
  }
  // Through the folders of its way, each opened once for all the finds below it and checked to be the
  // folder the table named, as the walk probes through the folder it has open.
  Status probeRead(const SpelledPath& spelledPath) const override {
    if (confirmed_.has(order_)) return confirmed_.of(order_);
    if (way_.empty() && name_.empty()) return fileSystem_.probeRead(spelledPath());  // the root itself
    return probes_.probe(way_, name_, identity_, isLink(*record_), spelledPath);
  }

 private:
  platform::FileSystem& fileSystem_;
  platform::FileSystem::ProbesWithin& probes_;
  const ConfirmedProbes& confirmed_;
  pathrules::MakeAbsolute makeAbsolute_ = [this](std::string_view p) { return fileSystem_.makeAbsolute(p); };
  bool hostMount_;
  std::uint64_t device_;
  bool idsHaveSequence_;
  platform::EntryIdentity identity_;
  std::uint64_t order_ = 0;
  std::string_view path_;
  std::size_t length_ = 0;
  std::span<const platform::FileSystem::FolderOnWay> way_;
  std::string_view name_;
  const ntfs::FileRecord* record_ = nullptr;
  std::optional<Error> error_;
};

}  // namespace

std::unique_ptr<TableVolumes> makeSystemTableVolumes() { return std::make_unique<SystemTableVolumes>(); }

Status ConfirmedProbes::of(std::uint64_t entry) const {
  const auto failed = std::lower_bound(failures_.begin(), failures_.end(), entry,
                                       [](const auto& failure, std::uint64_t e) { return failure.first < e; });
  if (failed != failures_.end() && failed->first == entry) return failed->second;
  return success();
}

Result<TableScan> TableScan::prepare(TableVolumes& volumes, std::string_view root, const std::atomic<bool>* stop,
                                     const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                     const std::function<bool(std::uint64_t, bool)>& worthReading) {
  Result<platform::FolderOnVolume> folder = volumes.open(root);
  if (!folder.ok()) return folder.takeError();
  VolumeBytes bytes(*folder->volume);
  ntfs::ReadOptions options;
  options.stop = stop;
  options.progress = progress;
  if (worthReading) {
    const bool wholeVolume = folder->namesFromRoot.empty();
    options.beforeRecords = [&worthReading, wholeVolume](std::uint64_t records) {
      return worthReading(records, wholeVolume);
    };
  }
  Result<ntfs::FileTable> table = ntfs::readFileTable(bytes, options);
  if (!table.ok()) {
    if (table.error().code == ntfs::kReadStopped) return Error{"stopped by user", platform::win32_error::kCancelled};
    return table.takeError();
  }
  // The root as the system identifies it now: the record of the folder the path leads to, and that
  // record's path in the table must be the path the system gives it. A root removed or moved, or its
  // record reused, since the table was read fails one or the other.
  const ntfs::FileReference id = ntfs::FileReference::fromRaw(folder->fileId);
  const ntfs::FileRecord* record = table->record(folder->fileIdHasSequence ? id.record : folder->fileId);
  if (record == nullptr || record->state != ntfs::RecordState::InUse || !isFolder(*record)) {
    return Error{"the root's record is not a folder in use"};
  }
  const std::uint64_t rootRecord = folder->fileIdHasSequence ? id.record : folder->fileId;
  if (folder->fileIdHasSequence && record->sequence != id.sequence) return Error{"the root's record was reused"};
  Result<std::vector<std::string>> names = table->pathFromRoot({rootRecord, record->sequence});
  if (!names.ok()) return names.takeError();
  if (*names != folder->namesFromRoot) return Error{"the root's path in the table is not its path now"};

  TableScan scan(std::move(*table), std::string(root), static_cast<std::uint32_t>(rootRecord), *folder);
  if (Status checked = scan.check(); !checked.ok()) return checked.takeError();
  return scan;
}

// Everything the walk below the root will rely on, before the visitor sees a single entry: once it
// has, the scan cannot turn back to the walk.
Status TableScan::check() {
  const ntfs::Anomalies& anomalies = table_.anomalies();
  if (anomalies.orphanNames != 0) return Error{"names whose folder is missing"};
  if (anomalies.unplacedDamaged != 0) return Error{"damaged records of unknown place"};
  if (anomalies.onlyDosNames != 0) return Error{"files named only as DOS names, which the table does not list"};
  std::vector<bool> reached(table_.recordCount(), false);
  std::vector<std::uint32_t> pending{rootRecord_};
  reached[rootRecord_] = true;
  entries_ = 1;
  while (!pending.empty()) {
    const std::uint32_t folder = pending.back();
    pending.pop_back();
    for (const ntfs::NameRecord& name : table_.children(folder)) {
      ++entries_;
      const ntfs::FileRecord& r = *table_.record(name.child);
      // No listing shows an entry of these names, and a path built with one leads elsewhere: "A\..\x"
      // is read as the root's "x", "\..\" from the root as the folder above it.
      const std::string_view text = table_.text(name);
      if (text.empty() || text == "." || text == "..") return Error{"a name no listing shows"};
      if (hostMount_) {
        if (!hostShowsAsItIs(table_.text(name))) return Error{"a name the mount shows otherwise"};
        if (r.isReparsePoint() && !isLink(r)) return Error{"a reparse point the mount shows its own way"};
        if (hostLinksUnknown_ && (r.isReparsePoint() || (!r.isDirectory() && (r.fileAttributes & ntfs::kFileSystem) != 0))) {
          return Error{"a link as the host and Wine show it"};
        }
      }
      if (!isFolder(r) || r.state != ntfs::RecordState::InUse) continue;
      if (reached[name.child]) return Error{"a folder reached twice"};
      reached[name.child] = true;
      pending.push_back(name.child);
    }
  }
  return success();
}

template <typename Visit, typename Leave>
Status TableScan::forEachBelowRoot(const Visit& visit, const Leave& leave) const {
  // One path for the whole walk: each folder on the way down keeps how much of it is its own prefix.
  struct Frame {
    std::span<const ntfs::NameRecord> children;
    std::size_t next = 0;
    std::size_t prefixBytes = 0;
    std::size_t prefixUtf16 = 0;
  };
  // The folders from the root down to the current entry's, by name and identity, for its probe.
  std::vector<platform::FileSystem::FolderOnWay> way;
  // The root's children are joined as the walk joins them (the root normalised, one separator).
  std::string path = platform::joinWalkPath(root_, "x");
  path.pop_back();
  std::vector<Frame> stack;
  stack.push_back({table_.children(rootRecord_), 0, path.size(), text::utf16Length(path)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      stack.pop_back();
      if (!way.empty()) {
        way.pop_back();
        leave(way.size());
      }
      continue;
    }
    const ntfs::NameRecord& child = frame.children[frame.next++];
    const std::string_view shown = table_.text(child);
    path.resize(frame.prefixBytes);
    path += shown;
    const std::size_t length = frame.prefixUtf16 + text::utf16Length(shown);
    const ntfs::FileRecord* held = table_.record(child.child);
    if (held == nullptr) return Error{"a name of a record the table does not hold"};  // the table makes sure it does
    const ntfs::FileRecord& record = *held;
    if (Status s = visit(std::string_view(path), length, std::span<const platform::FileSystem::FolderOnWay>(way), shown,
                         record, child.childReference());
        !s.ok()) {
      return s;
    }
    if (isFolder(record) && record.state == ntfs::RecordState::InUse) {
      way.push_back({shown, identityOf(child.childReference())});
      path += '\\';
      stack.push_back({table_.children(child.child), 0, path.size(), length + 1});
    }
  }
  return success();
}

Status TableScan::confirmListed(platform::FileSystem& fileSystem,
                                const std::function<bool(std::string_view, std::size_t)>& lists,
                                const std::atomic<bool>* stop, const std::function<void(std::uint64_t)>& progress) {
  confirmed_.reset(0);
  const ntfs::FileRecord* rootRecord = table_.record(rootRecord_);
  if (rootRecord == nullptr) return Error{"the root's record is not in the table"};  // prepare made sure it is
  const std::unique_ptr<platform::FileSystem::ProbesWithin> probes =
      fileSystem.probesWithin(root_, identityOf({rootRecord_, rootRecord->sequence}));
  const pathrules::MakeAbsolute makeAbsolute = [&fileSystem](std::string_view p) { return fileSystem.makeAbsolute(p); };
  ConfirmedProbes confirmed;
  confirmed.reset(entries_);
  std::uint64_t order = 0;
  std::uint64_t listed = 0;
  // A folder that is listed is held as the way of a probe inside it would be: its own entries, next
  // in pre-order, go through it.
  std::vector<platform::FileSystem::FolderOnWay> folderWay;
  Status walked = forEachBelowRoot(
      [&](std::string_view path, std::size_t length, std::span<const platform::FileSystem::FolderOnWay> way,
          std::string_view name, const ntfs::FileRecord& record, ntfs::FileReference reference) -> Status {
        ++order;
        // A damaged record is an entry that cannot be read, and is reported by its path as that, long or
        // not: its folder must hold it under that name, though nothing of it is opened.
        const bool damaged = record.state == ntfs::RecordState::Damaged;
        if (!damaged && (record.state != ntfs::RecordState::InUse || !lists(path, length))) return success();
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
          return Error{"stopped by user", platform::win32_error::kCancelled};
        }
        const platform::WalkEntry::SpelledPath spelled = [&] { return pathrules::toExtended(path, makeAbsolute); };
        Status outcome = success();
        if (damaged) {
          outcome = probes->look(way, name, identityOf(reference), spelled);
        } else if (isFolder(record)) {
          folderWay.assign(way.begin(), way.end());
          folderWay.push_back({name, identityOf(reference)});
          outcome = probes->enter(folderWay, spelled);
        } else if (hostMount_ && mayShowAsAnotherKind(record)) {
          // What the mount shows it as decides whether it is probed, as the walk decides by what it lists:
          // a link is looked at only.
          platform::Attributes shown;
          outcome = probes->look(way, name, identityOf(reference), spelled, &shown);
          if (outcome.ok() && !shown.isLink) outcome = probes->probe(way, name, identityOf(reference), false, spelled);
          confirmed.add(order, outcome);
        } else {
          outcome = probes->probe(way, name, identityOf(reference), isLink(record), spelled);
          confirmed.add(order, outcome);
        }
        if (!outcome.ok() && notAsNamed(outcome.error().code)) {
          return Error{"a listed entry is not in its folder as the table names it: " + outcome.error().text};
        }
        if (++listed % 100 == 0 && progress) progress(listed);
        return success();
      },
      [&](std::size_t depth) { probes->keepWay(depth); });
  if (!walked.ok()) return walked;
  confirmed_ = std::move(confirmed);
  return success();
}

Status TableScan::walk(platform::FileSystem& fileSystem, const platform::WalkVisitor& visitor,
                       const std::atomic<bool>* stop) const {
  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  const Error cancelled = platform::fileError("walk", root_, platform::win32_error::kCancelled,
                                              platform::usEnglishMessage(platform::win32_error::kCancelled));
  // The root's identity is its record's: what the scan lists is what the table holds below that record.
  const ntfs::FileRecord* rootRecord = table_.record(rootRecord_);
  if (rootRecord == nullptr) return Error{"the root's record is not in the table"};  // prepare made sure it is
  const ntfs::FileReference rootReference{rootRecord_, rootRecord->sequence};
  const platform::EntryIdentity rootIdentity = identityOf(rootReference);

  const std::unique_ptr<platform::FileSystem::ProbesWithin> probes = fileSystem.probesWithin(root_, rootIdentity);
  TableEntry entry(fileSystem, *probes, confirmed_, hostMount_, device_, idsHaveSequence_);
  std::uint64_t order = 0;
  entry.set(order, root_, text::utf16Length(root_), {}, {}, *rootRecord, rootReference);
  if (stopped()) return cancelled;
  if (Status s = visitor(entry); !s.ok()) return s;
  return forEachBelowRoot(
      [&](std::string_view path, std::size_t length, std::span<const platform::FileSystem::FolderOnWay> way,
          std::string_view name, const ntfs::FileRecord& record, ntfs::FileReference reference) {
        if (stopped()) return Status(cancelled);
        entry.set(++order, path, length, way, name, record, reference);
        return visitor(entry);
      },
      [&](std::size_t depth) { probes->keepWay(depth); });
}

}  // namespace tessvane::scan
