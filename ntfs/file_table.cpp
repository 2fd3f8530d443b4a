#include "ntfs/file_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/text.h"

namespace tessvane::ntfs {

Status MemoryByteSource::read(std::uint64_t offset, MutableBytes out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
    return Error{"read at " + std::to_string(offset) + ": beyond the end of the volume", 38};  // ERROR_HANDLE_EOF
  }
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return success();
}

namespace {

// An attribute list or reparse point stored outside its record is small (the system keeps an attribute
// list under 256 KiB); anything claiming more is damage.
constexpr std::uint64_t kMaxOutOfRecordValue = std::uint64_t{1} << 20;

// Folders nest at most this deep: a path of 32,767 units has at most 16,384 of them.
constexpr std::size_t kMaxDepth = 16384;

bool nameLess(const std::string& text, const NameRecord& a, const NameRecord& b) {
  if (a.parent != b.parent) return a.parent < b.parent;
  return std::string_view(text).substr(a.textOffset, a.textBytes) <
         std::string_view(text).substr(b.textOffset, b.textBytes);
}

}  // namespace

// Builds a FileTable in one pass. Attributes that a file keeps in extension records are gathered as
// they come and joined to their base record once every record has been read, since an extension record
// may come before or after its base.
class TableBuilder {
 public:
  TableBuilder(ByteSource& volume, const ReadOptions& options) : volume_(volume), options_(options) {}

  Result<FileTable> build() {
    if (Status s = readGeometry(); !s.ok()) return s.takeError();
    if (Status s = readTableRuns(); !s.ok()) return s.takeError();
    if (options_.beforeRecords && !options_.beforeRecords(recordCount_)) {
      return Error{"reading the file table: declined", kReadDeclined};
    }
    if (Status s = readRecords(); !s.ok()) return s.takeError();
    joinExtensions();
    linkNames();
    return std::move(table_);
  }

 private:
  struct Extension {
    std::uint32_t record = 0;
    std::uint16_t sequence = 0;
    FileReference base;
    bool valid = false;
  };
  struct ListedExtension {
    std::uint32_t owner = 0;
    FileReference extension;
  };
  struct ExtensionValue {
    FileReference base;
    std::int64_t size = 0;
  };

  Status readGeometry() {
    std::vector<std::uint8_t> sector(kBootSectorBytes);
    if (Status s = volume_.read(0, sector); !s.ok()) return s;
    Result<Geometry> geometry = parseBootSector(sector);
    if (!geometry.ok()) return geometry.takeError();
    table_.geometry_ = *geometry;
    volumeClusters_ = geometry->volumeBytes() / geometry->bytesPerCluster;
    recordBytes_ = geometry->bytesPerRecord;
    return success();
  }

  // $MFT's own runs: from record 0, and from the extension records its attribute list names when the
  // table is too fragmented for one record.
  Status readTableRuns() {
    const Geometry& g = table_.geometry_;
    std::vector<std::uint8_t> record(recordBytes_);
    if (g.mftCluster > std::numeric_limits<std::uint64_t>::max() / g.bytesPerCluster) {
      return Error{"$MFT: out of range"};
    }
    if (Status s = volume_.read(g.mftCluster * g.bytesPerCluster, record); !s.ok()) return s;
    if (applyFixups(record) != FixupOutcome::Applied) return Error{"$MFT: record 0 is damaged"};
    Result<RecordHeader> header = parseRecordHeader(record);
    if (!header.ok()) return header.takeError();
    if (!header->inUse() || !header->isBase()) return Error{"$MFT: record 0 is not in use"};

    bool haveData = false;
    std::vector<AttributeListEntry> dataParts;
    Status failure = success();
    Status walked = forEachAttribute(record, *header, [&](const Attribute& a) {
      if (a.type == kData && a.unnamed() && a.nonResident && a.lowestVcn == 0) {
        Result<std::vector<DataRun>> runs = decodeRuns(a.mapping, 0, volumeClusters_);
        if (!runs.ok()) {
          failure = runs.takeError();
          return false;
        }
        tableRuns_ = std::move(*runs);
        tableBytes_ = a.dataSize;
        haveData = true;
      } else if (a.type == kAttributeList) {
        Result<std::vector<std::uint8_t>> list = attributeValue(a);
        if (!list.ok()) {
          failure = list.takeError();
          return false;
        }
        Status listed = forEachListEntry(*list, [&](const AttributeListEntry& e) {
          if (e.type == kData && e.record.record != 0 && e.lowestVcn != 0) dataParts.push_back(e);
        });
        if (!listed.ok()) {
          failure = listed;
          return false;
        }
      }
      return true;
    });
    if (!walked.ok()) return walked;
    if (!failure.ok()) return failure;
    if (!haveData) return Error{"$MFT: no data"};

    std::sort(dataParts.begin(), dataParts.end(),
              [](const AttributeListEntry& a, const AttributeListEntry& b) { return a.lowestVcn < b.lowestVcn; });
    for (const AttributeListEntry& part : dataParts) {
      if (Status s = readTablePart(part, record); !s.ok()) return s;
    }
    return checkTableRuns();
  }

