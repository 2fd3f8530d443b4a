/*
 * Writes small NTFS volumes into memory, in the layout that the decoders in ntfs/on_disk read
 * back. Helper functions make attribute specs, recordBytes turns a record's specs into bytes with
 * fixups in place, and VolumeBuilder::build sets the boot sector, the table and the data clusters
 * into one image. One record takes one cluster, so a record's number is also its virtual cluster
 * in $MFT. addData hands out cluster numbers at once, for use in data runs, but its bytes reach
 * the image only in build. build works on copies and leaves the builder unchanged, so it can be
 * called again after further changes.
 */
#include "ntfs/testing/volume_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ntfs/file_table.h"

namespace tessvane::ntfs::testing {
namespace {

// Leaves cluster 0 to the boot sector; parseBootSector refuses a $MFT that starts there.
constexpr std::uint64_t kTableCluster = 16;

// Grows the buffer with zeros when the field reaches past its end. Bits above `width` bytes are
// dropped, which encodeRuns uses to store the low bytes of a negative offset.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t width) {
  if (out.size() < at + width) out.resize(at + width);
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// decodeRuns reads lengths as unsigned, so 255 fits in one byte and 256 takes two.
std::size_t widthOf(std::uint64_t value) {
  std::size_t width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

// The top bit must be left for the sign: 127 fits in one byte, but 128 takes two, because a lone
// 0x80 would be read back as -128. Width 8 stays outside the loop, since its lower bound cannot be
// formed by negating an int64.
std::size_t signedWidthOf(std::int64_t value) {
  for (std::size_t width = 1; width < 8; ++width) {
    const std::int64_t low = -(std::int64_t{1} << (8 * width - 1));
    const std::int64_t high = (std::int64_t{1} << (8 * width - 1)) - 1;
    if (value >= low && value <= high) return width;
  }
  return 8;
}

void appendName(std::vector<std::uint8_t>& out, std::size_t at, std::u16string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) put(out, at + 2 * i, name[i], 2);
}

std::vector<std::uint8_t> attributeBytes(const AttributeSpec& a, std::uint16_t instance) {
  std::vector<std::uint8_t> out;
  const std::size_t headerBytes = a.nonResident ? 0x40 : 0x18;
  const std::size_t nameAt = headerBytes;
  // Content starts on a multiple of 8 after the name, and the total is rounded up too, as
  // attributeAt refuses other lengths. A resident attribute with a two-unit name and 5 bytes of
  // value has the name at 24, the value at 32 and a length of 40.
  const std::size_t contentAt = (nameAt + 2 * a.name.size() + 7) / 8 * 8;
  const std::vector<std::uint8_t>& content = a.nonResident ? a.mapping : a.value;
  const std::size_t length = (contentAt + content.size() + 7) / 8 * 8;
  out.assign(length, 0);
  put(out, 0, a.type, 4);
  put(out, 4, length, 4);
  out[8] = a.nonResident ? 1 : 0;
  out[9] = static_cast<std::uint8_t>(a.name.size());
  put(out, 0x0A, a.name.empty() ? 0 : nameAt, 2);
  put(out, 0x0E, instance, 2);
  appendName(out, nameAt, a.name);
  if (a.nonResident) {
    put(out, 0x10, a.lowestVcn, 8);
    put(out, 0x18, a.highestVcn, 8);
    put(out, 0x20, contentAt, 2);
    put(out, 0x28, a.allocatedSize, 8);
    put(out, 0x30, a.dataSize, 8);
    // The initialized size is set to the data size, so the whole stream counts as written.
    put(out, 0x38, a.dataSize, 8);
  } else {
    put(out, 0x10, a.value.size(), 4);
    put(out, 0x14, contentAt, 2);
  }
  std::copy(content.begin(), content.end(), out.begin() + static_cast<std::ptrdiff_t>(contentAt));
  return out;
}

}  // namespace

// The inverse of decodeRuns. Runs at clusters 100 and 90 are stored as offsets 100 and -10, the
// second as the single byte 0xF6.
std::vector<std::uint8_t> encodeRuns(const std::vector<DataRun>& runs) {
  std::vector<std::uint8_t> out;
  std::int64_t previous = 0;
  for (const DataRun& run : runs) {
    const std::size_t lengthWidth = widthOf(run.clusters);
    std::size_t offsetWidth = 0;
    std::int64_t delta = 0;
    // A hole gets no offset field and leaves `previous` alone, matching how the decoder carries
    // its position across holes.
    if (!run.sparse()) {
      delta = run.lcn - previous;
      offsetWidth = signedWidthOf(delta);
      previous = run.lcn;
    }
    const std::size_t at = out.size();
    out.push_back(static_cast<std::uint8_t>(lengthWidth | (offsetWidth << 4)));
    put(out, at + 1, run.clusters, lengthWidth);
    if (offsetWidth != 0) put(out, at + 1 + lengthWidth, static_cast<std::uint64_t>(delta), offsetWidth);
  }
  // The zero header ends the list and more zeros fill it up to a multiple of 8, so an empty list
  // gives eight zero bytes.
  out.push_back(0);
  while (out.size() % 8 != 0) out.push_back(0);
  return out;
}

AttributeSpec standardInformation(std::uint32_t fileAttributes) {
  AttributeSpec a;
  a.type = kStandardInformation;
  a.value.assign(0x48, 0);
  // Only the attribute bits are set; the rest of the value, times included, stays zero.
  put(a.value, 0x20, fileAttributes, 4);
  return a;
}

AttributeSpec fileName(FileReference parent, std::u16string_view name, std::uint8_t nameSpace) {
  // The length is stored in one byte, so a longer name would be cut without notice, and
  // parseFileName refuses an empty one.
  if (name.empty() || name.size() > 255) throw std::length_error("an NTFS name holds 1 to 255 units");
  AttributeSpec a;
  a.type = kFileName;
  a.value.assign(0x42 + 2 * name.size(), 0);
  put(a.value, 0, parent.raw(), 8);
  a.value[0x40] = static_cast<std::uint8_t>(name.size());
  a.value[0x41] = nameSpace;
  appendName(a.value, 0x42, name);
  return a;
}

// The size is not checked here; a value too big for its record makes recordBytes throw.
AttributeSpec residentData(std::size_t bytes, std::u16string_view streamName) {
  AttributeSpec a;
  a.type = kData;
  a.name = streamName;
  a.value.assign(bytes, 0x5A);
  return a;
}

AttributeSpec nonResidentData(std::uint64_t dataSize, const std::vector<DataRun>& runs, std::uint64_t lowestVcn) {
  AttributeSpec a;
  a.type = kData;
  a.nonResident = true;
  a.mapping = encodeRuns(runs);
  std::uint64_t clusters = 0;
  for (const DataRun& r : runs) clusters += r.clusters;
  a.lowestVcn = lowestVcn;
  // Four and two clusters from VCN 10 end at VCN 15. With no runs and a lowest VCN of 0 this wraps
  // to all ones, the form attributeAt accepts for an attribute without clusters.
  a.highestVcn = lowestVcn + clusters - 1;
  a.allocatedSize = clusters * kClusterBytes;
  a.dataSize = dataSize;
  return a;
}

AttributeSpec reparsePoint(std::uint32_t tag) {
  AttributeSpec a;
  a.type = kReparsePoint;
  a.value.assign(8, 0);
  put(a.value, 0, tag, 4);
  return a;
}

std::vector<std::uint8_t> attributeListValue(const std::vector<ListEntrySpec>& entries) {
  std::vector<std::uint8_t> out;
  for (const ListEntrySpec& e : entries) {
    const std::size_t at = out.size();
    // An unnamed entry has 0x1A bytes of fields, rounded up to 0x20. The name length stays 0, so
    // the name offset set below points at nothing.
    out.resize(at + 0x20, 0);
    put(out, at, e.type, 4);
    put(out, at + 4, 0x20, 2);
    out[at + 7] = 0x1A;
    put(out, at + 8, e.lowestVcn, 8);
    put(out, at + 0x10, e.record.raw(), 8);
  }
  return out;
}

AttributeSpec residentAttributeList(const std::vector<ListEntrySpec>& entries) {
  AttributeSpec a;
  a.type = kAttributeList;
  a.value = attributeListValue(entries);
  return a;
}

std::vector<std::uint8_t> recordBytes(const RecordSpec& spec, std::uint16_t usn) {
  std::vector<std::uint8_t> out(kRecordBytes, 0);
  std::memcpy(out.data(), "FILE", 4);
  constexpr std::size_t kArrayAt = 0x30;
  constexpr std::size_t kStrides = kRecordBytes / 512;
  put(out, 4, kArrayAt, 2);
  put(out, 6, kStrides + 1, 2);
  put(out, 0x10, spec.sequence, 2);
  put(out, 0x12, 1, 2);
  // With two strides the update-sequence array takes six bytes from 0x30 to 0x36; the next
  // multiple of 8 is 0x38, and parseRecordHeader insists on that alignment.
  constexpr std::size_t kFirstAttribute = 0x38;
  put(out, 0x14, kFirstAttribute, 2);
  put(out, 0x16, (spec.inUse ? kRecordInUse : 0) | (spec.directory ? kRecordIsDirectory : 0), 2);
  put(out, 0x1C, kRecordBytes, 4);
  put(out, 0x20, spec.base.raw(), 8);
  std::size_t at = kFirstAttribute;
  std::uint16_t instance = 0;
  for (const AttributeSpec& a : spec.attributes) {
    const std::vector<std::uint8_t> bytes = attributeBytes(a, instance++);
    // The extra 8 bytes keep room for the end marker and its padding, which also count as bytes in
    // use. Attributes are written in the order given, not sorted by type.
    if (at + bytes.size() + 8 > kRecordBytes) throw std::length_error("record spec does not fit a record");
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    at += bytes.size();
  }
  put(out, at, kEndOfAttributes, 4);
  at += 8;
  put(out, 0x18, at, 4);
  put(out, 0x28, instance, 2);
  // The update sequence: the last two bytes of each stride go to the array, the number takes their place.
  put(out, kArrayAt, usn, 2);
  // Has to come after everything else is written, because it moves whatever the attributes put at
  // the stride ends. For the first stride, bytes 510 and 511 go to 0x32 and 0x33; changing them
  // afterwards would make applyFixups report the record as torn.
  for (std::size_t i = 1; i <= kStrides; ++i) {
    const std::size_t end = i * 512 - 2;
    out[kArrayAt + 2 * i] = out[end];
    out[kArrayAt + 2 * i + 1] = out[end + 1];
    put(out, end, usn, 2);
  }
  return out;
}

// Any table has at least 17 records, so one user record always exists. The second initializer
// reads recordCount_, so that member must be declared before nextDataCluster_.
VolumeBuilder::VolumeBuilder(std::uint32_t records)
    : recordCount_(std::max<std::uint32_t>(records, kFirstUserRecord + 1)),
      nextDataCluster_(kTableCluster + 2 * std::uint64_t{recordCount_}) {  // room for any layout of the table
  RecordSpec root;
  root.sequence = kRootRecord;
  root.directory = true;
  // The root is its own parent, and the reference's sequence has to equal the record's sequence
  // set above.
  root.attributes = {standardInformation(kFileHidden | kFileSystem), fileName({kRootRecord, kRootRecord}, u".")};
  records_[kRootRecord] = root;
}

std::uint64_t VolumeBuilder::addData(std::vector<std::uint8_t> bytes) {
  const std::uint64_t cluster = nextDataCluster_;
  // A partly filled last cluster is taken whole. Empty data takes none, so the next call returns
  // the same cluster number.
  nextDataCluster_ += (bytes.size() + kClusterBytes - 1) / kClusterBytes;
  data_.emplace_back(cluster, std::move(bytes));
  return cluster;
}

std::vector<std::uint64_t> VolumeBuilder::tableClusters() const {
  std::vector<std::uint64_t> clusters(recordCount_);
  if (fragmentRuns_ == 0) {
    for (std::uint32_t i = 0; i < recordCount_; ++i) clusters[i] = kTableCluster + i;
    return clusters;
  }
  // fragmentRuns_ is the number of records in a piece, and the pieces are laid out in reverse.
  // With 17 records and pieces of 8, record 0 lies at cluster 32, record 8 at 24 and record 16 at
  // 16. No piece is followed on disk by its successor, so none of them merge into one run, and the
  // offsets between runs are negative.
  const std::uint32_t chunks = (recordCount_ + fragmentRuns_ - 1) / fragmentRuns_;
  for (std::uint32_t i = 0; i < recordCount_; ++i) {
    const std::uint32_t chunk = i / fragmentRuns_;
    clusters[i] = kTableCluster + std::uint64_t{chunks - 1 - chunk} * fragmentRuns_ + i % fragmentRuns_;
  }
  return clusters;
}

std::uint64_t VolumeBuilder::recordOffset(std::uint32_t number) const {
  // Throws std::out_of_range for a number outside the table.
  return tableClusters().at(number) * kClusterBytes;
}

std::vector<std::uint8_t> VolumeBuilder::build() const {
  const std::vector<std::uint64_t> clusters = tableClusters();
  // Enough clusters for the table whichever way it is laid out, and the data after it.
  const std::uint64_t totalClusters = nextDataCluster_ + (fragmentRuns_ == 0 ? 0 : fragmentRuns_) + 1;
  std::vector<std::uint8_t> volume(totalClusters * kClusterBytes, 0);

  std::memcpy(volume.data() + 3, "NTFS    ", 8);
  put(volume, 0x0B, 512, 2);
  volume[0x0D] = kClusterBytes / 512;
  put(volume, 0x28, totalClusters * (kClusterBytes / 512), 8);
  // Taken from the layout, not from kTableCluster, since record 0 of a fragmented table lies
  // further on.
  put(volume, 0x30, clusters[0], 8);
  volume[0x40] = static_cast<std::uint8_t>(-10);  // 2^10 bytes per record
  volume[0x1FE] = 0x55;
  volume[0x1FF] = 0xAA;

  std::vector<DataRun> runs;
  for (std::uint32_t i = 0; i < recordCount_; ++i) {
    // Extends the last run while clusters follow each other. An unfragmented table becomes a
    // single run; the 17 records in pieces of 8 become three, starting at VCN 0, 8 and 16.
    if (!runs.empty() && static_cast<std::uint64_t>(runs.back().lcn) + runs.back().clusters == clusters[i]) {
      ++runs.back().clusters;
    } else {
      runs.push_back({i, 1, static_cast<std::int64_t>(clusters[i])});
    }
  }
  const std::uint64_t tableBytes = std::uint64_t{recordCount_} * kRecordBytes;
  std::map<std::uint32_t, RecordSpec> records = records_;
  // A record 0 supplied by the caller is used as it stands, and then spillTo_ has no effect.
  if (!records.contains(0)) {
    RecordSpec table;
    table.attributes = {standardInformation(kFileHidden | kFileSystem), fileName({kRootRecord, kRootRecord}, u"$MFT")};
    if (spillTo_ && runs.size() > 1) {
      const std::vector<DataRun> first(runs.begin(), runs.begin() + 1);
      const std::vector<DataRun> rest(runs.begin() + 1, runs.end());
      // The list goes in second place, which keeps the attributes ascending by type: 0x10, 0x20,
      // 0x30, 0x80. Its last entry sends the reader to the extension record for the remaining
      // runs.
      table.attributes.insert(table.attributes.begin() + 1,
                              residentAttributeList({{kStandardInformation, 0, {0, 1}},
                                                     {kFileName, 0, {0, 1}},
                                                     {kData, 0, {0, 1}},
                                                     {kData, rest.front().vcn, {*spillTo_, 1}}}));
      AttributeSpec firstPart = nonResidentData(tableBytes, first);
      table.attributes.push_back(firstPart);
      RecordSpec extension;
      // The sequence 1 is what makes isBase() false here, as the base's record number is 0.
      extension.base = {0, 1};
      // Continues at the VCN where the first part stopped. The stream's size is carried by the
      // part that starts at VCN 0, so this one has none.
      AttributeSpec restPart = nonResidentData(0, rest, rest.front().vcn);
      restPart.dataSize = 0;
      extension.attributes = {restPart};
      records[*spillTo_] = extension;
    } else {
      table.attributes.push_back(nonResidentData(tableBytes, runs));
    }
    records[0] = table;
  }
  for (const auto& [number, spec] : records) {
    // Records numbered past the table are left out, as they have no cluster to go to.
    if (number >= recordCount_) continue;
    const std::vector<std::uint8_t> bytes = recordBytes(spec);
    std::copy(bytes.begin(), bytes.end(), volume.begin() + static_cast<std::ptrdiff_t>(clusters[number] * kClusterBytes));
  }
  // Written after the specs, so raw bytes win over a spec of the same number. They get no fixups,
  // are cut at one record, and when shorter leave the rest of the earlier record in place.
  for (const auto& [number, bytes] : raw_) {
    if (number >= recordCount_) continue;
    std::copy(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), kRecordBytes),
              volume.begin() + static_cast<std::ptrdiff_t>(clusters[number] * kClusterBytes));
  }
  // The constructor starts data clusters beyond any layout of the table, so these copies do not
  // overwrite records.
  for (const auto& [cluster, bytes] : data_) {
    std::copy(bytes.begin(), bytes.end(), volume.begin() + static_cast<std::ptrdiff_t>(cluster * kClusterBytes));
  }
  return volume;
}

}  // namespace tessvane::ntfs::testing
