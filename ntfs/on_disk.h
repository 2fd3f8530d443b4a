// The NTFS structures the file-table reader needs, decoded from bytes: the boot sector, data runs,
// update-sequence fixups, the file record header and its attributes. Pure functions over spans: every
// offset and length read from the disk is checked against the span before it is used, so that any
// bytes at all (a damaged volume, a fuzzer) give an error value, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.h"

namespace tessvane::ntfs {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// Little-endian reads that return 0 past the end; callers check the span first where it matters.
[[nodiscard]] std::uint64_t readLittleEndian(Bytes bytes, std::size_t offset, std::size_t width);
[[nodiscard]] inline std::uint16_t read16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(readLittleEndian(b, at, 2));
}
[[nodiscard]] inline std::uint32_t read32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(readLittleEndian(b, at, 4));
}
[[nodiscard]] inline std::uint64_t read64(Bytes b, std::size_t at) { return readLittleEndian(b, at, 8); }

// A file's identity on the volume: its record number (48 bits) and that record's sequence number,
// which changes each time the record is reused for another file.
struct FileReference {
  std::uint64_t record = 0;
  std::uint16_t sequence = 0;

  [[nodiscard]] static FileReference fromRaw(std::uint64_t raw) {
    return {raw & 0x0000FFFFFFFFFFFFull, static_cast<std::uint16_t>(raw >> 48)};
  }
  [[nodiscard]] std::uint64_t raw() const { return record | (static_cast<std::uint64_t>(sequence) << 48); }
  friend bool operator==(const FileReference&, const FileReference&) = default;
};

// The volume's geometry from its boot sector.
struct Geometry {
  std::uint32_t bytesPerSector = 0;
  std::uint32_t bytesPerCluster = 0;
  std::uint32_t bytesPerRecord = 0;  // one file record
  std::uint64_t totalSectors = 0;
  std::uint64_t mftCluster = 0;  // where $MFT's first record lies
  [[nodiscard]] std::uint64_t volumeBytes() const { return totalSectors * bytesPerSector; }
};

inline constexpr std::size_t kBootSectorBytes = 512;

// The boot sector's NTFS fields, checked for sane values (power-of-two sector, cluster and record
// sizes, the record size in its negative "2^-n bytes" encoding too, $MFT inside the volume).
[[nodiscard]] Result<Geometry> parseBootSector(Bytes sector);

// One extent of an attribute's clusters: `clusters` clusters from virtual cluster `vcn` on, at logical
// cluster `lcn` of the volume, or not stored at all (a sparse hole, lcn < 0).
struct DataRun {
  std::uint64_t vcn = 0;
  std::uint64_t clusters = 0;
  std::int64_t lcn = -1;
  [[nodiscard]] bool sparse() const { return lcn < 0; }
};

// The mapping pairs of a non-resident attribute, starting at `firstVcn`. Refused: a run of zero
// clusters, a field wider than 8 bytes, a mapping that runs past the span, clusters outside
// [0, volumeClusters), more than `volumeClusters` clusters in all (no file is bigger than its volume).
[[nodiscard]] Result<std::vector<DataRun>> decodeRuns(Bytes mapping, std::uint64_t firstVcn,
                                                     std::uint64_t volumeClusters);

// Update-sequence fixups, in place, over a multi-sector record ("FILE", "INDX"): the last two bytes of
// every 512-byte stride must hold the sequence number and get back the bytes saved in the array.
enum class FixupOutcome {
  Applied,
  NotARecord,  // no "FILE" signature: a record never written (zeros) or something else
  Torn,        // "BAAD", a broken update-sequence array, or a stride whose end does not match: the
               // record was written in part
};
// When torn by a stride whose end does not match, the strides before it are still put right and
// `intactBytes` (if given) says how many bytes from the start can be read; 0 in every other case.
[[nodiscard]] FixupOutcome applyFixups(MutableBytes record, std::size_t* intactBytes = nullptr);

// Record header flags and the attribute types the reader looks at.
inline constexpr std::uint16_t kRecordInUse = 0x0001;
inline constexpr std::uint16_t kRecordIsDirectory = 0x0002;

inline constexpr std::uint32_t kStandardInformation = 0x10;
inline constexpr std::uint32_t kAttributeList = 0x20;
inline constexpr std::uint32_t kFileName = 0x30;
inline constexpr std::uint32_t kData = 0x80;
inline constexpr std::uint32_t kReparsePoint = 0xC0;
inline constexpr std::uint32_t kEndOfAttributes = 0xFFFFFFFF;