  Status readTablePart(const AttributeListEntry& part, std::vector<std::uint8_t>& record) {
    if (part.lowestVcn != nextTableVcn()) return Error{"$MFT: its data runs leave a gap"};
    if (Status s = readTableBytes(part.record.record * recordBytes_, record); !s.ok()) return s;
    if (applyFixups(record) != FixupOutcome::Applied) return Error{"$MFT: an extension record is damaged"};
    Result<RecordHeader> header = parseRecordHeader(record);
    if (!header.ok()) return header.takeError();
    if (!header->inUse() || header->base.record != 0 || header->sequence != part.record.sequence) {
      return Error{"$MFT: an extension record is not its own"};
    }
    bool found = false;
    Status failure = success();
    Status walked = forEachAttribute(record, *header, [&](const Attribute& a) {
      if (a.type != kData || !a.unnamed() || !a.nonResident || a.lowestVcn != part.lowestVcn) return true;
      Result<std::vector<DataRun>> runs = decodeRuns(a.mapping, a.lowestVcn, volumeClusters_);
      if (!runs.ok()) {
        failure = runs.takeError();
      } else {
        tableRuns_.insert(tableRuns_.end(), runs->begin(), runs->end());
        found = true;
      }
      return false;
    });
    if (!walked.ok()) return walked;
    if (!failure.ok()) return failure;
    if (!found) return Error{"$MFT: a part of its data runs is missing"};
    return success();
  }

  [[nodiscard]] std::uint64_t nextTableVcn() const {
    return tableRuns_.empty() ? 0 : tableRuns_.back().vcn + tableRuns_.back().clusters;
  }

  // The table is never sparse, its runs never overlap (so that its size is bounded by the volume's
  // readable bytes), and they hold all of its data.
  Status checkTableRuns() {
    std::uint64_t clusters = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    for (const DataRun& run : tableRuns_) {
      if (run.sparse()) return Error{"$MFT: sparse"};
      clusters += run.clusters;
      if (clusters > volumeClusters_) return Error{"$MFT: larger than the volume"};
      extents.emplace_back(static_cast<std::uint64_t>(run.lcn), run.clusters);
    }
    std::sort(extents.begin(), extents.end());
    for (std::size_t i = 1; i < extents.size(); ++i) {
      if (extents[i - 1].first + extents[i - 1].second > extents[i].first) return Error{"$MFT: its runs overlap"};
    }
    const std::uint64_t held = clusters * table_.geometry_.bytesPerCluster;
    if (tableBytes_ > held) return Error{"$MFT: its size exceeds its runs"};
    recordCount_ = tableBytes_ / recordBytes_;
    if (recordCount_ > std::numeric_limits<std::uint32_t>::max()) return Error{"$MFT: too many records"};
    if (recordCount_ <= kFirstUserRecord) return Error{"$MFT: too few records"};
    return success();
  }

