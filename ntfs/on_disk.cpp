/*
 * Turns raw volume bytes into checked structures and answers with an error or an outcome code as
 * soon as a value would lead outside its span. The geometry from parseBootSector yields the
 * cluster count that bounds decodeRuns. A file record goes through applyFixups first, then
 * parseRecordHeader, then attributeAt once for each attribute, and a resident $FILE_NAME value
 * goes on to parseFileName. Header and attributes must wait for the fixups, because until then the
 * end of each stride holds check bytes instead of data. No state is kept between calls; the names,
 * values and mappings handed out are views into the caller's buffer, which must outlive them.
 */
#include "ntfs/on_disk.h"

#include <bit>
#include <cstring>
#include <limits>

namespace tessvane::ntfs {
namespace {

// Independent of bytesPerSector: a 1024-byte record has two strides even on a volume with
// 4096-byte sectors.
constexpr std::size_t kFixupStride = 512;

bool isPowerOfTwo(std::uint64_t value) { return value != 0 && std::has_single_bit(value); }

}  // namespace

// The offset is checked first so that the subtraction cannot wrap. Bytes are taken from the
// highest down: 34 12 gives 0x12, then 0x1234. A read that lies only partly inside the span also
// gives 0, not the bytes that were there.
std::uint64_t readLittleEndian(Bytes bytes, std::size_t offset, std::size_t width) {
  if (offset > bytes.size() || width > bytes.size() - offset) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

Result<Geometry> parseBootSector(Bytes sector) {
  // Every field read below lies within these 512 bytes, so a 0 from the read helpers is a real 0
  // on disk, not a read past the end.
  if (sector.size() < kBootSectorBytes) return Error{"boot sector: too short"};
  if (std::memcmp(sector.data() + 3, "NTFS    ", 8) != 0) return Error{"boot sector: not NTFS"};
  Geometry g;
  g.bytesPerSector = read16(sector, 0x0B);
  if (!isPowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 256 || g.bytesPerSector > 4096) {
    return Error{"boot sector: bytes per sector out of range"};
  }
  // Above 0x80 the byte is a negative power of two: volumes with clusters of 64 KiB and more.
  const std::uint8_t sectorsPerCluster = sector[0x0D];
  std::uint64_t clusterBytes = 0;
  if (sectorsPerCluster == 0) return Error{"boot sector: no sectors per cluster"};
  if (sectorsPerCluster <= 0x80) {
    clusterBytes = std::uint64_t{sectorsPerCluster} * g.bytesPerSector;
  } else {
    const unsigned shift = 256u - sectorsPerCluster;
    if (shift > 31) return Error{"boot sector: cluster size out of range"};
    clusterBytes = std::uint64_t{1} << shift;
  }
  // Refuses products such as 3 * 512 = 1536, and the upper bound keeps the value within the 32-bit
  // field it is stored in.
  if (!isPowerOfTwo(clusterBytes) || clusterBytes < g.bytesPerSector || clusterBytes > (std::uint64_t{1} << 31)) {
    return Error{"boot sector: cluster size out of range"};
  }
  g.bytesPerCluster = static_cast<std::uint32_t>(clusterBytes);

  // Read as signed: a positive value counts clusters, anything else is a negated power of two in
  // bytes. 0xF6 is -10 and gives 1024 bytes; 1 with 4096-byte clusters gives 4096. A 0 comes out
  // as one byte, which the range check below refuses.
  const auto recordField = static_cast<std::int8_t>(sector[0x40]);
  std::uint64_t recordBytes = 0;
  if (recordField > 0) {
    recordBytes = std::uint64_t{static_cast<std::uint8_t>(recordField)} * clusterBytes;
  } else {
    const int shift = -static_cast<int>(recordField);
    if (shift > 31) return Error{"boot sector: record size out of range"};
    recordBytes = std::uint64_t{1} << shift;
  }
  // Records hold at least two fixup strides' worth and at most 64 KiB in any volume seen in use.
  if (!isPowerOfTwo(recordBytes) || recordBytes < 2 * kFixupStride || recordBytes > 65536) {
    return Error{"boot sector: record size out of range"};
  }
  g.bytesPerRecord = static_cast<std::uint32_t>(recordBytes);

  g.totalSectors = read64(sector, 0x28);
  g.mftCluster = read64(sector, 0x30);
  // Dividing the maximum keeps the product in volumeBytes() from wrapping.
  if (g.totalSectors == 0 || g.totalSectors > (std::numeric_limits<std::uint64_t>::max() / g.bytesPerSector)) {
    return Error{"boot sector: volume size out of range"};
  }
  // Rounds down, so a partial cluster at the volume's end does not count as a place for $MFT.
  const std::uint64_t clusters = g.volumeBytes() / clusterBytes;
  if (g.mftCluster == 0 || g.mftCluster >= clusters) return Error{"boot sector: $MFT lies outside the volume"};
  return g;
}

// Each run is a header byte (low half the width of the length, high half the width of the offset),
// then the length, then an offset relative to the previous stored run. For example 11 04 10 11 02
// FC 00 from VCN 0 gives four clusters at 16, then two clusters for VCN 4 at 16 - 4 = 12.
Result<std::vector<DataRun>> decodeRuns(Bytes mapping, std::uint64_t firstVcn, std::uint64_t volumeClusters) {
  std::vector<DataRun> runs;
  std::uint64_t vcn = firstVcn;
  std::int64_t lcn = 0;
  std::uint64_t total = 0;
  std::size_t at = 0;
  while (at < mapping.size()) {
    const std::uint8_t header = mapping[at];
    // The only successful way out; a mapping that starts with 0 gives an empty list.
    if (header == 0) return runs;
    const std::size_t lengthWidth = header & 0x0F;
    const std::size_t offsetWidth = header >> 4;
    if (lengthWidth == 0 || lengthWidth > 8 || offsetWidth > 8) return Error{"data runs: field width out of range"};
    if (mapping.size() - at - 1 < lengthWidth + offsetWidth) return Error{"data runs: cut short"};
    const std::uint64_t clusters = readLittleEndian(mapping, at + 1, lengthWidth);
    // Holes count towards the total as well. The run is checked alone before it is added, so both
    // terms of the sum are at most volumeClusters.
    if (clusters == 0 || clusters > volumeClusters || total + clusters > volumeClusters) {
      return Error{"data runs: run length out of range"};
    }
    DataRun run{vcn, clusters, -1};
    // Without an offset field the run is a hole. lcn is left as it was, so the next offset counts
    // from the last stored run.
    if (offsetWidth != 0) {
      std::uint64_t raw = readLittleEndian(mapping, at + 1 + lengthWidth, offsetWidth);
      // Extends the sign: a one-byte 0xFC becomes -4. Eight-byte offsets are already complete, and
      // shifting by 64 bits would be undefined.
      if (offsetWidth < 8 && (raw >> (offsetWidth * 8 - 1)) != 0) raw |= ~std::uint64_t{0} << (offsetWidth * 8);
      const auto delta = static_cast<std::int64_t>(raw);
      // Both stay far inside int64 once checked against the volume, so the sum cannot overflow.
      if (delta > static_cast<std::int64_t>(volumeClusters) || delta < -static_cast<std::int64_t>(volumeClusters)) {
        return Error{"data runs: cluster out of range"};
      }
      lcn += delta;
      if (lcn < 0 || static_cast<std::uint64_t>(lcn) >= volumeClusters ||
          clusters > volumeClusters - static_cast<std::uint64_t>(lcn)) {
        return Error{"data runs: cluster out of range"};
      }
      run.lcn = lcn;
    }
    runs.push_back(run);
    vcn += clusters;
    total += clusters;
    at += 1 + lengthWidth + offsetWidth;
  }
  return Error{"data runs: no end marker"};
}

// Changes the record, so it must run once on freshly read bytes: a second pass would compare
// restored data with the check bytes and normally report Torn.
FixupOutcome applyFixups(MutableBytes record, std::size_t* intactBytes) {
  if (intactBytes != nullptr) *intactBytes = 0;
  if (record.size() < kFixupStride || record.size() % kFixupStride != 0) return FixupOutcome::Torn;
  if (std::memcmp(record.data(), "BAAD", 4) == 0) return FixupOutcome::Torn;
  if (std::memcmp(record.data(), "FILE", 4) != 0) return FixupOutcome::NotARecord;
  const Bytes view(record.data(), record.size());
  const std::uint16_t arrayOffset = read16(view, 4);
  const std::uint16_t arrayCount = read16(view, 6);
  const std::size_t strides = record.size() / kFixupStride;
  // The array holds the check number and one saved pair per stride, so 3 entries for 1024 bytes.
  // It must end before the first stride's last two bytes, or restoring that stride would overwrite
  // the array itself.
  if (arrayCount != strides + 1 || arrayOffset % 2 != 0 || arrayOffset < 0x28 ||
      arrayOffset + 2u * arrayCount > kFixupStride - 2) {
    return FixupOutcome::Torn;
  }
  const std::uint8_t check0 = record[arrayOffset];
  const std::uint8_t check1 = record[arrayOffset + 1];
  std::size_t matching = 0;
  // Counts before changing anything. Strides from the first mismatch on stay untouched, even if a
  // later one would match.
  while (matching < strides) {
    const std::size_t end = (matching + 1) * kFixupStride - 2;
    if (record[end] != check0 || record[end + 1] != check1) break;
    ++matching;
  }
  for (std::size_t i = 1; i <= matching; ++i) {
    const std::size_t end = i * kFixupStride - 2;
    record[end] = record[arrayOffset + 2 * i];
    record[end + 1] = record[arrayOffset + 2 * i + 1];
  }
  if (matching < strides) {
    if (intactBytes != nullptr) *intactBytes = matching * kFixupStride;
    return FixupOutcome::Torn;
  }
  return FixupOutcome::Applied;
}

Result<RecordHeader> parseRecordHeader(Bytes record) {
  if (record.size() < 0x30) return Error{"file record: too short"};
  RecordHeader h;
  h.sequence = read16(record, 0x10);
  h.firstAttribute = read16(record, 0x14);
  h.flags = read16(record, 0x16);
  h.bytesInUse = read32(record, 0x18);
  h.base = FileReference::fromRaw(read64(record, 0x20));
  // Together with the next check this guarantees what forEachAttribute builds on: bytesInUse fits
  // the record, and the first attribute starts inside it.
  if (h.bytesInUse > record.size() || h.bytesInUse < 0x30) return Error{"file record: bytes in use out of range"};
  if (h.firstAttribute < 0x30 || h.firstAttribute % 8 != 0 || h.firstAttribute >= h.bytesInUse) {
    return Error{"file record: attributes start out of range"};
  }
  return h;
}

// `at` must not lie past the end of `inUse`, or the subtractions wrap. `length` is not written
// when the end marker is found.
Result<std::optional<Attribute>> attributeAt(Bytes inUse, std::size_t at, std::size_t& length) {
  // The end marker needs only its four type bytes, so it is looked for before a whole header is
  // demanded.
  if (inUse.size() - at < 4) return Error{"file record: attribute cut short"};
  Attribute a;
  a.type = read32(inUse, at);
  if (a.type == kEndOfAttributes) return std::optional<Attribute>{};
  if (inUse.size() - at < 0x18) return Error{"file record: attribute cut short"};
  length = read32(inUse, at + 4);
  // The minimum also makes the caller's walk advance at every step, so a zero length cannot hold
  // it in place.
  if (length < 0x18 || length % 8 != 0 || length > inUse.size() - at) {
    return Error{"file record: attribute length out of range"};
  }
  const Bytes attribute = inUse.subspan(at, length);
  a.nonResident = attribute[8] != 0;
  const std::uint8_t nameLength = attribute[9];
  const std::uint16_t nameOffset = read16(attribute, 0x0A);
  a.flags = read16(attribute, 0x0C);
  if (nameLength != 0) {
    if (nameOffset > length || 2u * nameLength > length - nameOffset) return Error{"file record: attribute name out of range"};
    a.name = attribute.subspan(nameOffset, 2u * nameLength);
  }
  if (!a.nonResident) {
    const std::uint32_t valueLength = read32(attribute, 0x10);
    const std::uint16_t valueOffset = read16(attribute, 0x14);
    if (valueOffset > length || valueLength > length - valueOffset) return Error{"file record: value out of range"};
    a.value = attribute.subspan(valueOffset, valueLength);
    a.dataSize = valueLength;
    a.allocatedSize = valueLength;
    return std::optional<Attribute>{a};
  }
  if (length < 0x40) return Error{"file record: non-resident attribute cut short"};
  a.lowestVcn = read64(attribute, 0x10);
  a.highestVcn = read64(attribute, 0x18);
  const std::uint16_t mappingOffset = read16(attribute, 0x20);
  a.allocatedSize = read64(attribute, 0x28);
  a.dataSize = read64(attribute, 0x30);
  if (mappingOffset < 0x40 || mappingOffset > length) return Error{"file record: data runs out of range"};
  // The span runs to the attribute's end, padding included; decodeRuns stops at the zero header.
  a.mapping = attribute.subspan(mappingOffset);
  // An attribute without clusters has lowest VCN 0 and highest VCN all ones; adding 1 wraps to 0
  // and lets it pass. The size limit keeps dataSize representable as a signed 64-bit file size.
  if (a.lowestVcn > a.highestVcn + 1 || a.dataSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Error{"file record: non-resident attribute out of range"};
  }
  return std::optional<Attribute>{a};
}

// The fixed part takes 0x42 bytes and the length byte counts UTF-16 units, so a three-unit name
// needs a value of at least 0x48 bytes.
Result<FileNameValue> parseFileName(Bytes value) {
  if (value.size() < 0x42) return Error{"file name: cut short"};
  FileNameValue name;
  name.parent = FileReference::fromRaw(read64(value, 0));
  name.fileAttributes = read32(value, 0x38);
  const std::uint8_t units = value[0x40];
  name.nameSpace = value[0x41];
  if (units == 0 || value.size() - 0x42 < 2u * units) return Error{"file name: name out of range"};
  if (name.nameSpace > kWin32AndDosNamespace) return Error{"file name: unknown namespace"};
  name.name = value.subspan(0x42, 2u * units);
  return name;
}

}  // namespace tessvane::ntfs
