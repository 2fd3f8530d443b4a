#include "scan/table_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ntfs/testing/volume_builder.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/memory_file_system.h"
#include "scan/scan_run.h"

namespace tessvane::scan {
namespace {

using ntfs::FileReference;
using ntfs::testing::RecordSpec;
using ntfs::testing::VolumeBuilder;

constexpr FileReference kVolumeRoot{ntfs::kRootRecord, ntfs::kRootRecord};
constexpr FileReference kData{16, 1};

RecordSpec folder(FileReference parent, std::u16string_view name) {
  RecordSpec r;
  r.directory = true;
  r.attributes = {ntfs::testing::standardInformation(0), ntfs::testing::fileName(parent, name)};
  return r;
}

RecordSpec file(FileReference parent, std::u16string_view name, std::size_t size) {
  RecordSpec r;
  r.attributes = {ntfs::testing::standardInformation(0x20), ntfs::testing::fileName(parent, name),
                  ntfs::testing::residentData(size)};
  return r;
}

class ImageRawVolume final : public platform::RawVolume {
 public:
  explicit ImageRawVolume(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Status read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return ntfs::MemoryByteSource(bytes_).read(offset, out);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The volume of the test's image, with the root's identity and names as the system would give them.
class ImageVolumes final : public TableVolumes {
 public:
  Result<platform::FolderOnVolume> open(std::string_view) override {
    if (!image) return Error{"no volume"};
    platform::FolderOnVolume folder;
    folder.volume = std::make_unique<ImageRawVolume>(*image);
    folder.fileId = fileId;
    folder.fileIdHasSequence = true;
    folder.device = device;
    folder.namesFromRoot = namesFromRoot;
    folder.hostMount = hostMount;
    return folder;
  }
  std::optional<std::vector<std::uint8_t>> image;
  std::uint64_t fileId = kData.raw();
  std::uint64_t device = 7;
  TableWorth worth() const override { return tableWorth; }
  TableWorth tableWorth;
  std::vector<std::string> namesFromRoot{"data"};
  bool hostMount = false;
};

// The same tree in an NTFS image (the root folder "data" in record 16) and in a memory file system, whose
// entries have the identities the image's records give them, as the volume's own would.
struct Volume {
  Volume() {
    addFolder(16, kVolumeRoot, u"data", "C:\\data");
    addFile(17, kData, u"b.txt", "C:\\data\\b.txt", 5);
    addFolder(18, kData, u"a", "C:\\data\\a");
    addFile(19, {18, 1}, u"z", "C:\\data\\a\\z", 700);
    addFile(20, kData, u"\u00c4rger", "C:\\data\\\u00c4rger", 3);
    RecordSpec junction = folder(kData, u"junction");
    junction.attributes.push_back(ntfs::testing::reparsePoint(0xA0000003));
    builder.set(21, junction);
    memory.addJunction("C:\\data\\junction", "C:\\elsewhere");
    RecordSpec link = file(kData, u"link", 0);
    link.attributes.push_back(ntfs::testing::reparsePoint(0xA000000C));
    builder.set(22, link);
    memory.addLink("C:\\data\\link", "C:\\elsewhere\\x");
    addFolder(23, {18, 1}, u"empty", "C:\\data\\a\\empty");
    addFile(24, kVolumeRoot, u"outside", "C:\\outside", 1);
  }
  void addFile(std::uint32_t record, FileReference parent, std::u16string_view name, const std::string& path,
               std::size_t size) {
    builder.set(record, file(parent, name, size));
    memory.addFile(path, static_cast<std::int64_t>(size));
    memory.setFileIndex(path, FileReference{record, 1}.raw());
  }
  void addFolder(std::uint32_t record, FileReference parent, std::u16string_view name, const std::string& path) {
    builder.set(record, folder(parent, name));
    memory.addDirectory(path);
    memory.setFileIndex(path, FileReference{record, 1}.raw());
  }
  // The system's side of the root: the volume it is on.
  ImageVolumes volumes() {
    ImageVolumes v;
    v.image = builder.build();
    v.device = memory.folderIdentity("C:\\data")->device;
    return v;
  }
  VolumeBuilder builder;
  platform::MemoryFileSystem memory;
};

struct Seen {
  std::string path;
  std::size_t length = 0;
  bool isDirectory = false;
  bool isLink = false;
  std::int64_t size = -1;  // files that are not links
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.path << " " << s.length << (s.isDirectory ? " dir" : "") << (s.isLink ? " link" : "") << " "
             << s.size;
}

platform::WalkVisitor recordInto(std::vector<Seen>& seen) {
  return [&seen](const platform::WalkEntry& e) {
    Seen s{std::string(e.path()), e.pathUtf16Length(), e.isDirectory()};
    Result<platform::Attributes> a = e.attributes();
    if (a.ok()) {
      s.isLink = a->isLink;
      if (!a->isDirectory && !a->isLink) s.size = a->size;
    }
    seen.push_back(s);
    return success();
  };
}

TEST(TableSource, HandsTheVisitorWhatTheWalkHandsIt) {
  Volume v;
  ImageVolumes volumes = v.volumes();
  Result<TableScan> table = TableScan::prepare(volumes, "C:\\data", nullptr, {});
  ASSERT_TRUE(table.ok()) << table.error().text;
  std::vector<Seen> fromTable, fromWalk;
  ASSERT_TRUE(table->walk(v.memory, recordInto(fromTable), nullptr).ok());
  ASSERT_TRUE(v.memory.walk("C:\\data", recordInto(fromWalk)).ok());
  EXPECT_EQ(fromTable, fromWalk);
  EXPECT_EQ(fromTable.size(), 8u);

  // Each entry's identity is its file reference on the volume, as the system's handles give it.
  std::vector<std::pair<std::string, platform::EntryIdentity>> identities;
  ASSERT_TRUE(table
                  ->walk(v.memory,
                         [&](const platform::WalkEntry& e) {
                           const Result<platform::Attributes> a = e.attributes();
                           if (a.ok()) identities.emplace_back(std::string(e.path()), a->identity);
                           return success();
                         },
                         nullptr)
                  .ok());
  EXPECT_THAT(identities, ::testing::Contains(::testing::Pair("C:\\data", platform::EntryIdentity{volumes.device, kData.raw()})));
  EXPECT_THAT(identities,
              ::testing::Contains(::testing::Pair("C:\\data\\a\\z", platform::EntryIdentity{volumes.device, FileReference{19, 1}.raw()})));
}

TEST(TableSource, AnythingInconsistentLeavesTheScanToTheWalk) {
  // What the volume holds, then what the system says of the root and its volume.
  struct Case {
    const char* what;
    std::function<void(VolumeBuilder&)> onVolume;
    std::function<void(ImageVolumes&)> fromSystem;
  };
  const auto nothing = [](auto&) {};
  const Case cases[] = {
      {"a name anywhere whose folder is missing", [](VolumeBuilder& b) { b.set(25, file({30, 1}, u"orphan", 1)); },
       nothing},
      {"a folder reached twice (two names)",
       [](VolumeBuilder& b) {
         RecordSpec twice = folder(kData, u"one");
         twice.attributes.push_back(ntfs::testing::fileName({18, 1}, u"two"));
         b.set(25, twice);
       },
       nothing},
      // A folder from elsewhere on the volume (its index entry left where it was) named ".." in a folder
      // below the root, or in the root itself: the path "C:\data\..\x" leads above the root.
      {"a folder named '..' below the root", [](VolumeBuilder& b) { b.set(25, folder({18, 1}, u"..")); }, nothing},
      {"a folder named '..' in the root", [](VolumeBuilder& b) { b.set(25, folder(kData, u"..")); }, nothing},
      {"a file named '.'", [](VolumeBuilder& b) { b.set(25, file({18, 1}, u".", 1)); }, nothing},
      // Its folder's index may hold it under another namespace: a listing shows it, the tree lacks it.
      {"a file named only by a DOS name",
       [](VolumeBuilder& b) {
         RecordSpec onlyDos = file({18, 1}, u"HIDDEN~1", 1);
         onlyDos.attributes[1] = ntfs::testing::fileName({18, 1}, u"HIDDEN~1", ntfs::kDosNamespace);
         b.set(25, onlyDos);
       },
       nothing},
      {"a damaged record of unknown place", [](VolumeBuilder& b) { b.setRaw(25, {'B', 'A', 'A', 'D'}); }, nothing},
      {"the root's record reused", nothing, [](ImageVolumes& s) { s.fileId = FileReference{16, 2}.raw(); }},
      {"the root's record is a file", nothing, [](ImageVolumes& s) { s.fileId = FileReference{17, 1}.raw(); }},
      {"the root's path in the table is another", nothing, [](ImageVolumes& s) { s.namesFromRoot = {"Data"}; }},
      {"no volume to read", nothing, [](ImageVolumes& s) { s.image.reset(); }},
      {"a volume cut short", nothing, [](ImageVolumes& s) { s.image->resize(s.image->size() / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    c.onVolume(v.builder);
    ImageVolumes volumes = v.volumes();
    c.fromSystem(volumes);
    EXPECT_FALSE(TableScan::prepare(volumes, "C:\\data", nullptr, {}).ok());
  }
  // And the same volume as it was, for contrast.
  Volume v;
  ImageVolumes volumes = v.volumes();
  EXPECT_TRUE(TableScan::prepare(volumes, "C:\\data", nullptr, {}).ok());
}

// A file found in the table is probed through the folders the table named, each checked to be that
// folder still: a folder swapped since the table was read makes the probe fail as one that cannot be
// opened, where a probe by the path would have opened the file of the same name elsewhere.
TEST(TableSource, ProbesReachFilesOnlyThroughTheFoldersTheTableNamed) {
  const std::string longName(255, 'L');
  const std::string find = "C:\\data\\a\\" + longName;
  const std::string cannotOpen = "open \\\\?\\" + find + ": The directory name is invalid.";
  const std::string locked =
      "open \\\\?\\" + find + ": The process cannot access the file because it is being used by another process.";
  struct Case {
    const char* what;
    std::function<void(platform::MemoryFileSystem&)> afterTheTableWasRead;
    std::string probe;  // its error text; empty: it opened
  };
  const Case cases[] = {
      {"nothing changed", [](platform::MemoryFileSystem&) {}, ""},
      {"the find is locked", [&](platform::MemoryFileSystem& m) { m.addFault(find, platform::Fault::OpenLocked); },
       locked},
      {"its folder swapped for a junction to a copy elsewhere",
       [](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeTree("C:\\data\\a").ok());
         m.addJunction("C:\\data\\a", "C:\\elsewhere");
       },
       cannotOpen},
      {"its folder replaced by another folder holding the same name",
       [&](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeTree("C:\\data\\a").ok());
         m.addFile(find, 1);
       },
       cannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    v.addFile(26, {18, 1}, std::u16string(255, u'L'), find, 42);
    v.memory.addFile("C:\\elsewhere\\" + longName, 1);
    ImageVolumes volumes = v.volumes();
    Result<TableScan> table = TableScan::prepare(volumes, "C:\\data", nullptr, {});
    ASSERT_TRUE(table.ok()) << table.error().text;
    c.afterTheTableWasRead(v.memory);
    std::vector<std::string> probes;
    ASSERT_TRUE(table
                    ->walk(v.memory,
                           [&](const platform::WalkEntry& e) {
                             if (e.path() != find) return success();
                             const Status probed = e.probeRead([&] { return "\\\\?\\" + find; });
                             probes.push_back(probed.ok() ? "" : probed.error().text);
                             return success();
                           },
                           nullptr)
                    .ok());
    EXPECT_THAT(probes, ::testing::ElementsAre(c.probe));
  }
}

// What only the mount can say of a find (on an ntfs-3g mount, a link's attributes) is asked in the folder
// the table named, reached by handle as its probe is, after the entries were checked in their folders:
// a folder on the way swapped for a junction since then fails the look, where the path would have led
// to the entry of the same name behind the junction.
TEST(TableSource, WhatTheMountSaysOfAFindIsAskedInTheFolderTheTableNamed) {
  const std::string longName(255, 'K');
  const std::string link = "C:\\data\\a\\" + longName;
  struct Case {
    const char* what;
    std::function<void(platform::MemoryFileSystem&)> afterTheCheck;
    std::uint32_t code;  // 0: the link's attributes
  };
  const Case cases[] = {
      {"nothing changed", [](platform::MemoryFileSystem&) {}, 0},
      {"its folder swapped for a junction to a folder holding a link of the same name",
       [](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeTree("C:\\data\\a").ok());
         m.addJunction("C:\\data\\a", "C:\\elsewhere");
       },
       platform::win32_error::kDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    RecordSpec record = file({18, 1}, std::u16string(255, u'K'), 0);
    record.attributes.push_back(ntfs::testing::reparsePoint(0xA000000C));
    v.builder.set(28, record);
    v.memory.addLink(link, "C:\\data\\b.txt");
    v.memory.setFileIndex(link, FileReference{28, 1}.raw());
    v.memory.addLink("C:\\elsewhere\\" + longName, "C:\\outside");
    ImageVolumes volumes = v.volumes();
    volumes.hostMount = true;
    Result<TableScan> table = TableScan::prepare(volumes, "C:\\data", nullptr, {});
    ASSERT_TRUE(table.ok()) << table.error().text;
    const auto onlyTheLink = [&](std::string_view path, std::size_t) { return path == link; };
    ASSERT_TRUE(table->confirmListed(v.memory, onlyTheLink, nullptr, {}).ok());
    c.afterTheCheck(v.memory);
    std::vector<Result<platform::Attributes>> looked;
    ASSERT_TRUE(table
                    ->walk(v.memory,
                           [&](const platform::WalkEntry& e) {
                             if (e.path() == link) looked.push_back(e.attributes());
                             return success();
                           },
                           nullptr)
                    .ok());
    ASSERT_EQ(looked.size(), 1u);
    if (c.code == 0) {
      ASSERT_TRUE(looked[0].ok()) << looked[0].error().text;
      EXPECT_TRUE(looked[0]->isLink);
      EXPECT_EQ(looked[0]->identity.index, FileReference(28, 1).raw());
    } else {
      EXPECT_EQ(looked[0].ok() ? 0u : looked[0].error().code, c.code);
    }
  }
}

class RecordingEvents final : public ScanEvents {
 public:
  void status(std::string text) override { statuses.push_back(std::move(text)); }
  void log(std::string text) override { logs.push_back(std::move(text)); }
  void ended(ScanEnd e) override { end = std::move(e); }
  std::vector<std::string> statuses;
  std::vector<std::string> logs;
  ScanEnd end;
};

// A scan of C:\\data as the window runs it, its volume's table offered.
void scanData(Volume& v, ImageVolumes& volumes, results::FindStore& finds, RecordingEvents& events,
              bool stopped = false) {
  platform::SystemClock clock;
  std::atomic<bool> stop{stopped};
  runScan(ScanJob{v.memory, clock, "C:\\data", clock.monotonicNow(), stop, finds, &volumes}, events);
}

// On an ntfs-3g mount a system file may be shown as a link (an Interix link): what the mount shows it as
// decides whether it is probed, as in the walk, and such a link is only looked at.
TEST(TableSource, ASystemFileTheMountShowsAsALinkKeepsTheTableAndIsNotProbed) {
  const std::string path = "C:\\data\\" + std::string(255, 'S');
  Volume v;
  RecordSpec system = file(kData, std::u16string(255, u'S'), 20);
  system.attributes[0] = ntfs::testing::standardInformation(0x24);  // archive, system
  v.builder.set(29, system);
  v.memory.addLink(path, "C:\\data\\b.txt");
  v.memory.setFileIndex(path, FileReference{29, 1}.raw());
  ImageVolumes volumes = v.volumes();
  volumes.hostMount = true;
  results::FindStore finds;
  RecordingEvents events;
  scanData(v, volumes, finds, events);
  EXPECT_EQ(events.end.source, ScanSource::FileTable);
  std::vector<std::string> listed;
  finds.forEachInWalkOrder([&](const results::FindView& f) {
    listed.push_back(std::string(f.path) + (f.locked ? " locked" : ""));
  });
  EXPECT_EQ(listed, std::vector<std::string>{path});
}

TEST(TableSource, TheScanSaysWhichSourceItUsedAndFindsTheSameEither) {
  const std::string longName(255, 'L');  // NTFS names hold at most 255 units
  struct Run {
    bool consistent;
    ScanSource source;
  };
  std::vector<std::string> findsBySource[2];
  for (const Run run : {Run{true, ScanSource::FileTable}, Run{false, ScanSource::Walk}}) {
    Volume v;
    v.addFile(26, kData, std::u16string(255, u'L'), "C:\\data\\" + longName, 42);
    if (!run.consistent) v.builder.set(25, file({30, 1}, u"orphan", 1));
    ImageVolumes volumes = v.volumes();
    results::FindStore finds;
    RecordingEvents events;
    scanData(v, volumes, finds, events);
    EXPECT_EQ(events.end.source, run.source);
    if (run.source == ScanSource::FileTable) {
      // The root's identity is its record's, as the deletion's handles will see it.
      EXPECT_EQ(events.end.rootIdentity, (platform::EntryIdentity{volumes.device, kData.raw()}));
    }
    EXPECT_EQ(events.end.visited, 9);
    EXPECT_THAT(events.logs, ::testing::IsEmpty());
    finds.forEachInWalkOrder([&](const results::FindView& find) {
      findsBySource[run.consistent ? 0 : 1].push_back(std::string(find.path) + " " + std::to_string(find.size) +
                                                     (find.isDirectory ? " dir" : " file"));
    });
  }
  EXPECT_THAT(findsBySource[0], ::testing::ElementsAre("C:\\data\\" + longName + " 42 file"));
  EXPECT_EQ(findsBySource[0], findsBySource[1]);
}

// What a table scan lists is first found in the folders, as the table names it: a table naming what the
// folders do not hold (a crafted volume, another image than the one mounted, a change since it was read)
// leaves the scan to the walk, which lists what the folders hold. A find that merely cannot be opened
// keeps the table, and is listed as locked.
TEST(TableSource, AFindTheFoldersDoNotHoldAsTheTableNamesItLeavesTheScanToTheWalk) {
  const std::string longName(255, 'L');
  const std::u16string longName16(255, u'L');
  const std::string find = "C:\\data\\a\\" + longName;
  const std::string longFolder = "C:\\data\\" + std::string(255, 'F');
  struct Case {
    const char* what;
    std::function<void(Volume&)> inTable;            // before the image is made
    std::function<void(platform::MemoryFileSystem&)> inFolders;  // after
    ScanSource source;
    std::vector<std::string> finds;
  };
  const auto nothing = [](auto&) {};
  const Case cases[] = {
      {"as the table names it", nothing, nothing, ScanSource::FileTable, {find + " 42"}},
      {"the find locked", nothing, [&](platform::MemoryFileSystem& m) { m.addFault(find, platform::Fault::OpenLocked); },
       ScanSource::FileTable, {find + " 42 locked"}},
      {"no such name in its folder", nothing, [&](platform::MemoryFileSystem& m) { ASSERT_TRUE(m.removeEntry("\\\\?\\" + find).ok()); },
       ScanSource::Walk, {}},
      {"another file under its name",
       nothing,
       [&](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeEntry("\\\\?\\" + find).ok());
         m.addFile(find, 9);
       },
       ScanSource::Walk, {find + " 9"}},
      {"its folder another folder of the same name",
       nothing,
       [&](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeTree("C:\\data\\a").ok());
         m.addFile(find, 9);
       },
       ScanSource::Walk, {find + " 9"}},
      {"a long folder its folder does not hold",
       [](Volume& v) { v.builder.set(27, folder(kData, std::u16string(255, u'F'))); }, nothing, ScanSource::Walk,
       {find + " 42"}},
      {"a long link its folder holds as a file",
       [&](Volume& v) {
         RecordSpec link = file(kData, std::u16string(255, u'K'), 0);
         link.attributes.push_back(ntfs::testing::reparsePoint(0xA000000C));
         v.builder.set(28, link);
         v.memory.addFile("C:\\data\\" + std::string(255, 'K'), 0);
         v.memory.setFileIndex("C:\\data\\" + std::string(255, 'K'), FileReference{28, 1}.raw());
       },
       nothing, ScanSource::Walk, {"C:\\data\\" + std::string(255, 'K') + " 0", find + " 42"}},
      // A record freed since the table was read is given to whatever is made next, under any name.
      {"a long file whose record is now a folder of its name",
       nothing,
       [&](platform::MemoryFileSystem& m) {
         ASSERT_TRUE(m.removeEntry("\\\\?\\" + find).ok());
         m.addDirectory(find);
         m.setFileIndex(find, FileReference{26, 1}.raw());
         m.addFile(find + "\\x", 3);
       },
       ScanSource::Walk, {find + " 0", find + "\\x 3"}},
      {"a long link whose record is now a folder of its name",
       [&](Volume& v) {
         RecordSpec link = file(kData, std::u16string(255, u'K'), 0);
         link.attributes.push_back(ntfs::testing::reparsePoint(0xA000000C));
         v.builder.set(28, link);
         v.memory.addDirectory("C:\\data\\" + std::string(255, 'K'));
         v.memory.setFileIndex("C:\\data\\" + std::string(255, 'K'), FileReference{28, 1}.raw());
       },
       nothing, ScanSource::Walk, {"C:\\data\\" + std::string(255, 'K') + " 0", find + " 42"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    v.addFile(26, {18, 1}, longName16, find, 42);
    c.inTable(v);
    ImageVolumes volumes = v.volumes();
    c.inFolders(v.memory);
    results::FindStore finds;
    RecordingEvents events;
    scanData(v, volumes, finds, events);
    EXPECT_EQ(events.end.source, c.source);
    std::vector<std::string> listed;
    finds.forEachInWalkOrder([&](const results::FindView& f) {
      listed.push_back(std::string(f.path) + " " + std::to_string(f.size) + (f.locked ? " locked" : ""));
    });
    EXPECT_EQ(listed, c.finds);
  }
}

// A record that stays torn is reported by its path as an entry that cannot be read, whatever its length,
// and so only where its folder holds it under that name: a torn record left behind by a deleted file
// still names the folder it was in, which no longer holds it.
TEST(TableSource, ATornRecordIsReportedOnlyWhereItsFolderHoldsItUnderItsName) {
  struct Case {
    const char* what;
    std::function<void(platform::MemoryFileSystem&)> inFolders;
    ScanSource source;
    std::vector<std::string> logs;
  };
  const std::string torn = "C:\\data\\torn";
  const Case cases[] = {
      {"held as named",
       [&](platform::MemoryFileSystem& m) {
         m.addFile(torn, 1);
         m.setFileIndex(torn, FileReference{30, 1}.raw());
       },
       ScanSource::FileTable,
       {"⚠ Cannot access: " + torn + " (error: open " + torn + ": The file or directory is corrupted and unreadable.)\n"}},
      {"not held", [](platform::MemoryFileSystem&) {}, ScanSource::Walk, {}},
      {"another entry under its name", [&](platform::MemoryFileSystem& m) { m.addFile(torn, 1); }, ScanSource::Walk,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Volume v;
    v.builder.set(30, file(kData, u"torn", 1));
    ImageVolumes volumes = v.volumes();
    std::vector<std::uint8_t> image = v.builder.build();
    image[v.builder.recordOffset(30) + 1022] ^= 1;  // torn in its second half for good
    volumes.image = image;
    c.inFolders(v.memory);
    platform::SystemClock clock;
    std::atomic<bool> stop{false};
    results::FindStore finds;
    RecordingEvents events;
    runScan(ScanJob{v.memory, clock, "C:\\data", clock.monotonicNow(), stop, finds, &volumes}, events);
    EXPECT_EQ(events.end.source, c.source);
    EXPECT_EQ(events.logs, c.logs);
  }
}

TEST(TableSource, AFolderSmallForItsVolumesTableIsWalked) {
  // The test's volume has a few dozen records: weighed as if each walked entry cost a whole table
  // (the folder, nine entries, is walked), and as if the table cost nothing (it is read).
  struct Case {
    TableWorth worth;
    ScanSource source;
  };
  const Case cases[] = {
      {{0, 1, 1}, ScanSource::Walk},
      {{0, std::numeric_limits<std::uint64_t>::max(), 1}, ScanSource::FileTable},
  };
  for (const Case& c : cases) {
    Volume v;
    ImageVolumes volumes = v.volumes();
    volumes.tableWorth = c.worth;
    results::FindStore finds;
    RecordingEvents events;
    scanData(v, volumes, finds, events);
    EXPECT_EQ(events.end.source, c.source);
    EXPECT_EQ(events.end.visited, 8);
  }
}

TEST(TableSource, ADamagedRecordIsAnEntryThatCannotBeReadAndAStopEndsTheReading) {
  Volume v;
  ImageVolumes volumes = v.volumes();
  std::vector<std::uint8_t> image = v.builder.build();
  image[v.builder.recordOffset(18) + 1022] ^= 1;  // folder "a", torn in its second half for good
  volumes.image = image;
  results::FindStore finds;
  RecordingEvents events;
  scanData(v, volumes, finds, events);
  EXPECT_EQ(events.end.source, ScanSource::FileTable);
  ASSERT_EQ(events.logs.size(), 1u);
  EXPECT_EQ(events.logs[0], "⚠ Cannot access: C:\\data\\a (error: open C:\\data\\a: The file or directory is corrupted "
                            "and unreadable.)\n");
  EXPECT_EQ(events.end.visited, 5);  // the root, b.txt, Ärger, junction, link: not a, nor what is in it

  RecordingEvents stopped;
  results::FindStore none;
  scanData(v, volumes, none, stopped, /*stopped=*/true);
  EXPECT_EQ(stopped.end.visited, 0);
  EXPECT_EQ(stopped.end.source, ScanSource::FileTable);  // what was being read when the user stopped
}

}  // namespace
}  // namespace tessvane::scan
