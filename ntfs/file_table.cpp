#include "ntfs/file_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <thread>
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

Error outOfMemory() { return Error{"reading the file table: not enough memory", 8}; }  // ERROR_NOT_ENOUGH_MEMORY

// An attribute list or reparse point stored outside its record is small (the system keeps an attribute
// list under 256 KiB); anything claiming more is damage.
constexpr std::uint64_t kMaxOutOfRecordValue = std::uint64_t{1} << 20;

// A name's text is found by a 32-bit offset; a table whose names take more is not read whole.
constexpr std::size_t kMostText = std::numeric_limits<std::uint32_t>::max();

// Memory aligned for reads that bypass the system's cache (a volume handle on Windows reads straight
// into an aligned buffer), freed on leaving.
class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 4096;
  explicit AlignedBuffer(std::size_t bytes)
      : data_(static_cast<std::uint8_t*>(::operator new[](std::max<std::size_t>(bytes, 1), std::align_val_t{kAlignment}))) {}
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer() { ::operator delete[](data_, std::align_val_t{kAlignment}); }
  [[nodiscard]] std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_;
};

// Folders nest at most this deep: a path of 32,767 units has at most 16,384 of them.
constexpr std::size_t kMaxDepth = 16384;

// By folder, then by name (`textA`, `textB`); two names alike (a damaged folder) by the file they name,
// so that the order never depends on which thread read what.
bool nameLess(std::string_view textA, std::string_view textB, const NameRecord& a, const NameRecord& b) {
  if (a.parent != b.parent) return a.parent < b.parent;
  if (textA != textB) return textA < textB;
  return a.child < b.child;
}

// The same order over names whose text lies in the parts of `texts` they name.
class NameOrder {
 public:
  explicit NameOrder(const std::vector<std::string>& texts) : texts_(texts) {}
  bool operator()(const NameRecord& a, const NameRecord& b) const { return nameLess(textOf(a), textOf(b), a, b); }

