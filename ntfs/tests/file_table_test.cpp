/*
 * Tests that turn volumes described in memory into bytes, read them with readFileTable and check
 * the FileTable that comes back: names per folder, sizes, attributes, paths and the anomaly
 * counters. A typical test fills a VolumeBuilder through folder() and file(), builds it, passes
 * the bytes to read() and then queries the table through childNames(), referenceOf() and
 * recordOf(). Two ByteSource classes stand between the bytes and the reader where a test needs
 * reads that go wrong: one damages a record for a number of reads, the other throws. Several tests
 * repeat a reading with other thread counts and chunk sizes, since the result must not depend on
 * either.
 */
#include "ntfs/file_table.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ntfs/testing/volume_builder.h"

namespace tessvane::ntfs {
namespace {

using testing::RecordSpec;
using testing::VolumeBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A reference matches only when both record and sequence agree, so the root's sequence has to be
// given too; here it is the same number as its record.
constexpr FileReference kRoot{kRootRecord, kRootRecord};

// The standard information carries no attribute bits; what marks the record as a folder is its
// directory flag. Children must name this same sequence in their parent reference, or they do not
// belong to the folder.
RecordSpec folder(FileReference parent, std::u16string_view name, std::uint16_t sequence = 1) {
  RecordSpec r;
  r.sequence = sequence;
  r.directory = true;
  r.attributes = {testing::standardInformation(0), testing::fileName(parent, name)};
  return r;
}

// Tests edit the result by position: attributes[0] is the standard information, [1] the name, [2]
// the data, and pop_back() removes the data. A change of this order would break them without a
// compile error.
RecordSpec file(FileReference parent, std::u16string_view name, std::size_t size = 10) {
  RecordSpec r;
  r.attributes = {testing::standardInformation(0x20), testing::fileName(parent, name), testing::residentData(size)};
  return r;
}

// The source ends with this call, and a volume passed as v.build() ends with the caller's
// statement, so the table returned has to stand on its own, without reading from either later.
Result<FileTable> read(const std::vector<std::uint8_t>& volume, const ReadOptions& options = {}) {
  MemoryByteSource source(volume);
  return readFileTable(source, options);
}

// Keeps the order in which children() yields the names, so that comparisons with ElementsAre check
// the sorting as well as the contents.
std::vector<std::string> childNames(const FileTable& table, std::uint64_t folder) {
  std::vector<std::string> names;
  for (const NameRecord& n : table.children(folder)) names.emplace_back(table.text(n));
  return names;
}

// Gives a pointer to the element itself, valid no longer than the table, or null when the folder
// lists no such name. The comparison is exact, case included.
const NameRecord* child(const FileTable& table, std::uint64_t folder, std::string_view name) {
  for (const NameRecord& n : table.children(folder)) {
    if (table.text(n) == name) return &n;
  }
  return nullptr;
}

// A missing name yields a default reference instead of a null dereference, so the comparison in
// the test fails and the run goes on.
FileReference referenceOf(const FileTable& table, std::uint64_t folder, std::string_view name) {
  const NameRecord* n = child(table, folder, name);
  return n == nullptr ? FileReference{} : n->childReference();
}

// A number the table has no record for yields a default FileRecord, so callers needn't check for
// null; a test that must tell the two apart calls record() itself.
FileRecord recordOf(const FileTable& table, std::uint64_t number) {
  const FileRecord* r = table.record(number);
  return r == nullptr ? FileRecord{} : *r;
}

// True when all five counters are zero. Tests of sound volumes use it to show that hidden names,
// joined extension records and the like are not mistaken for damage.
bool clean(const Anomalies& a) {
  return a.orphanNames == 0 && a.damagedRecords == 0 && a.unplacedDamaged == 0 && a.staleExtensions == 0 &&
         a.onlyDosNames == 0;
}

// Byte order is that of the UTF-8 text, with no folding of case: "A" (0x41), "Z" (0x5A), "b"
// (0x62), "p" (0x70), then the accented name, which starts with 0xC3. A name that is both Win32
// and DOS is listed; one in the DOS namespace alone is not.
TEST(FileTable, ListsEveryNameButTheShortAliasInByteOrderAndHidesTheSystemsFiles) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"Folder"));
  RecordSpec withShortName = file({16, 1}, u"A long file name.txt");
  withShortName.attributes.push_back(testing::fileName({16, 1}, u"ALONGF~1.TXT", kDosNamespace));
  v.set(17, withShortName);
  RecordSpec both = file({16, 1}, u"both.txt");
  both.attributes[1] = testing::fileName({16, 1}, u"both.txt", kWin32AndDosNamespace);
  v.set(18, both);
  RecordSpec posix = file({16, 1}, u"posix");
  posix.attributes[1] = testing::fileName({16, 1}, u"posix", kPosixNamespace);
  v.set(19, posix);
  v.set(20, file({16, 1}, u"Zebra"));
  v.set(21, file({16, 1}, u"\u00e9t\u00e9"));
  RecordSpec extend = folder(kRoot, u"$Extend", 11);
  v.set(11, extend);
  // Its parent is $Extend, which the root's listing leaves out. The child must be missing from
  // folder 11's listing too, yet not be counted as an orphan, which the check with clean() below
  // covers.
  v.set(22, file({11, 11}, u"$Reparse"));

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_THAT(childNames(*table, kRootRecord), ElementsAre("Folder"));
  EXPECT_THAT(childNames(*table, 16),
              ElementsAre("A long file name.txt", "Zebra", "both.txt", "posix", "\xC3\xA9t\xC3\xA9"));
  EXPECT_THAT(childNames(*table, 11), IsEmpty());
  EXPECT_TRUE(clean(table->anomalies()));
  EXPECT_EQ(referenceOf(*table, 16, "Zebra"), (FileReference{20, 1}));
}