// File attribute bits as a listing reports them.
inline constexpr std::uint32_t kFileReadOnly = 0x0001;
inline constexpr std::uint32_t kFileHidden = 0x0002;
inline constexpr std::uint32_t kFileSystem = 0x0004;
inline constexpr std::uint32_t kFileDirectory = 0x0010;
inline constexpr std::uint32_t kFileReparsePoint = 0x0400;

// Reparse tags whose target is another name (symbolic links, junctions) carry this bit.
inline constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

// $FILE_NAME namespaces: a name in the DOS namespace alone is the short 8.3 alias of another name.
inline constexpr std::uint8_t kPosixNamespace = 0;
inline constexpr std::uint8_t kWin32Namespace = 1;
inline constexpr std::uint8_t kDosNamespace = 2;
inline constexpr std::uint8_t kWin32AndDosNamespace = 3;

struct RecordHeader {
  std::uint16_t sequence = 0;
  std::uint16_t flags = 0;
  FileReference base;  // all zero for a base record ($MFT's own extensions name record 0)
  std::uint32_t firstAttribute = 0;
  std::uint32_t bytesInUse = 0;
  [[nodiscard]] bool inUse() const { return (flags & kRecordInUse) != 0; }
  [[nodiscard]] bool isDirectory() const { return (flags & kRecordIsDirectory) != 0; }
  [[nodiscard]] bool isBase() const { return base.record == 0 && base.sequence == 0; }
};

// The header of a record whose fixups were applied; an error when its attribute area lies outside it.
[[nodiscard]] Result<RecordHeader> parseRecordHeader(Bytes record);

// One attribute of a record, its fields checked against the record.
struct Attribute {
  std::uint32_t type = 0;
  bool nonResident = false;
  std::span<const std::uint8_t> name;  // UTF-16LE bytes
  std::uint16_t flags = 0;
  // Resident: the value. Non-resident: the mapping pairs.
  Bytes value;
  Bytes mapping;
  std::uint64_t lowestVcn = 0;
  std::uint64_t highestVcn = 0;
  std::uint64_t allocatedSize = 0;
  std::uint64_t dataSize = 0;
  [[nodiscard]] bool unnamed() const { return name.empty(); }
};

// Calls `visit(const Attribute&)` for each attribute of the record in order; returns an error when an
// attribute's length or any of its offsets leaves the record's bytes in use (what came before was
// visited). `visit` returns false to stop early.
template <typename Visit>
Status forEachAttribute(Bytes record, const RecordHeader& header, Visit&& visit);

// Decodes one attribute at `at`; nothing at the end marker; an error when malformed.
[[nodiscard]] Result<std::optional<Attribute>> attributeAt(Bytes inUse, std::size_t at, std::size_t& length);

template <typename Visit>
Status forEachAttribute(Bytes record, const RecordHeader& header, Visit&& visit) {
  const Bytes inUse = record.first(header.bytesInUse);
  std::size_t at = header.firstAttribute;
  while (at < inUse.size()) {
    std::size_t length = 0;
    Result<std::optional<Attribute>> attribute = attributeAt(inUse, at, length);
    if (!attribute.ok()) return attribute.takeError();
    if (!attribute->has_value()) return success();
    if (!visit(**attribute)) return success();
    at += length;
  }
  return Error{"file record: attributes run past the end of the record"};
}

// $FILE_NAME's value.
struct FileNameValue {
  FileReference parent;
  std::uint32_t fileAttributes = 0;
  std::uint8_t nameSpace = 0;
  Bytes name;  // UTF-16LE, 2 bytes per unit, at least one unit
};
[[nodiscard]] Result<FileNameValue> parseFileName(Bytes value);

// One entry of an $ATTRIBUTE_LIST value: which record holds (part of) which attribute.
struct AttributeListEntry {
  std::uint32_t type = 0;
  std::uint64_t lowestVcn = 0;
  FileReference record;
};
// Calls `visit(const AttributeListEntry&)` for each entry; an error when an entry is malformed.
template <typename Visit>
Status forEachListEntry(Bytes list, Visit&& visit) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (list.size() - at < 0x1A) return Error{"attribute list: an entry is cut short"};
    const std::uint16_t length = read16(list, at + 4);
    if (length < 0x1A || length > list.size() - at) {
      return Error{"attribute list: an entry's length is out of range"};
    }
    const std::uint8_t nameLength = list[at + 6];
    const std::uint8_t nameOffset = list[at + 7];
    if (nameLength != 0 && (nameOffset < 0x1A || nameOffset + 2u * nameLength > length)) {
      return Error{"attribute list: an entry's name lies outside it"};
    }
    visit(AttributeListEntry{read32(list, at), read64(list, at + 8), FileReference::fromRaw(read64(list, at + 0x10))});
    at += length;
  }
  return success();
}

}  // namespace tessvane::ntfs
