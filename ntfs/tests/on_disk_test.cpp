/*
 * Feeds the NTFS parsers byte buffers held in memory, so the expected results follow from bytes
 * the tests control. Many refusal cases change one field of valid input, which ties the failure to
 * that field. A file record goes through the parsers in a fixed order: fixups, then the header,
 * then the attribute walk, which starts from the parsed header.
 */
#include "ntfs/on_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/testing/volume_builder.h"

namespace tessvane::ntfs {
namespace {

// With sane arguments the sector parses, so a caller can spoil one value at a time. Fields are
// little-endian: 0x10 in the third byte of the count at 0x28 is 0x10 << 16 = 0x100000 sectors.
std::vector<std::uint8_t> bootSector(std::uint16_t sectorBytes, std::uint8_t sectorsPerCluster, std::int8_t recordField) {
  std::vector<std::uint8_t> s(512, 0);
  std::memcpy(s.data() + 3, "NTFS    ", 8);
  s[0x0B] = static_cast<std::uint8_t>(sectorBytes);
  s[0x0C] = static_cast<std::uint8_t>(sectorBytes >> 8);
  s[0x0D] = sectorsPerCluster;
  s[0x28] = 0x00;
  s[0x2A] = 0x10;  // 0x100000 sectors
  s[0x30] = 4;
  s[0x40] = static_cast<std::uint8_t>(recordField);
  return s;
}

TEST(BootSector, ReadsGeometryInEveryEncodingOfTheRecordSize) {
  struct Case {
    std::uint16_t sectorBytes;
    std::uint8_t sectorsPerCluster;
    std::int8_t recordField;
    std::uint32_t clusterBytes;
    std::uint32_t recordBytes;
  };
  // A negative record field is a power of two in bytes, so -12 means 2^12 = 4096; a positive one
  // counts clusters, so 1 gives the 2 * 512 = 1024 bytes of one cluster.
  const Case cases[] = {
      {512, 8, -10, 4096, 1024},     // the usual volume: 2^10 bytes per record
      {4096, 1, -12, 4096, 4096},    // 4Kn disks
      {512, 2, 1, 1024, 1024},       // a positive count of clusters per record
      {512, 0xF0, -10, 65536, 1024}, // 64 KiB clusters: sectors per cluster as a negative power of two
  };
  for (const Case& c : cases) {
    Result<Geometry> g = parseBootSector(bootSector(c.sectorBytes, c.sectorsPerCluster, c.recordField));
    ASSERT_TRUE(g.ok()) << g.error().text;
    EXPECT_EQ(g->bytesPerCluster, c.clusterBytes);
    EXPECT_EQ(g->bytesPerRecord, c.recordBytes);
    EXPECT_EQ(g->mftCluster, 4u);
  }
}

TEST(BootSector, RefusesWhatIsNotASaneNtfsBootSector) {
  std::vector<std::uint8_t> notNtfs = bootSector(512, 8, -10);
  std::memcpy(notNtfs.data() + 3, "EXFAT   ", 8);
  std::vector<std::uint8_t> mftOutside = bootSector(512, 8, -10);
  // Cluster 0xFF00000000FF, far past the 0x100000 / 8 = 131072 clusters of this volume.
  mftOutside[0x30] = 0xFF;
  mftOutside[0x35] = 0xFF;
  const std::vector<std::uint8_t> bad[] = {
      notNtfs,
      bootSector(500, 8, -10),   // sector size not a power of two
      bootSector(512, 0, -10),   // no sectors per cluster
      bootSector(512, 3, -10),   // cluster size not a power of two
      bootSector(512, 8, -40),   // record size beyond any real one
      bootSector(512, 8, -8),    // a record of 256 bytes cannot hold its fixups
      bootSector(512, 8, 0),     // no record size
      mftOutside,
      std::vector<std::uint8_t>(100, 0),
  };
  for (const auto& sector : bad) EXPECT_FALSE(parseBootSector(sector).ok());
}

// On disk a position is a signed step from the last run that has one. The steps here are 100, -60,
// none for the hole, 69960 (from 40, across the hole) and -69995.
TEST(DataRuns, DecodeRelativeClustersSparseHolesAndRefuseWhatLeavesTheVolume) {
  using testing::encodeRuns;
  const std::vector<DataRun> runs = {{0, 4, 100}, {4, 2, 40}, {6, 8, -1}, {14, 300, 70000}, {314, 1, 5}};
  Result<std::vector<DataRun>> decoded = decodeRuns(encodeRuns(runs), 0, 1'000'000);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text;
  ASSERT_EQ(decoded->size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ((*decoded)[i].vcn, runs[i].vcn);
    EXPECT_EQ((*decoded)[i].clusters, runs[i].clusters);
    EXPECT_EQ((*decoded)[i].lcn, runs[i].sparse() ? -1 : runs[i].lcn);
  }

  // The low half of a header byte is the width of the length, the high half that of the step. The
  // nine-byte length holds just the value 1, so its width is what must be refused.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {0x11, 0x04},                    // cut short
      {0x11, 0x04, 0x10},              // no end marker
      {0x11, 0x00, 0x10, 0x00},        // a run of no clusters
      {0x19, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00},  // a nine-byte length
      {0x11, 0x04, 0xF0, 0x00},        // before cluster 0 (-16)
      {0x31, 0x04, 0x00, 0x00, 0x10, 0x00},  // past the volume's end
      {0x21, 0x10, 0xFF, 0x7F, 0x00},  // starts inside, runs past the end
  };
  for (const auto& mapping : bad) EXPECT_FALSE(decodeRuns(mapping, 0, 1000).ok());
}

TEST(Fixups, PutBackTheSavedBytesAndTellATornRecordByItsFirstBadStride) {
  testing::RecordSpec spec;
  spec.attributes = {testing::fileName({5, 5}, u"name")};
  const std::vector<std::uint8_t> good = testing::recordBytes(spec, 7);

  std::vector<std::uint8_t> record = good;
  // A start value other than 0, so the check below shows that success sets it too.
  std::size_t intact = 99;
  EXPECT_EQ(applyFixups(record, &intact), FixupOutcome::Applied);
  EXPECT_EQ(intact, 0u);
  EXPECT_EQ(read16(record, 0x10), 1);  // the header reads as written

  std::vector<std::uint8_t> secondTorn = good;
  // The last two bytes of each 512-byte stride must match the record's sequence number; one
  // flipped bit here spoils the second stride and leaves the first 512 bytes intact.
  secondTorn[1022] ^= 1;
  EXPECT_EQ(applyFixups(secondTorn, &intact), FixupOutcome::Torn);
  EXPECT_EQ(intact, 512u);

  std::vector<std::uint8_t> firstTorn = good;
  firstTorn[510] ^= 1;
  EXPECT_EQ(applyFixups(firstTorn, &intact), FixupOutcome::Torn);
  EXPECT_EQ(intact, 0u);

  std::vector<std::uint8_t> baad = good;
  std::memcpy(baad.data(), "BAAD", 4);
  EXPECT_EQ(applyFixups(baad), FixupOutcome::Torn);

  std::vector<std::uint8_t> arrayTooLong = good;
  // The count covers the sequence number and one entry per stride, so 9 claims 8 strides, or 4096
  // bytes.
  arrayTooLong[6] = 9;
  EXPECT_EQ(applyFixups(arrayTooLong), FixupOutcome::Torn);

  std::vector<std::uint8_t> zeros(1024, 0);
  EXPECT_EQ(applyFixups(zeros), FixupOutcome::NotARecord);
}

TEST(Attributes, AMalformedLengthEndsTheWalkWithAnErrorInsteadOfReadingOn) {
  testing::RecordSpec spec;
  spec.attributes = {testing::standardInformation(0), testing::fileName({5, 5}, u"x")};
  std::vector<std::uint8_t> record = testing::recordBytes(spec);
  ASSERT_EQ(applyFixups(record), FixupOutcome::Applied);
  Result<RecordHeader> header = parseRecordHeader(record);
  ASSERT_TRUE(header.ok());

  int seen = 0;
  EXPECT_TRUE(forEachAttribute(record, *header, [&](const Attribute&) { return ++seen, true; }).ok());
  EXPECT_EQ(seen, 2);

  // A length of 0 would keep the walk in place, 8 is shorter than an attribute header, 0x19 is no
  // multiple of 8, and 0x10000 runs past the record.
  const std::uint32_t lengths[] = {0, 8, 0x19, 0x10000};
  for (const std::uint32_t length : lengths) {
    std::vector<std::uint8_t> broken = record;
    std::memcpy(broken.data() + header->firstAttribute + 4, &length, 4);
    seen = 0;
    EXPECT_FALSE(forEachAttribute(broken, *header, [&](const Attribute&) { return ++seen, true; }).ok()) << length;
    // The first attribute is the damaged one, so its length must be checked before the callback
    // runs.
    EXPECT_EQ(seen, 0);
  }
}

}  // namespace
}  // namespace tessvane::ntfs