TEST(FileTable, ReportsSizesAttributesAndReparsePointsAsAListingDoes) {
  VolumeBuilder v;
  const FileReference dir{16, 1};
  v.set(16, folder(kRoot, u"d"));
  struct Case {
    std::u16string name;
    RecordSpec spec;
    std::int64_t size;
    std::uint32_t attributes;
    std::uint32_t tag;
  };
  RecordSpec sparse = file(dir, u"sparse", 0);
  // The size expected is the attribute's data size, not something worked out from the runs: they
  // map 2 + 5000 + 2 = 5004 clusters, or 5,124,096 bytes, of which 4 clusters are stored, while
  // the file is 5,000,000 bytes long.
  sparse.attributes[2] = testing::nonResidentData(5'000'000, {{0, 2, 40}, {2, 5000, -1}, {5002, 2, 44}});
  RecordSpec streams = file(dir, u"streams", 7);
  // A named stream is not the file's content: the size stays 7, neither 99 nor 106.
  streams.attributes.push_back(testing::residentData(99, u"alternate"));
  RecordSpec hidden = file(dir, u"hidden", 1);
  hidden.attributes[0] = testing::standardInformation(kFileReadOnly | kFileHidden | kFileSystem);
  RecordSpec symlink = file(dir, u"symlink", 0);
  symlink.attributes = {testing::standardInformation(kFileReparsePoint), testing::fileName(dir, u"symlink"),
                        testing::reparsePoint(0xA000000C)};
  RecordSpec junction = folder(dir, u"junction");
  // The standard information from folder() has no bits set, so the directory and reparse point
  // bits expected below must come from the rest of the record.
  junction.attributes.push_back(testing::reparsePoint(0xA0000003));
  RecordSpec noData = file(dir, u"no data");
  noData.attributes.pop_back();
  const std::vector<Case> cases = {
      {u"plain", file(dir, u"plain", 10), 10, 0x20, 0},
      {u"sparse", sparse, 5'000'000, 0x20, 0},
      {u"streams", streams, 7, 0x20, 0},
      {u"hidden", hidden, 1, kFileReadOnly | kFileHidden | kFileSystem, 0},
      {u"symlink", symlink, 0, kFileReparsePoint, 0xA000000C},
      {u"junction", junction, 0, kFileDirectory | kFileReparsePoint, 0xA0000003},
      {u"no data", noData, 0, 0x20, 0},
  };
  // Case i goes into record 17 + i, which the loop of checks below relies on; seven cases fill
  // records 17 to 23 of the default 32.
  for (std::size_t i = 0; i < cases.size(); ++i) v.set(static_cast<std::uint32_t>(17 + i), cases[i].spec);

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_TRUE(clean(table->anomalies()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FileRecord* r = table->record(17 + i);
    ASSERT_NE(r, nullptr);
    if (r == nullptr) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(r->state, RecordState::InUse);
    EXPECT_EQ(r->size, cases[i].size);
    EXPECT_EQ(r->fileAttributes, cases[i].attributes);
    EXPECT_EQ(r->reparseTag, cases[i].tag);
  }
  EXPECT_EQ(childNames(*table, 16).size(), cases.size());
}

// Each name carries its own parent, so one record appears in two folders, and twice in one of
// them. The added names are POSIX ones because a DOS name would be taken for an alias and left
// out.
TEST(FileTable, AFileWithHardLinksIsListedUnderEachName) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"one"));
  v.set(17, folder(kRoot, u"two"));
  RecordSpec linked = file({16, 1}, u"first");
  // A sequence other than the default 1 shows that the reference reported for a link takes its
  // sequence from the file's record, not from a constant or the parent.
  linked.sequence = 4;
  linked.attributes.push_back(testing::fileName({17, 1}, u"second", kPosixNamespace));
  linked.attributes.push_back(testing::fileName({16, 1}, u"third", kPosixNamespace));
  v.set(18, linked);

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_THAT(childNames(*table, 16), ElementsAre("first", "third"));
  EXPECT_THAT(childNames(*table, 17), ElementsAre("second"));
  EXPECT_EQ(referenceOf(*table, 17, "second"), (FileReference{18, 4}));
  EXPECT_EQ(table->namesOf(18).size(), 3u);
}