 private:
  [[nodiscard]] std::string_view textOf(const NameRecord& n) const {
    return std::string_view(texts_[n.textPart]).substr(n.textOffset, n.textBytes);
  }
  const std::vector<std::string>& texts_;
};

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
    gatherShares();
    joinExtensions();
    mergeNames();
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
  // A size or reparse tag that extension record `from` holds for its base.
  struct ExtensionValue {
    FileReference base;
    std::int64_t size = 0;
    std::uint32_t from = 0;
  };
  struct ExtensionTag {
    FileReference base;
    std::uint32_t tag = 0;
    std::uint32_t from = 0;
  };
  struct ExtensionName {
    NameRecord name;
    std::uint32_t from = 0;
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
  Status readTableBytes(std::uint64_t offset, MutableBytes out) const {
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
  Result<std::vector<std::uint8_t>> attributeValue(const Attribute& a) const {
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

  // What one reading thread gathered from the chunks of records it took; joined once every chunk is
  // read. Each record goes straight to its place in the table, which holds one for every record.
  struct Share {
    std::uint8_t part = 0;  // its names' text part
    std::vector<NameRecord> names;
    std::string text;
    std::vector<Extension> extensions;
    std::vector<ListedExtension> listed;
    std::vector<ExtensionValue> sizes;
    std::vector<ExtensionTag> reparseParts;
    std::vector<ExtensionName> extensionNames;  // apart from `names` until their record is known to be the file's
    std::vector<std::uint32_t> dosNamed;        // files with a DOS name, which must have another one
    std::uint64_t orphanNames = 0;
    bool textOverflow = false;
    std::u16string units;   // one name's units, reused
    std::string converted;  // and its text, when not ASCII
    Status outcome;
  };

  struct ChunkQueue {
    std::uint64_t chunks = 0;
    std::size_t perChunk = 0;
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> recordsRead{0};
    std::atomic<bool> failed{false};
    std::uint64_t reported = 0;  // by the thread that reports progress
  };

  // Parsing a record costs about as much as reading it, so that a big table is read and parsed by as
  // many threads as there are processors (up to four). They take chunks in turn from the start, so that
  // the volume is still read front to back, as a disk reads fastest.
  Status readRecords() {
    // A table that cannot be read to its end is refused before its records get room: a boot sector
    // may claim far more than the volume holds.
    std::vector<std::uint8_t> lastRecord(recordBytes_);
    if (Status s = readTableBytes((recordCount_ - 1) * recordBytes_, lastRecord); !s.ok()) return s;
    table_.records_.resize(static_cast<std::size_t>(recordCount_));

    const std::size_t perChunk = std::max<std::size_t>(1, options_.chunkBytes / recordBytes_);
    const std::uint64_t chunks = (recordCount_ + perChunk - 1) / perChunk;
    const unsigned wanted = options_.threads != 0 ? options_.threads : std::min(std::thread::hardware_concurrency(), 4u);
    const unsigned threads = static_cast<unsigned>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(wanted, chunks), 1, 64));
    shares_.resize(threads);
    std::vector<Share>& shares = shares_;
    for (unsigned i = 0; i < threads; ++i) {
      Share& share = shares[i];
      share.part = static_cast<std::uint8_t>(i);
      // The room a volume's names usually take (about one name of 20 bytes a record) is set aside at
      // once: memory set aside and never written costs nothing, memory moved at each growth does.
      const std::size_t records =
          static_cast<std::size_t>(std::min<std::uint64_t>(recordCount_ / threads + perChunk, std::uint64_t{1} << 24));
      share.names.reserve(records + records / 8);
      share.text.reserve(records * 24);
    }
    ChunkQueue queue{chunks, perChunk};
    std::vector<std::thread> helpers;
    helpers.reserve(threads);  // nothing below throws but starting a thread, once one runs
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers.emplace_back([this, &share = shares[i], &queue] { readAndSort(share, queue, /*reportsProgress=*/false); });
      } catch (const std::system_error&) {
        break;  // fewer threads read it
      }
    }
    readAndSort(shares[0], queue, /*reportsProgress=*/true);
    for (std::thread& helper : helpers) helper.join();
    for (Share& share : shares) {
      if (!share.outcome.ok()) return std::move(share.outcome);
    }
    if (options_.progress && queue.reported != recordCount_) options_.progress(recordCount_, recordCount_);
    return success();
  }

  // A volume may claim a table far bigger than the memory its records and names need (a sparse image
  // reads as zeros to its claimed end): memory running out while it is read ends the reading with an
  // error, for the walk to do the scan, instead of ending the program from a thread.
  void readAndSort(Share& share, ChunkQueue& queue, bool reportsProgress) noexcept {
    try {
      readShare(share, queue, reportsProgress);
      sortNames(share);
    } catch (const std::bad_alloc&) {
      share.outcome = outOfMemory();
      queue.failed = true;
    }
  }

  void readShare(Share& share, ChunkQueue& queue, bool reportsProgress) {
    const std::size_t bufferBytes = queue.perChunk * recordBytes_;
    const AlignedBuffer buffer(bufferBytes);
    for (;;) {
      if (queue.failed.load(std::memory_order_relaxed)) return;  // another thread's outcome tells
      if (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) {
        share.outcome = Error{"reading the file table: stopped", kReadStopped};
        queue.failed = true;
        return;
      }
      const std::uint64_t chunk = queue.next.fetch_add(1);
      if (chunk >= queue.chunks) return;
      const std::uint64_t first = chunk * queue.perChunk;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(queue.perChunk, recordCount_ - first));
      const MutableBytes bytes = MutableBytes(buffer.data(), bufferBytes).first(count * recordBytes_);
      if (Status s = readTableBytes(first * recordBytes_, bytes); !s.ok()) {
        share.outcome = std::move(s);
        queue.failed = true;
        return;
      }
      for (std::size_t i = 0; i < count; ++i) {
        takeRecord(share, static_cast<std::uint32_t>(first + i), bytes.subspan(i * recordBytes_, recordBytes_));
      }
      const std::uint64_t read = queue.recordsRead.fetch_add(count) + count;
      if (reportsProgress && options_.progress) {
        options_.progress(read, recordCount_);
        queue.reported = read;
      }
    }
  }

  // Each thread sorts the names it read, for the tree, while the others may still be reading.
  void sortNames(Share& share) const {
    if (!share.outcome.ok()) return;
    const std::string_view text = share.text;
    std::sort(share.names.begin(), share.names.end(), [text](const NameRecord& a, const NameRecord& b) {
      return nameLess(text.substr(a.textOffset, a.textBytes), text.substr(b.textOffset, b.textBytes), a, b);
    });
  }

  // The shares' findings together, in the order one thread reading front to back finds them where that
  // matters; their names stay in the shares, sorted, until the extension records are known.
  void gatherShares() {
    for (Share& share : shares_) {
      table_.texts_.push_back(std::move(share.text));
      table_.anomalies_.orphanNames += share.orphanNames;
      textOverflow_ = textOverflow_ || share.textOverflow;
      extensions_.insert(extensions_.end(), share.extensions.begin(), share.extensions.end());
      listed_.insert(listed_.end(), share.listed.begin(), share.listed.end());
      sizes_.insert(sizes_.end(), share.sizes.begin(), share.sizes.end());
      reparseParts_.insert(reparseParts_.end(), share.reparseParts.begin(), share.reparseParts.end());
      extensionNames_.insert(extensionNames_.end(), share.extensionNames.begin(), share.extensionNames.end());
      dosNamed_.insert(dosNamed_.end(), share.dosNamed.begin(), share.dosNamed.end());
    }
    const auto byRecord = [](const Extension& a, const Extension& b) { return a.record < b.record; };
    const auto byFrom = [](const auto& a, const auto& b) { return a.from < b.from; };
    std::sort(extensions_.begin(), extensions_.end(), byRecord);
    std::sort(sizes_.begin(), sizes_.end(), byFrom);
    std::sort(reparseParts_.begin(), reparseParts_.end(), byFrom);
  }

  // Every sorted run of names (one a reading thread, and the names of extension records that are their
  // file's) into the table's one sorted array, in a single pass.
  void mergeNames() {
    std::vector<std::vector<NameRecord>*> runs;
    for (Share& share : shares_) {
      if (!share.names.empty()) runs.push_back(&share.names);
    }
    std::vector<NameRecord> extensionNames;
    for (const ExtensionName& n : extensionNames_) {
      if (isValidExtension(n.from)) extensionNames.push_back(n.name);
    }
    extensionNames_ = {};
    const NameOrder less(table_.texts_);
    std::sort(extensionNames.begin(), extensionNames.end(), less);
    if (!extensionNames.empty()) runs.push_back(&extensionNames);
    if (runs.size() == 1) {
      table_.names_ = std::move(*runs.front());
    } else {
      std::size_t total = 0;
      for (const std::vector<NameRecord>* run : runs) total += run->size();
      table_.names_.reserve(total);
      std::vector<std::size_t> next(runs.size(), 0);
      for (std::size_t taken = 0; taken < total; ++taken) {
        std::size_t from = runs.size();
        for (std::size_t i = 0; i < runs.size(); ++i) {
          if (next[i] == runs[i]->size()) continue;
          if (from == runs.size() || less((*runs[i])[next[i]], (*runs[from])[next[from]])) from = i;
        }
        table_.names_.push_back((*runs[from])[next[from]++]);
      }
    }
    shares_ = {};
  }

  void takeRecord(Share& share, std::uint32_t number, MutableBytes bytes) {
    FileRecord& r = table_.records_[number];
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
      markDamaged(r, 0);
      return;
    }
    RecordHeader header = *parsed;
    if (!header.inUse()) return;
    header.bytesInUse = std::min<std::uint32_t>(header.bytesInUse, static_cast<std::uint32_t>(intact));
    if (header.firstAttribute >= header.bytesInUse) {
      markDamaged(r, header.sequence);
      return;
    }
    const Bytes record(bytes.data(), bytes.size());
    if (header.isBase()) {
      takeBase(share, r, number, header, record, torn);
    } else {
      takeExtension(share, number, header, record, torn);
    }
  }

  static void markDamaged(FileRecord& r, std::uint16_t sequence) {
    r.state = RecordState::Damaged;
    r.sequence = sequence;
  }

  static void addName(Share& share, const FileNameValue& name, FileReference owner) {
    if (name.nameSpace == kDosNamespace) {
      if (owner.record <= std::numeric_limits<std::uint32_t>::max()) {
        share.dosNamed.push_back(static_cast<std::uint32_t>(owner.record));
      }
      return;
    }
    if (name.parent.record > std::numeric_limits<std::uint32_t>::max()) {
      ++share.orphanNames;
      return;
    }
    std::string& text = share.text;
    const std::size_t before = text.size();
    if (before > kMostText - 1024) {
      share.textOverflow = true;
      return;
    }
    // Most names are ASCII: their bytes go straight in, the rest through the text module.
    std::u16string& units = share.units;
    units.resize(name.name.size() / 2);
    bool ascii = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
      units[i] = static_cast<char16_t>(name.name[2 * i] | (name.name[2 * i + 1] << 8));
      ascii = ascii && units[i] < 0x80;
    }
    if (ascii) {
      for (const char16_t unit : units) text.push_back(static_cast<char>(unit));
    } else {
      share.converted.clear();
      text::appendFromUtf16(units, share.converted);
      text += share.converted;
    }
    NameRecord n;
    n.parent = static_cast<std::uint32_t>(name.parent.record);
    n.parentSequence = name.parent.sequence;
    n.child = static_cast<std::uint32_t>(owner.record);
    n.childSequence = owner.sequence;
    n.textOffset = static_cast<std::uint32_t>(before);
    n.textBytes = static_cast<std::uint16_t>(text.size() - before);
    n.textPart = share.part;
    share.names.push_back(n);
  }

  void takeBase(Share& share, FileRecord& r, std::uint32_t number, const RecordHeader& header, Bytes record,
                bool torn) const {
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
            if (name.ok()) addName(share, *name, self);
            else malformed = true;
          }
          break;
        case kData:
          if (a.unnamed() && a.lowestVcn == 0) r.size = static_cast<std::int64_t>(a.dataSize);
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
            if (e.record.record != number) share.listed.push_back({number, e.record});
          });
          if (!listed.ok()) malformed = true;
          break;
        }
        default:
          break;
      }
      return true;
    });
    r.fileAttributes = attributes & ~kFileDirectory;
    if (header.isDirectory()) r.fileAttributes |= kFileDirectory;
    if (reparse) {
      r.fileAttributes |= kFileReparsePoint;
      r.reparseTag = reparseTag;
    }
    if (torn || malformed || !walked.ok()) r.state = RecordState::Damaged;
  }

  void takeExtension(Share& share, std::uint32_t number, const RecordHeader& header, Bytes record, bool torn) const {
    if (torn || header.base.record >= recordCount_) {
      // Its base's attribute list names it, and finds it missing.
      return;
    }
    share.extensions.push_back({number, header.sequence, header.base, false});
    bool malformed = false;
    Status walked = forEachAttribute(record, header, [&](const Attribute& a) {
      switch (a.type) {
        case kFileName:
          if (!a.nonResident) {
            Result<FileNameValue> name = parseFileName(a.value);
            if (name.ok()) {
              const std::size_t before = share.names.size();
              addName(share, *name, header.base);
              if (share.names.size() != before) {
                share.extensionNames.push_back({share.names.back(), number});
                share.names.pop_back();
              }
            } else {
              malformed = true;
            }
          }
          break;
        case kData:
          if (a.unnamed() && a.lowestVcn == 0) share.sizes.push_back({header.base, static_cast<std::int64_t>(a.dataSize), number});
          break;
        case kReparsePoint: {
          std::uint32_t tag = 0;
          if (!a.nonResident && a.value.size() >= 4) tag = read32(a.value, 0);
          share.reparseParts.push_back({header.base, tag, number});
          break;
        }
        default:
          break;
      }
      return true;
    });
    if (malformed || !walked.ok()) share.extensions.pop_back();  // the base then finds it missing
  }

  [[nodiscard]] bool isCurrent(FileReference ref) const {
    const FileRecord* r = table_.record(ref.record);
    return r != nullptr && r->state != RecordState::Free && r->sequence == ref.sequence;
  }

  // Whether the list of the extension's base names it: a record that claims a base whose list does not
  // name it is not part of that file, whatever it holds (left over on a damaged volume, or written to
  // give a file a name in a folder that never held it).
  [[nodiscard]] bool isListed(const Extension& e) const {
    auto it = std::lower_bound(listed_.begin(), listed_.end(), e.record,
                               [](const ListedExtension& l, std::uint32_t n) { return l.extension.record < n; });
    for (; it != listed_.end() && it->extension.record == e.record; ++it) {
      if (it->extension.sequence == e.sequence && it->owner == e.base.record) return true;
    }
    return false;
  }

  [[nodiscard]] bool isValidExtension(std::uint32_t record) const {
    const auto it = std::lower_bound(extensions_.begin(), extensions_.end(), record,
                                     [](const Extension& e, std::uint32_t n) { return e.record < n; });
    return it != extensions_.end() && it->record == record && it->valid;
  }

  void joinExtensions() {
    std::sort(listed_.begin(), listed_.end(), [](const ListedExtension& a, const ListedExtension& b) {
      return a.extension.record < b.extension.record;
    });
    for (Extension& e : extensions_) {
      e.valid = isCurrent(e.base) && isListed(e);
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
      if (isValidExtension(s.from)) table_.records_[s.base.record].size = s.size;
    }
    for (const ExtensionTag& part : reparseParts_) {
      if (!isValidExtension(part.from)) continue;
      FileRecord& r = table_.records_[part.base.record];
      r.fileAttributes |= kFileReparsePoint;
      r.reparseTag = part.tag;
    }
    listed_ = {};
    sizes_ = {};
    reparseParts_ = {};
  }


  // Keeps the names of current files in current folders, in their order, and counts the rest.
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
    for (std::size_t i = 0; i < table_.records_.size(); ++i) {
      if (table_.records_[i].state != RecordState::Damaged) continue;
      ++anomalies.damagedRecords;
      if (!named[i]) ++anomalies.unplacedDamaged;
    }
    if (textOverflow_) ++anomalies.unplacedDamaged;
    // A DOS name stands beside a long one; a file in use that has no other is listed by its folder, under
    // its index entry's name, and is nowhere in the table's tree.
    for (const std::uint32_t r : dosNamed_) {
      if (r >= kFirstUserRecord && r < table_.records_.size() && table_.records_[r].state != RecordState::Free &&
          !named[r]) {
        ++anomalies.onlyDosNames;
      }
    }
    dosNamed_ = {};
    // Where each folder's names are, for the way up from a folder to the root.
    for (std::size_t i = 0; i < table_.names_.size(); ++i) {
      const NameRecord& n = table_.names_[i];
      if (table_.records_[n.child].isDirectory()) table_.folderNames_.emplace_back(n.child, static_cast<std::uint32_t>(i));
    }
    std::sort(table_.folderNames_.begin(), table_.folderNames_.end());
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
  std::vector<ExtensionTag> reparseParts_;
  std::vector<ExtensionName> extensionNames_;
  std::vector<std::uint32_t> dosNamed_;
  std::vector<Share> shares_;  // what each reading thread found, until it is joined
  bool textOverflow_ = false;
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
  std::vector<NameRecord> names;
  for (const NameRecord& n : names_) {
    if (n.child == file) names.push_back(n);
  }
  return names;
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
    const auto first = std::lower_bound(folderNames_.begin(), folderNames_.end(),
                                        std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(at.record), 0));
    if (first == folderNames_.end() || first->first != at.record ||
        (std::next(first) != folderNames_.end() && std::next(first)->first == at.record)) {
      return Error{"the folder has no single name"};
    }
    const NameRecord& own = names_[first->second];
    names.emplace_back(text(own));
    at = {own.parent, own.parentSequence};
  }
  std::reverse(names.begin(), names.end());
  return names;
}

std::size_t FileTable::memoryBytes() const {
  std::size_t bytes = records_.size() * sizeof(FileRecord) + names_.size() * sizeof(NameRecord) +
                      folderNames_.size() * sizeof(folderNames_.front());
  for (const std::string& text : texts_) bytes += text.size();
  return bytes;
}

Result<FileTable> readFileTable(ByteSource& volume, const ReadOptions& options) {
  try {
    TableBuilder builder(volume, options);
    return builder.build();
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

}  // namespace tessvane::ntfs
