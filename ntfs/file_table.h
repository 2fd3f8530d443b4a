// An NTFS volume's file table ($MFT) read in one sequential pass over a byte source, kept as one
// compact record per file and one per name, and the folder tree those names make.
//
// Pure code: it reads the volume only through ByteSource, so the same reader runs on a raw volume
// (\\.\C:), a block device, an image file or a fuzzer's bytes. Whatever the bytes say, it never reads
// outside a buffer, never loops without end and holds memory in proportion to the records it keeps
// (about 60 bytes and the name's text per file), never the table itself: the table goes through a
// buffer of a fixed size (4 MiB) for each of the (at most four) threads that read and parse it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/on_disk.h"
#include "platform/result.h"

namespace tessvane::ntfs {

// The volume's bytes. `read` fills `out` completely from `offset` or fails. Several threads may read at
// once.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Status read(std::uint64_t offset, MutableBytes out) = 0;
};

// Bytes held in memory (tests, fuzzers): reads past the end fail.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(Bytes bytes) : bytes_(bytes) {}
  Status read(std::uint64_t offset, MutableBytes out) override;

 private:
  Bytes bytes_;
};

// The volume's root folder and the first record that may hold a file of the user's: the records below
// are the system's own files ($MFT, $Bitmap, $Extend, ...), which no listing shows.
inline constexpr std::uint64_t kRootRecord = 5;
inline constexpr std::uint64_t kFirstUserRecord = 16;

enum class RecordState : std::uint8_t {
  Free,     // not in use, never written, or an extension record (folded into its base)
  InUse,    // a base record of a file or folder
  Damaged,  // in use, but torn (fixups fail twice), its attributes malformed, or an extension record
            // its attribute list names is missing: what it holds cannot be trusted
};

// One file as a listing shows it.
struct FileRecord {
  std::int64_t size = 0;              // the unnamed $DATA stream's size; 0 without one
  std::uint32_t fileAttributes = 0;   // $STANDARD_INFORMATION's, plus kFileDirectory for a folder
  std::uint32_t reparseTag = 0;       // with kFileReparsePoint; 0 when the tag could not be read
  std::uint16_t sequence = 0;
  RecordState state = RecordState::Free;

  [[nodiscard]] bool isDirectory() const { return (fileAttributes & kFileDirectory) != 0; }
  [[nodiscard]] bool isReparsePoint() const { return (fileAttributes & kFileReparsePoint) != 0; }
};

// One name of a file in a folder (a file with hard links has several).
struct NameRecord {
  std::uint32_t parent = 0;          // the folder's record
  std::uint32_t child = 0;           // the named file's record
  std::uint32_t textOffset = 0;      // into the table's text part `textPart`
  std::uint16_t textBytes = 0;       // WTF-8
  std::uint16_t parentSequence = 0;  // the folder's sequence number when the name was written
  std::uint16_t childSequence = 0;   // the named file's: with `child` its file reference
  std::uint8_t textPart = 0;         // each thread that read the table kept its names' text apart

  [[nodiscard]] FileReference childReference() const { return {child, childSequence}; }
};

struct ReadOptions {
  // Set by another thread to end the reading early (the read then fails with code kReadStopped).
  const std::atomic<bool>* stop = nullptr;
  // Called now and then, on the calling thread, with the records read so far (rising, the last call with
  // all of them) and the table's record count.
  std::function<void(std::uint64_t read, std::uint64_t total)> progress;
  // The most bytes one read asks for (rounded down to whole records, at least one).
  std::size_t chunkBytes = std::size_t{4} << 20;
  // How many threads read and parse the records: 0 for one per processor (at most four).
  unsigned threads = 0;
  // Called once the table's record count is known, before a record is read: false ends the reading
  // there (code kReadDeclined), for a caller that finds a table that big not worth reading.
  std::function<bool(std::uint64_t records)> beforeRecords;
};

inline constexpr std::uint32_t kReadStopped = 1223;  // ERROR_CANCELLED
inline constexpr std::uint32_t kReadDeclined = 1235;  // ERROR_REQUEST_ABORTED

// What the reading met that a consistent volume does not have. The tree below a folder can still be
// trusted where these do not reach it; callers that need a whole volume's consistency check them.
struct Anomalies {
  std::uint64_t orphanNames = 0;    // a name whose folder is not in use, not a folder, or another file now
  std::uint64_t damagedRecords = 0;
  std::uint64_t unplacedDamaged = 0;  // damaged with no name left to read: where it is is unknown
  std::uint64_t staleExtensions = 0;  // an extension record whose base is gone, reused, or does not list it
  // A file in use whose names are all DOS names: a listing shows it (under its index entry's name), the
  // table, which lists no DOS name, cannot.
  std::uint64_t onlyDosNames = 0;
};

class FileTable {
 public:
  [[nodiscard]] std::uint64_t recordCount() const { return records_.size(); }
  // The record, or nullptr outside the table.
  [[nodiscard]] const FileRecord* record(std::uint64_t number) const {
    return number < records_.size() ? &records_[number] : nullptr;
  }
  [[nodiscard]] std::string_view text(const NameRecord& name) const {
    return name.textPart < texts_.size() ? std::string_view(texts_[name.textPart]).substr(name.textOffset, name.textBytes)
                                         : std::string_view();
  }
  // The names in a folder, ascending by their WTF-8 bytes (the walk's order); the system's own files
  // left out. Empty for anything that is not an in-use folder.
  [[nodiscard]] std::span<const NameRecord> children(std::uint64_t folder) const;
  // Every name of a file, in no particular order. Looks through every name of the volume: for the odd
  // question, not for a loop.
  [[nodiscard]] std::vector<NameRecord> namesOf(std::uint64_t file) const;
  // The names from the volume's root down to `folder` (none for the root itself), following the one
  // name of each folder; an error when the chain does not reach the root (a missing or reused parent,
  // a system file on the way, a cycle) or a folder on it has more than one name.
  [[nodiscard]] Result<std::vector<std::string>> pathFromRoot(FileReference folder) const;
  [[nodiscard]] const Anomalies& anomalies() const { return anomalies_; }
  [[nodiscard]] const Geometry& geometry() const { return geometry_; }
  // The bytes its contents take (room set aside and never written aside), for the benchmarks.
  [[nodiscard]] std::size_t memoryBytes() const;

 private:
  friend class TableBuilder;
  Geometry geometry_;
  std::vector<FileRecord> records_;
  std::vector<NameRecord> names_;  // sorted by parent, then text; only names whose parent is valid
  // For each folder with names: its record and where its first name is in names_, by record.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> folderNames_;
  std::vector<std::string> texts_;
  Anomalies anomalies_;
};

// Reads the boot sector, then $MFT through its data runs (its own attribute list followed when the
// table is so fragmented that its runs do not fit record 0), every record once, in order.
[[nodiscard]] Result<FileTable> readFileTable(ByteSource& volume, const ReadOptions& options = {});

}  // namespace tessvane::ntfs