TEST(FileTable, JoinsAttributesThatAnAttributeListPutsInExtensionRecords) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"d"));
  // Resident list: a name and the data's sizes in extension record 21, before and after its base.
  RecordSpec base = file({16, 1}, u"base name", 0);
  base.sequence = 2;
  base.attributes.pop_back();
  // Goes between the standard information and the name because attributes in a record stand in
  // ascending order of type, and the list's type lies between those two.
  base.attributes.insert(base.attributes.begin() + 1,
                         testing::residentAttributeList({{kStandardInformation, 0, {20, 2}},
                                                         {kFileName, 0, {20, 2}},
                                                         {kFileName, 0, {21, 3}},
                                                         {kData, 0, {17, 5}}}));
  v.set(20, base);
  RecordSpec extension;
  extension.sequence = 3;
  extension.base = {20, 2};
  extension.attributes = {testing::fileName({16, 1}, u"extension name"),
                          testing::nonResidentData(123456, {{0, 121, 300}})};
  v.set(21, extension);
  RecordSpec earlier;
  // Record 17 comes before its base, record 20, so the reader meets this name before it has seen
  // the list that admits it.
  earlier.sequence = 5;
  earlier.base = {20, 2};
  earlier.attributes = {testing::fileName({16, 1}, u"earlier name")};
  v.set(17, earlier);

  // Non-resident list, its value in clusters of its own.
  std::vector<testing::ListEntrySpec> entries = {{kStandardInformation, 0, {22, 1}}};
  RecordSpec many;
  many.base = {22, 1};
  for (int i = 0; i < 3; ++i) {
    std::u16string name = u"many ";
    name += static_cast<char16_t>(u'0' + i);
    many.attributes.push_back(testing::fileName({16, 1}, name));
    entries.push_back({kFileName, 0, {23, 1}});
  }
  v.set(23, many);
  const std::vector<std::uint8_t> listValue = testing::attributeListValue(entries);
  // The value must be complete here, after the loop that adds entries, since the cluster returned
  // goes into the mapping and the length into dataSize.
  const std::uint64_t listCluster = v.addData(listValue);
  RecordSpec listed;
  testing::AttributeSpec list;
  list.type = kAttributeList;
  list.nonResident = true;
  list.mapping = testing::encodeRuns({{0, 1, static_cast<std::int64_t>(listCluster)}});
  // VCNs count from 0 and the highest is inclusive, so 0 means one cluster; the list's value must
  // therefore fit in kClusterBytes, 1024 bytes.
  list.highestVcn = 0;
  list.allocatedSize = testing::kClusterBytes;
  list.dataSize = listValue.size();
  listed.attributes = {testing::standardInformation(0), list};
  v.set(22, listed);

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_TRUE(clean(table->anomalies()));
  EXPECT_THAT(childNames(*table, 16),
              ElementsAre("base name", "earlier name", "extension name", "many 0", "many 1", "many 2"));
  // Names found in an extension record lead to the base record and its sequence, {20, 2}, not to
  // the record that holds them, {21, 3}.
  EXPECT_EQ(referenceOf(*table, 16, "extension name"), (FileReference{20, 2}));
  EXPECT_EQ(referenceOf(*table, 16, "many 2"), (FileReference{22, 1}));
  EXPECT_EQ(recordOf(*table, 20).size, 123456);
  // An extension record is part of another file and must not appear as a file of its own, although
  // it is in use on the volume.
  EXPECT_EQ(recordOf(*table, 21).state, RecordState::Free);
}