  // Bytes of the table from `offset` on, through its runs.
  Status readTableBytes(std::uint64_t offset, MutableBytes out) {
    const std::uint64_t clusterBytes = table_.geometry_.bytesPerCluster;
    while (!out.empty()) {
      const std::uint64_t vcn = offset / clusterBytes;
      const auto run = std::upper_bound(tableRuns_.begin(), tableRuns_.end(), vcn,
                                        [](std::uint64_t v, const DataRun& r) { return v < r.vcn; });
      if (run == tableRuns_.begin()) return Error{"$MFT: read outside its runs"};
      const DataRun& r = *std::prev(run);
      if (vcn >= r.vcn + r.clusters || r.sparse()) return Error{"$MFT: read outside its runs"};
      const std::uint64_t within = offset - r.vcn * clusterBytes;
      const std::uint64_t available = r.clusters * clusterBytes - within;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, out.size()));
      if (Status s = volume_.read(static_cast<std::uint64_t>(r.lcn) * clusterBytes + within, out.first(take)); !s.ok()) {
        return s;
      }
      out = out.subspan(take);
      offset += take;
    }
    return success();
  }

  // A non-resident value read whole through its runs (attribute lists, reparse data): small by nature.
  Result<std::vector<std::uint8_t>> attributeValue(const Attribute& a) {
    if (!a.nonResident) return std::vector<std::uint8_t>(a.value.begin(), a.value.end());
    if (a.lowestVcn != 0 || a.dataSize > kMaxOutOfRecordValue) return Error{"attribute value out of range"};
    Result<std::vector<DataRun>> runs = decodeRuns(a.mapping, 0, volumeClusters_);
    if (!runs.ok()) return runs.takeError();
    const std::uint64_t clusterBytes = table_.geometry_.bytesPerCluster;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(a.dataSize));
    std::size_t at = 0;
    for (const DataRun& run : *runs) {
      if (at == value.size()) break;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(run.clusters * clusterBytes, value.size() - at));
      if (!run.sparse()) {
        if (Status s = volume_.read(static_cast<std::uint64_t>(run.lcn) * clusterBytes, MutableBytes(value).subspan(at, take));
            !s.ok()) {
          return s.takeError();
        }
      }
      at += take;
    }
    if (at != value.size()) return Error{"attribute value: its runs are too short"};
    return value;
  }

  Status readRecords() {
    table_.records_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(recordCount_, 1u << 16)));
    const std::size_t perChunk = std::max<std::size_t>(1, options_.chunkBytes / recordBytes_);
    std::vector<std::uint8_t> buffer(perChunk * recordBytes_);
    for (std::uint64_t first = 0; first < recordCount_; first += perChunk) {
      if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) {
        return Error{"reading the file table: stopped", kReadStopped};
      }
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(perChunk, recordCount_ - first));
      const MutableBytes chunk = MutableBytes(buffer).first(count * recordBytes_);
      if (Status s = readTableBytes(first * recordBytes_, chunk); !s.ok()) return s;
      for (std::size_t i = 0; i < count; ++i) {
        takeRecord(static_cast<std::uint32_t>(first + i), chunk.subspan(i * recordBytes_, recordBytes_));
      }
      if (options_.progress) options_.progress(first + count, recordCount_);
    }
    return success();
  }

  void takeRecord(std::uint32_t number, MutableBytes bytes) {
    table_.records_.emplace_back();
    std::size_t intact = 0;
    FixupOutcome outcome = applyFixups(bytes, &intact);
    if (outcome == FixupOutcome::Torn) {
      // Read while the system was writing it: a second read finds it whole.
      if (readTableBytes(std::uint64_t{number} * recordBytes_, bytes).ok()) outcome = applyFixups(bytes, &intact);
    } else {
      intact = bytes.size();
    }
    if (outcome == FixupOutcome::NotARecord) return;
    if (outcome == FixupOutcome::Applied) intact = bytes.size();
    const bool torn = outcome == FixupOutcome::Torn;

    Result<RecordHeader> parsed = parseRecordHeader(Bytes(bytes.data(), bytes.size()));
    if (!parsed.ok() || intact < 0x30) {
      markDamaged(number, 0);
      return;
    }
    RecordHeader header = *parsed;
    if (!header.inUse()) return;
    header.bytesInUse = std::min<std::uint32_t>(header.bytesInUse, static_cast<std::uint32_t>(intact));
    if (header.firstAttribute >= header.bytesInUse) {
      markDamaged(number, header.sequence);
      return;
    }
    const Bytes record(bytes.data(), bytes.size());
    if (header.isBase()) {
      takeBase(number, header, record, torn);
    } else {
      takeExtension(number, header, record, torn);
    }
  }

  void markDamaged(std::uint32_t number, std::uint16_t sequence) {
    FileRecord& r = table_.records_[number];
    r.state = RecordState::Damaged;
    r.sequence = sequence;
  }

  void addName(const FileNameValue& name, FileReference owner) {
    if (name.nameSpace == kDosNamespace) return;
    if (name.parent.record > std::numeric_limits<std::uint32_t>::max()) {
      ++table_.anomalies_.orphanNames;
      return;
    }
    const std::size_t before = table_.text_.size();
    if (before > std::numeric_limits<std::uint32_t>::max() - 1024) {
      textOverflow_ = true;
      return;
    }
    // Most names are ASCII: their bytes go straight in, the rest through the text module.
    units_.resize(name.name.size() / 2);
    bool ascii = true;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      units_[i] = static_cast<char16_t>(name.name[2 * i] | (name.name[2 * i + 1] << 8));
      ascii = ascii && units_[i] < 0x80;
    }
    if (ascii) {
      for (const char16_t unit : units_) table_.text_.push_back(static_cast<char>(unit));
    } else {
      text::appendFromUtf16(units_, table_.text_);
    }
    NameRecord n;
    n.parent = static_cast<std::uint32_t>(name.parent.record);
    n.parentSequence = name.parent.sequence;
    n.child = static_cast<std::uint32_t>(owner.record);
    n.childSequence = owner.sequence;
    n.textOffset = static_cast<std::uint32_t>(before);
    n.textBytes = static_cast<std::uint16_t>(table_.text_.size() - before);
    table_.names_.push_back(n);
  }

  void takeBase(std::uint32_t number, const RecordHeader& header, Bytes record, bool torn) {
    FileRecord& r = table_.records_[number];
    r.sequence = header.sequence;
    r.state = RecordState::InUse;
    std::uint32_t attributes = 0;
    const FileReference self{number, header.sequence};
    bool malformed = false;
    bool reparse = false;
    std::uint32_t reparseTag = 0;
    Status walked = forEachAttribute(record, header, [&](const Attribute& a) {
      switch (a.type) {
        case kStandardInformation:
          if (!a.nonResident && a.value.size() >= 0x24) attributes = read32(a.value, 0x20);
          break;
        case kFileName:
          if (!a.nonResident) {
            Result<FileNameValue> name = parseFileName(a.value);
            if (name.ok()) addName(*name, self);
            else malformed = true;
          }
          break;
        case kData:
          if (a.unnamed() && a.lowestVcn == 0) table_.records_[number].size = static_cast<std::int64_t>(a.dataSize);
          break;
        case kReparsePoint:
          reparse = true;
          if (!a.nonResident && a.value.size() >= 4) {
            reparseTag = read32(a.value, 0);
          } else if (a.nonResident) {
            Result<std::vector<std::uint8_t>> value = attributeValue(a);
            if (value.ok() && value->size() >= 4) reparseTag = read32(*value, 0);
          }
          break;
        case kAttributeList: {
          Result<std::vector<std::uint8_t>> list = attributeValue(a);
          if (!list.ok()) {
            malformed = true;
            break;
          }
          const Status listed = forEachListEntry(*list, [&](const AttributeListEntry& e) {
            if (e.record.record != number) listed_.push_back({number, e.record});
          });
          if (!listed.ok()) malformed = true;
          break;
        }
        default:
          break;
      }
      return true;
    });
    FileRecord& after = table_.records_[number];
    after.fileAttributes = attributes & ~kFileDirectory;
    if (header.isDirectory()) after.fileAttributes |= kFileDirectory;
    if (reparse) {
      after.fileAttributes |= kFileReparsePoint;
      after.reparseTag = reparseTag;
    }
    if (torn || malformed || !walked.ok()) after.state = RecordState::Damaged;
  }

  void takeExtension(std::uint32_t number, const RecordHeader& header, Bytes record, bool torn) {
    if (torn || header.base.record >= recordCount_) {
      // Its base's attribute list names it, and finds it missing.
      return;
    }
    extensions_.push_back({number, header.sequence, header.base, false});
    bool malformed = false;
    Status walked = forEachAttribute(record, header, [&](const Attribute& a) {
      switch (a.type) {
        case kFileName:
          if (!a.nonResident) {
            Result<FileNameValue> name = parseFileName(a.value);
            if (name.ok()) addName(*name, header.base);
            else malformed = true;
          }
          break;
        case kData:
          if (a.unnamed() && a.lowestVcn == 0) sizes_.push_back({header.base, static_cast<std::int64_t>(a.dataSize)});
          break;
        case kReparsePoint: {
          std::uint32_t tag = 0;
          if (!a.nonResident && a.value.size() >= 4) tag = read32(a.value, 0);
          reparseParts_.emplace_back(header.base, tag);
          break;
        }
        default:
          break;
      }
      return true;
    });
    if (malformed || !walked.ok()) extensions_.pop_back();  // the base then finds it missing
  }

  [[nodiscard]] bool isCurrent(FileReference ref) const {
    const FileRecord* r = table_.record(ref.record);
    return r != nullptr && r->state != RecordState::Free && r->sequence == ref.sequence;
  }

  void joinExtensions() {
    for (Extension& e : extensions_) {
      e.valid = isCurrent(e.base);
      if (!e.valid) ++table_.anomalies_.staleExtensions;
    }
    // Every record an attribute list names must be an extension of that very file.
    for (const ListedExtension& l : listed_) {
      const auto it = std::lower_bound(extensions_.begin(), extensions_.end(), l.extension.record,
                                       [](const Extension& e, std::uint64_t n) { return e.record < n; });
      const bool found = it != extensions_.end() && it->record == l.extension.record && it->valid &&
                         it->sequence == l.extension.sequence && it->base.record == l.owner;
      if (!found) table_.records_[l.owner].state = RecordState::Damaged;
    }
    for (const ExtensionValue& s : sizes_) {
      if (isCurrent(s.base)) table_.records_[s.base.record].size = s.size;
    }
    for (const auto& [base, tag] : reparseParts_) {
      if (!isCurrent(base)) continue;
      FileRecord& r = table_.records_[base.record];
      r.fileAttributes |= kFileReparsePoint;
      r.reparseTag = tag;
    }
    listed_ = {};
    sizes_ = {};
    reparseParts_ = {};
  }

  // Keeps the names of current files in current folders, sorted for the tree, and counts the rest.
  void linkNames() {
    Anomalies& anomalies = table_.anomalies_;
    std::vector<bool> named(table_.records_.size(), false);
    std::size_t kept = 0;
    for (const NameRecord& n : table_.names_) {
      if (!isCurrent(n.childReference())) continue;  // a stale extension's, counted there
      // The system's own files (the root's own name "." among them) are never listed; what lies in
      // $Extend is not reached, since $Extend is one of them.
      if (n.child < kFirstUserRecord) continue;
      if (n.child == n.parent) {
        ++anomalies.orphanNames;
        continue;
      }
      const FileRecord* parent = table_.record(n.parent);
      if (parent == nullptr || parent->state == RecordState::Free || parent->sequence != n.parentSequence ||
          !parent->isDirectory()) {
        ++anomalies.orphanNames;
        continue;
      }
      named[n.child] = true;
      table_.names_[kept++] = n;
    }
    table_.names_.resize(kept);
    table_.names_.shrink_to_fit();
    for (std::size_t i = 0; i < table_.records_.size(); ++i) {
      if (table_.records_[i].state != RecordState::Damaged) continue;
      ++anomalies.damagedRecords;
      if (!named[i]) ++anomalies.unplacedDamaged;
    }
    if (textOverflow_) ++anomalies.unplacedDamaged;
    const std::string& text = table_.text_;
    std::sort(table_.names_.begin(), table_.names_.end(),
              [&text](const NameRecord& a, const NameRecord& b) { return nameLess(text, a, b); });
    table_.namesByChild_ = table_.names_;
    std::sort(table_.namesByChild_.begin(), table_.namesByChild_.end(),
              [](const NameRecord& a, const NameRecord& b) { return a.child < b.child; });
  }

  ByteSource& volume_;
  const ReadOptions& options_;
  FileTable table_;
  std::uint64_t volumeClusters_ = 0;
  std::uint32_t recordBytes_ = 0;
  std::vector<DataRun> tableRuns_;
  std::uint64_t tableBytes_ = 0;
  std::uint64_t recordCount_ = 0;
  std::vector<Extension> extensions_;
  std::vector<ListedExtension> listed_;
  std::vector<ExtensionValue> sizes_;
  std::vector<std::pair<FileReference, std::uint32_t>> reparseParts_;
  bool textOverflow_ = false;
  std::u16string units_;  // one name's units, reused
};

