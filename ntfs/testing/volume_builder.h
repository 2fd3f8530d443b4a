// Small NTFS volumes built byte by byte, for the reader's tests and fuzzers: a boot sector, a $MFT of
// 1 KiB records (one cluster each, so that the table can be laid out in any order of clusters to
// fragment it), and whatever records and attributes a test describes. Only what the reader looks at is
// written; the rest of each structure stays zero.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ntfs/on_disk.h"

namespace tessvane::ntfs::testing {

inline constexpr std::uint32_t kClusterBytes = 1024;
inline constexpr std::uint32_t kRecordBytes = 1024;

// Mapping pairs for runs (lcn < 0: sparse), ending in the zero byte.
std::vector<std::uint8_t> encodeRuns(const std::vector<DataRun>& runs);

struct AttributeSpec {
  std::uint32_t type = 0;
  std::u16string name;  // the attribute's own name (a named stream), not a file name
  // Resident: the value. Non-resident: `mapping`, with the sizes and VCNs below.
  bool nonResident = false;
  std::vector<std::uint8_t> value;
  std::vector<std::uint8_t> mapping;
  std::uint64_t lowestVcn = 0;
  std::uint64_t highestVcn = 0;
  std::uint64_t allocatedSize = 0;
  std::uint64_t dataSize = 0;
};

AttributeSpec standardInformation(std::uint32_t fileAttributes);
AttributeSpec fileName(FileReference parent, std::u16string_view name, std::uint8_t nameSpace = kWin32Namespace);
AttributeSpec residentData(std::size_t bytes, std::u16string_view streamName = {});
AttributeSpec nonResidentData(std::uint64_t dataSize, const std::vector<DataRun>& runs, std::uint64_t lowestVcn = 0);
AttributeSpec reparsePoint(std::uint32_t tag);
struct ListEntrySpec {
  std::uint32_t type = 0;
  std::uint64_t lowestVcn = 0;
  FileReference record;
};
std::vector<std::uint8_t> attributeListValue(const std::vector<ListEntrySpec>& entries);
AttributeSpec residentAttributeList(const std::vector<ListEntrySpec>& entries);

struct RecordSpec {
  std::uint16_t sequence = 1;
  bool inUse = true;
  bool directory = false;
  FileReference base;  // record 0: a base record
  std::vector<AttributeSpec> attributes;
};

// A whole record's bytes with fixups applied for writing (update sequence number `usn`).
std::vector<std::uint8_t> recordBytes(const RecordSpec& spec, std::uint16_t usn = 1);

class VolumeBuilder {
 public:
  // A volume with room for `records` records (at least 17), the root folder in record 5.
  explicit VolumeBuilder(std::uint32_t records = 32);

  // Records besides $MFT (0) and the root (5), which the builder writes itself unless replaced.
  void set(std::uint32_t number, RecordSpec spec) { records_[number] = std::move(spec); }
  // Writes `bytes` as the record's raw bytes instead of building it (torn records and such).
  void setRaw(std::uint32_t number, std::vector<std::uint8_t> bytes) { raw_[number] = std::move(bytes); }
  // Lays the table's clusters out back to front in runs of `clustersPerRun`, so that its data runs
  // go backwards and forwards across the volume.
  void fragmentTable(std::uint32_t clustersPerRun) { fragmentRuns_ = clustersPerRun; }
  // Keeps only the first run in record 0 and the rest in extension record `extension`, named by
  // record 0's attribute list, as the system does when $MFT itself is too fragmented for one record.
  void spillTableRuns(std::uint32_t extension) { spillTo_ = extension; }
  // Clusters past the table for a test's own data (non-resident attribute lists): the first free
  // cluster, after which `bytes` are written when the volume is built.
  std::uint64_t addData(std::vector<std::uint8_t> bytes);

  [[nodiscard]] std::vector<std::uint8_t> build() const;
  // Where record `number` lies in the built volume.
  [[nodiscard]] std::uint64_t recordOffset(std::uint32_t number) const;

  [[nodiscard]] std::uint32_t recordCount() const { return recordCount_; }

 private:
  [[nodiscard]] std::vector<std::uint64_t> tableClusters() const;

  std::uint32_t recordCount_;
  std::map<std::uint32_t, RecordSpec> records_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> raw_;
  std::uint32_t fragmentRuns_ = 0;
  std::optional<std::uint32_t> spillTo_;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> data_;
  std::uint64_t nextDataCluster_;
};

}  // namespace tessvane::ntfs::testing