TEST(FileTable, AnAttributeListThatNamesAMissingRecordDamagesItsFileAndAStaleExtensionIsDropped) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"d"));
  RecordSpec missing = file({16, 1}, u"missing part");
  // The list names record 24 itself, which is there, and record 25, which is never set. The file's
  // own name lies in the base, so it is still listed, and the damage counts as placed.
  missing.attributes.insert(missing.attributes.begin() + 1,
                            testing::residentAttributeList({{kFileName, 0, {24, 1}}, {kData, 0, {25, 1}}}));
  v.set(24, missing);
  RecordSpec stale;
  // Record 27 is written below with sequence 1, so a base reference with sequence 9 does not match
  // it, and the name must not pass to the file now living there.
  stale.base = {27, 9};  // record 27 was reused since
  stale.attributes = {testing::fileName({16, 1}, u"stale name")};
  v.set(26, stale);
  v.set(27, file({16, 1}, u"reused"));

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_EQ(recordOf(*table, 24).state, RecordState::Damaged);
  EXPECT_THAT(childNames(*table, 16), ElementsAre("missing part", "reused"));
  EXPECT_EQ(table->anomalies().damagedRecords, 1u);
  EXPECT_EQ(table->anomalies().unplacedDamaged, 0u);
  EXPECT_EQ(table->anomalies().staleExtensions, 1u);
}

// A file is what its base record holds and what its attribute list names. A record in use that claims
// a base whose list does not name it (left behind on a damaged volume, or written to give a file a name
// in a folder whose index never held it) adds no name, size or reparse point to that file.
TEST(FileTable, AnExtensionRecordThatItsBasesListDoesNotNameAddsNothingToIt) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"d"));
  v.set(17, folder(kRoot, u"elsewhere"));
  v.set(20, file({17, 1}, u"secret", 7));  // no attribute list at all
  RecordSpec claims;
  claims.base = {20, 1};
  // Each attribute would leave a trace if it were taken over: "ghost" in folder 16, size 999
  // instead of 7, and a reparse tag on record 20.
  claims.attributes = {testing::fileName({16, 1}, u"ghost"), testing::nonResidentData(999, {{0, 1, 300}}),
                       testing::reparsePoint(0xA000000C)};
  v.set(21, claims);
  // A list that names one extension record, and another record that claims the same base.
  RecordSpec base = file({16, 1}, u"listed", 0);
  base.attributes.pop_back();
  base.attributes.insert(base.attributes.begin() + 1,
                         testing::residentAttributeList({{kStandardInformation, 0, {22, 1}},
                                                         {kFileName, 0, {22, 1}},
                                                         {kData, 0, {23, 1}}}));
  v.set(22, base);
  RecordSpec named;
  named.base = {22, 1};
  named.attributes = {testing::nonResidentData(555, {{0, 1, 300}})};
  v.set(23, named);
  RecordSpec unnamed;
  unnamed.base = {22, 1};
  unnamed.attributes = {testing::fileName({16, 1}, u"unlisted name"), testing::nonResidentData(888, {{0, 1, 300}})};
  v.set(24, unnamed);

  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    ReadOptions options;
    options.threads = threads;
    // With two records to a chunk, base 22 and the unnamed claimant 24 cannot come in the same
    // read, so the list must be checked across chunks, and with three threads perhaps across
    // threads.
    options.chunkBytes = 2 * testing::kRecordBytes;
    Result<FileTable> table = read(v.build(), options);
    ASSERT_TRUE(table.ok()) << table.error().text;
    EXPECT_THAT(childNames(*table, 16), ElementsAre("listed"));
    EXPECT_THAT(childNames(*table, 17), ElementsAre("secret"));
    EXPECT_EQ(recordOf(*table, 20).size, 7);
    EXPECT_FALSE(recordOf(*table, 20).isReparsePoint());
    EXPECT_EQ(recordOf(*table, 22).size, 555);
    // Records 21 and 24, one for a base without a list and one for a base whose list leaves it
    // out.
    EXPECT_EQ(table->anomalies().staleExtensions, 2u);
  }
}

// Returns the bytes of one record as a half-written record the first `tornReads` times it is read.
class TearingSource final : public ByteSource {
 public:
  TearingSource(std::vector<std::uint8_t> volume, std::uint64_t recordOffset, int tornReads)
      : volume_(std::move(volume)), recordOffset_(recordOffset), tornReads_(tornReads) {}
  Status read(std::uint64_t offset, MutableBytes out) override {
    MemoryByteSource whole(volume_);
    // Reads the true bytes first; a read that fails returns here and does not use up one of the
    // torn reads.
    if (Status s = whole.read(offset, out); !s.ok()) return s;
    const std::uint64_t torn = recordOffset_ + tornByte_;
    // Counts only reads that cover the torn byte, however large they are, so reads of other
    // records don't use up the supply. The byte may lie anywhere in `out`, hence the offset taken
    // from the read's start.
    if (tornReads_ > 0 && offset <= torn && torn < offset + out.size()) {
      --tornReads_;
      out[torn - offset] ^= 0xFF;
    }
    return success();
  }
  // The last two bytes of each 512-byte sector must match the record's update sequence number: 510
  // breaks that check for a record's first sector, 1022 for its second. Public so that a test can
  // choose after construction.
  std::size_t tornByte_ = 1022;