std::span<const NameRecord> FileTable::children(std::uint64_t folder) const {
  const FileRecord* r = record(folder);
  if (r == nullptr || r->state != RecordState::InUse || !r->isDirectory()) return {};
  if (folder < kFirstUserRecord && folder != kRootRecord) return {};
  const auto parentLess = [](const NameRecord& n, std::uint64_t p) { return n.parent < p; };
  auto first = std::lower_bound(names_.begin(), names_.end(), folder, parentLess);
  auto last = std::lower_bound(first, names_.end(), folder + 1, parentLess);
  return {names_.data() + (first - names_.begin()), static_cast<std::size_t>(last - first)};
}

std::vector<NameRecord> FileTable::namesOf(std::uint64_t file) const {
  const auto childLess = [](const NameRecord& n, std::uint64_t c) { return n.child < c; };
  auto first = std::lower_bound(namesByChild_.begin(), namesByChild_.end(), file, childLess);
  auto last = std::lower_bound(first, namesByChild_.end(), file + 1, childLess);
  return {first, last};
}

Result<std::vector<std::string>> FileTable::pathFromRoot(FileReference folder) const {
  std::vector<std::string> names;
  FileReference at = folder;
  for (std::size_t depth = 0;; ++depth) {
    const FileRecord* r = record(at.record);
    if (r == nullptr || r->state != RecordState::InUse || r->sequence != at.sequence || !r->isDirectory()) {
      return Error{"the folder's record is not a folder in use"};
    }
    if (at.record == kRootRecord) break;
    if (at.record < kFirstUserRecord) return Error{"the folder lies among the system's files"};
    if (depth > kMaxDepth) return Error{"the folder's parents make a cycle"};
    const std::vector<NameRecord> own = namesOf(at.record);
    if (own.size() != 1) return Error{"the folder has no single name"};
    names.emplace_back(text(own.front()));
    at = {own.front().parent, own.front().parentSequence};
  }
  std::reverse(names.begin(), names.end());
  return names;
}

std::size_t FileTable::memoryBytes() const {
  return records_.capacity() * sizeof(FileRecord) + (names_.capacity() + namesByChild_.capacity()) * sizeof(NameRecord) +
         text_.capacity();
}

Result<FileTable> readFileTable(ByteSource& volume, const ReadOptions& options) {
  TableBuilder builder(volume, options);
  return builder.build();
}

}  // namespace tessvane::ntfs