 private:
  std::vector<std::uint8_t> volume_;
  std::uint64_t recordOffset_;
  int tornReads_;
};

TEST(FileTable, ATornRecordIsReadAgainAndOneThatStaysTornIsDamagedWhereItsNameCanStillBeRead) {
  struct Case {
    const char* what;
    int tornReads;
    std::size_t tornByte;
    RecordState state;
    std::vector<std::string> listed;
    std::uint64_t unplaced;
  };
  // A count of 1 leaves the second read whole, while 1000 is meant to outlast all rereads. The
  // folder's name lies in the first sector, so it survives a tear at 1022 but not one at 510,
  // where the record counts as unplaced.
  const Case cases[] = {
      {"torn once: whole on the second read", 1, 1022, RecordState::InUse, {"a", "b", "sub"}, 0},
      {"torn in its second half: named, damaged", 1000, 1022, RecordState::Damaged, {"a", "b", "sub"}, 0},
      {"torn in its first half: nothing readable", 1000, 510, RecordState::Damaged, {"a", "b"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeBuilder v;
    v.set(16, folder(kRoot, u"d"));
    v.set(17, file({16, 1}, u"a"));
    v.set(18, folder({16, 1}, u"sub"));
    v.set(19, file({16, 1}, u"b"));
    v.set(20, file({18, 1}, u"inside"));
    TearingSource source(v.build(), v.recordOffset(18), c.tornReads);
    source.tornByte_ = c.tornByte;
    Result<FileTable> table = readFileTable(source);
    ASSERT_TRUE(table.ok()) << table.error().text;
    EXPECT_EQ(recordOf(*table, 18).state, c.state);
    EXPECT_EQ(childNames(*table, 16), c.listed);
    EXPECT_EQ(table->anomalies().unplacedDamaged, c.unplaced);
    // What lies in a damaged folder is not listed: its folder cannot be read.
    EXPECT_EQ(childNames(*table, 18).size(), c.state == RecordState::InUse ? 1u : 0u);
  }
}

// Records 17 to 19 name a parent that is absent, has another sequence (2 where record 16 has 1) or
// is a file. Records 21 and 22 are each other's parent and 23 is its own, so walking up from them
// or from 24 never meets the root and has to end in some other way.
TEST(FileTable, NamesWhoseFolderIsMissingReusedOrAFileAreOrphansAndCyclesNeverReachTheRoot) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"d"));
  v.set(17, file({30, 1}, u"parent never written"));
  v.set(18, file({16, 2}, u"parent reused since"));
  v.set(19, file({20, 1}, u"parent is a file"));
  v.set(20, file({16, 1}, u"a file"));
  v.set(21, folder({22, 1}, u"cycle a"));
  v.set(22, folder({21, 1}, u"cycle b"));
  v.set(23, folder({23, 1}, u"own parent"));
  v.set(24, folder({21, 1}, u"below the cycle"));
  RecordSpec twoNames = folder({16, 1}, u"first");
  // Two names give folder 25 two places, so it is listed both in "d" and in the root, and the
  // folder below it has no single path.
  twoNames.attributes.push_back(testing::fileName(kRoot, u"second"));
  v.set(25, twoNames);
  v.set(26, folder({25, 1}, u"below two names"));
  v.set(11, folder(kRoot, u"$Extend", 11));
  v.set(27, folder({11, 11}, u"system's"));
  v.set(28, folder({16, 1}, u"deep"));
  v.set(29, folder({28, 1}, u"deeper"));

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_EQ(table->anomalies().orphanNames, 4u);
  EXPECT_THAT(childNames(*table, 16), ElementsAre("a file", "deep", "first"));
  EXPECT_THAT(childNames(*table, kRootRecord), ElementsAre("d", "second"));

  // The path runs from the top down and leaves out the root itself, so the root's own path is
  // empty.
  Result<std::vector<std::string>> deeper = table->pathFromRoot({29, 1});
  ASSERT_TRUE(deeper.ok()) << deeper.error().text;
  EXPECT_THAT(*deeper, ElementsAre("d", "deep", "deeper"));
  EXPECT_THAT(*table->pathFromRoot(kRoot), IsEmpty());
  // In order: below a cycle, in a cycle, below a folder with two names, below $Extend, a file and
  // not a folder, a sequence that does not match, a record never written, and a number past the
  // table's 32 records.
  const FileReference unreachable[] = {{24, 1}, {21, 1}, {26, 1}, {27, 1}, {20, 1}, {29, 2}, {31, 1}, {99999, 1}};
  for (const FileReference& f : unreachable) EXPECT_FALSE(table->pathFromRoot(f).ok()) << f.record;
}

// A DOS name is an alias of a long one and never listed. A file whose record holds DOS names alone (a
// damaged or crafted volume; its folder's index may hold the name otherwise) has no place in the tree,
// while a listing of its folder shows it: counted, so that the caller can tell the tree is not whole.
TEST(FileTable, AFileNamedOnlyByDosNamesIsCountedAsOneTheTreeLacks) {
  VolumeBuilder v;
  v.set(16, folder(kRoot, u"d"));
  RecordSpec alias = file({16, 1}, u"A long name");
  // The long name beside it keeps record 17 out of the count, so the 1 expected below comes from
  // record 18.
  alias.attributes.push_back(testing::fileName({16, 1}, u"ALONGN~1", kDosNamespace));
  v.set(17, alias);
  RecordSpec onlyDos = file({16, 1}, u"HIDDEN~1");
  onlyDos.attributes[1] = testing::fileName({16, 1}, u"HIDDEN~1", kDosNamespace);
  v.set(18, onlyDos);

  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  EXPECT_THAT(childNames(*table, 16), ElementsAre("A long name"));
  EXPECT_EQ(table->anomalies().onlyDosNames, 1u);
}

// An unpaired surrogate is encoded as if it were a character: 0xD800 becomes ED A0 80 and 0xDC00
// becomes ED B0 80. A proper pair is joined first: D83D DE00 is U+1F600, four bytes starting with
// F0.
TEST(FileTable, NamesThatAreNotValidUtf16KeepEveryUnitAsWtf8) {
  VolumeBuilder v;
  v.set(16, file(kRoot, std::u16string{u'a', char16_t(0xD800), u'b'}));
  v.set(17, file(kRoot, std::u16string{char16_t(0xDC00)}));
  v.set(18, file(kRoot, std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
  Result<FileTable> table = read(v.build());
  ASSERT_TRUE(table.ok()) << table.error().text;
  // The literal is split before "b" because b is a hex digit and would be read as part of the \x80
  // escape. The order follows the first bytes: 61, ED, F0.
  EXPECT_THAT(childNames(*table, kRootRecord),
              ElementsAre("a\xED\xA0\x80"
                          "b",
                          "\xED\xB0\x80", "\xF0\x9F\x98\x80"));
}

TEST(FileTable, ReadsAFragmentedTableAndOneWhoseRunsSpillIntoAnExtensionRecord) {
  for (const bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "fragmented");
    VolumeBuilder v(80);
    // One record takes one cluster, so 80 records in runs of 7 make 12 runs, the last of 3. In
    // runs of 20 there are 4, of which record 0 keeps the first. That run covers records 0 to 19,
    // so extension record 15 can be found before the other runs are known; a run of 15 or fewer
    // would not reach it.
    v.fragmentTable(spill ? 20 : 7);
    if (spill) v.spillTableRuns(15);
    v.set(16, folder(kRoot, u"d"));
    std::vector<std::string> expected;
    for (std::uint32_t i = 17; i < 80; ++i) {
      const std::string name = "f" + std::to_string(i);
      v.set(i, file({16, 1}, std::u16string(name.begin(), name.end())));
      expected.push_back(name);
    }
    // The two-digit numbers are in order already; sorting keeps the expectation right if the range
    // grows, since "f100" comes before "f17" in byte order.
    std::sort(expected.begin(), expected.end());
    ReadOptions options;
    // Not a multiple of the record size: 3000 bytes hold two records and 952 bytes of a third, and
    // no record may be lost or cut at such a boundary.
    options.chunkBytes = 3000;
    Result<FileTable> table = read(v.build(), options);
    ASSERT_TRUE(table.ok()) << table.error().text;
    EXPECT_EQ(table->recordCount(), 80u);
    EXPECT_EQ(childNames(*table, 16), expected);
    EXPECT_TRUE(clean(table->anomalies()));
  }
}

// What a reading shows: every record, every folder's names with the files they name, the anomalies.
std::string describe(const FileTable& table) {
  std::string out;
  for (std::uint64_t i = 0; i < table.recordCount(); ++i) {
    const FileRecord r = recordOf(table, i);
    out += std::to_string(i) + ":" + std::to_string(static_cast<int>(r.state)) + "," + std::to_string(r.sequence) + "," +
           std::to_string(r.size) + "," + std::to_string(r.fileAttributes) + "," + std::to_string(r.reparseTag);
    // The names are written in the table's own order, without sorting, so an order that depended
    // on which thread finished first would show up as a difference.
    for (const NameRecord& n : table.children(i)) {
      out += " [" + std::string(table.text(n)) + "->" + std::to_string(n.child) + "/" + std::to_string(n.childSequence) + "]";
    }
    out += "\n";
  }
  const Anomalies& a = table.anomalies();
  out += std::to_string(a.orphanNames) + " " + std::to_string(a.damagedRecords) + " " +
         std::to_string(a.unplacedDamaged) + " " + std::to_string(a.staleExtensions);
  return out;
}

TEST(FileTable, ReadByManyThreadsInSmallChunksTheTableIsTheOneThreadReads) {
  VolumeBuilder v(400);
  for (std::uint32_t i = 16; i < 40; ++i) {
    const std::u16string name = u"folder \u00e9" + std::u16string(1, static_cast<char16_t>(u'a' + i - 16));
    // Each folder lies in the one before it, a chain from record 16 to 39, which makes the path to
    // 39 long: 39 - 16 + 1 = 24 names.
    v.set(i, folder(i == 16 ? kRoot : FileReference{i - 1, 1}, name));
  }
  for (std::uint32_t i = 40; i < 380; ++i) {
    // Names repeat every 50 records but not within a folder: the folder repeats every 24, so both
    // agree only 600 records apart, and the loop covers 340. The size, i bytes, differs from file
    // to file, so mixed-up records show.
    const std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(0x3042 + i % 50)) + static_cast<char16_t>(u'0' + i % 10);
    RecordSpec f = file({16 + i % 24, 1}, name, i);
    if (i % 37 == 0) f.attributes.push_back(testing::fileName({17, 1}, u"link " + name, kPosixNamespace));
    v.set(i, f);
  }
  // A base whose names and size lie in extension records read by other chunks, before and after it.
  RecordSpec base = file({20, 1}, u"base", 0);
  base.sequence = 2;
  base.attributes.pop_back();
  base.attributes.insert(base.attributes.begin() + 1,
                         testing::residentAttributeList({{kStandardInformation, 0, {200, 2}},
                                                         {kFileName, 0, {200, 2}},
                                                         {kFileName, 0, {390, 3}},
                                                         {kData, 0, {45, 5}}}));
  // set() replaces what a record held, here the plain file from the loop above; the same goes for
  // 45 and 151 below, so these calls must stay after the loop.
  v.set(200, base);
  RecordSpec late;
  late.sequence = 3;
  late.base = {200, 2};
  late.attributes = {testing::fileName({21, 1}, u"late name"), testing::nonResidentData(777, {{0, 1, 300}})};
  v.set(390, late);
  RecordSpec early;
  early.sequence = 5;
  early.base = {200, 2};
  early.attributes = {testing::fileName({22, 1}, u"early name")};
  v.set(45, early);
  // Damage the threads must count alike: a torn record and a name whose folder is a file.
  std::vector<std::uint8_t> torn(testing::kRecordBytes, 0);
  std::memcpy(torn.data(), "BAAD", 4);
  v.setRaw(150, torn);
  // Record 60 is one of the loop's files, not a folder, which makes this the single orphan
  // expected below.
  v.set(151, file({60, 1}, u"orphan"));
  const std::vector<std::uint8_t> volume = v.build();

  ReadOptions one;
  one.threads = 1;
  Result<FileTable> expected = read(volume, one);
  ASSERT_TRUE(expected.ok()) << expected.error().text;
  // Checks the one-thread reading itself before it serves as the measure; otherwise two readings
  // wrong in the same way would pass.
  ASSERT_EQ(referenceOf(*expected, 21, "late name"), (FileReference{200, 2}));
  ASSERT_EQ(referenceOf(*expected, 22, "early name"), (FileReference{200, 2}));
  ASSERT_EQ(recordOf(*expected, 200).size, 777);
  ASSERT_EQ(recordOf(*expected, 150).state, RecordState::Damaged);
  ASSERT_EQ(expected->anomalies().orphanNames, 1u);
  const std::string expectedText = describe(*expected);

  struct Case {
    unsigned threads;
    std::size_t recordsPerChunk;
  };
  // Chunks range from a single record to 64. Even at 64, counted from record 0, records 45, 200
  // and 390 fall in chunks 0, 3 and 6, so the joined file always spans several chunks.
  for (const Case c : {Case{2, 1}, Case{3, 7}, Case{4, 64}, Case{9, 3}}) {
    ReadOptions options;
    options.threads = c.threads;
    options.chunkBytes = c.recordsPerChunk * testing::kRecordBytes;
    Result<FileTable> table = read(volume, options);
    ASSERT_TRUE(table.ok()) << table.error().text;
    EXPECT_EQ(describe(*table), expectedText) << c.threads << " threads, " << c.recordsPerChunk << " records a chunk";
    Result<std::vector<std::string>> path = table->pathFromRoot({39, 1});
    ASSERT_TRUE(path.ok()) << path.error().text;
    EXPECT_EQ(path->size(), 24u);
    EXPECT_EQ(table->namesOf(200).size(), 3u);
  }
}

TEST(FileTable, ReportsProgressAndStopsWhenAsked) {
  VolumeBuilder v(40);
  std::vector<std::uint64_t> seen;
  ReadOptions options;
  options.chunkBytes = 8 * testing::kRecordBytes;
  // Appends without a lock, so the test counts on calls that do not overlap. Progress is counted
  // in records, 40 in total, with 8 to a chunk; it may repeat a value but not go back.
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, 40u);
    seen.push_back(done);
  };
  ASSERT_TRUE(read(v.build(), options).ok());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 40u);

  // Set before the reading starts, so the outcome does not depend on timing. The options hold only
  // a pointer, so the flag must outlive the call.
  std::atomic<bool> stop{true};
  options.stop = &stop;
  Result<FileTable> stopped = read(v.build(), options);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, kReadStopped);
}

TEST(FileTable, AVolumeCutShortOrWithoutAUsableTableIsAnErrorNotACrash) {
  VolumeBuilder v;
  v.set(16, file(kRoot, u"x"));
  const std::vector<std::uint8_t> whole = v.build();
  std::vector<std::vector<std::uint8_t>> bad;
  // Ends within the 512-byte boot sector; the next one ends where record 20 would begin, though
  // the table is laid out for 32 records.
  bad.emplace_back(whole.begin(), whole.begin() + 300);
  bad.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(v.recordOffset(20)));
  std::vector<std::uint8_t> tableTorn = whole;
  // Breaks the update sequence check in the first sector of record 0, which describes the table
  // itself. Any other record would merely be counted as damaged, but without this one the table
  // cannot be found.
  tableTorn[v.recordOffset(0) + 510] ^= 1;
  bad.push_back(tableTorn);
  std::vector<std::uint8_t> tableFree = whole;
  // Offset 0x16 of a record holds its flags; clearing them marks record 0 as not in use, with its
  // fixups still intact.
  tableFree[v.recordOffset(0) + 0x16] = 0;
  bad.push_back(tableFree);
  for (const auto& volume : bad) EXPECT_FALSE(read(volume).ok());
}

// Memory that runs out while the records are read (a volume may claim a table far bigger than what it
// holds: a sparse image reads as zeros to its claimed end, and the table's place for every record is
// made before they are read) ends the reading with an error, on whichever thread it happens.
class MemoryShortSource final : public ByteSource {
 public:
  MemoryShortSource(std::vector<std::uint8_t> volume, std::uint64_t from) : volume_(std::move(volume)), from_(from) {}
  Status read(std::uint64_t offset, MutableBytes out) override {
    // Both conditions matter: reads of a single record still work, so the reader can get as far as
    // locating the table, and larger reads that start before `from_` succeed, even if they run
    // past it.
    if (offset >= from_ && out.size() > testing::kRecordBytes) throw std::bad_alloc();  // the chunks' reads
    return MemoryByteSource(volume_).read(offset, out);
  }

 private:
  std::vector<std::uint8_t> volume_;
  std::uint64_t from_;
};

TEST(FileTable, MemoryRunningOutOnAnyReadingThreadIsAnErrorNotTheProgramsEnd) {
  VolumeBuilder v(400);
  for (std::uint32_t i = 16; i < 400; ++i) v.set(i, file(kRoot, u"f" + std::u16string(1, static_cast<char16_t>(0x3042 + i))));
  const std::vector<std::uint8_t> volume = v.build();
  // An exception that leaves a thread's function ends the whole program, so with four threads it
  // has to be caught on the thread where it was thrown and handed back as an error; the second
  // round covers a reading with one thread.
  for (const unsigned threads : {4u, 1u}) {
    SCOPED_TRACE(threads);
    // At 8 records a chunk, record 24 starts the fourth, so three chunks can be read before memory
    // runs out, and with several threads more than one may fail.
    MemoryShortSource source(volume, v.recordOffset(24));
    ReadOptions options;
    options.threads = threads;
    options.chunkBytes = 8 * testing::kRecordBytes;
    const Result<FileTable> table = readFileTable(source, options);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error().code, 8u);  // ERROR_NOT_ENOUGH_MEMORY
  }
}

}  // namespace
}  // namespace tessvane::ntfs
