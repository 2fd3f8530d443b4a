// What the in-memory backend adds to the conformance suite: its faults, its volumes and its set-up.
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace tessvane::platform {
namespace {

// One visit of a walk, copied into strings of its own so that it can be checked after the callback
// has returned. An empty error means the entry came without one.
struct Seen {
  std::string path;
  std::string error;
};

// Keeps the visits in the order the walk makes them, so tests can index the result. The callback
// accepts entries that carry an error too, and the walk itself must still succeed: a fault on one
// entry belongs to that entry, not to the walk's status.
std::vector<Seen> walkAll(FileSystem& fs, std::string_view root) {
  std::vector<Seen> seen;
  const Status walked = fs.walk(root, [&](const WalkEntry& entry) {
    seen.push_back({std::string(entry.path()), entry.error() != nullptr ? entry.error()->text : ""});
    return success();
  });
  EXPECT_TRUE(walked.ok());
  return seen;
}

// Each row runs its operation twice on the same tree, first with the fault set and then with it
// cleared. The second run must succeed, which ties the failure to the fault and not to the set-up.
TEST(MemoryFaults, EachFaultFailsItsOperationWithTheWindowsText) {
  const struct {
    const char* name;
    Fault fault;
    std::function<Status(MemoryFileSystem&)> operation;
    // The whole message, with the path as the operation was given it: the row that probes through
    // the extended prefix expects that prefix back in the text.
    std::string text;
    std::uint32_t code;
  } cases[] = {
      {"listing denied", Fault::ListDenied, [](MemoryFileSystem& fs) {
         // A listing is a Result with a value, so its error is moved into a plain Status to fit
         // the common signature of the table.
         auto listed = fs.list("C:\\d\\x");
         return listed.ok() ? success() : Status(listed.takeError());
       },
       "open C:\\d\\x: Access is denied.", 5},
      {"open denied", Fault::OpenDenied, [](MemoryFileSystem& fs) { return fs.probeRead("C:\\d\\x"); },
       "open C:\\d\\x: Access is denied.", 5},
      {"open locked", Fault::OpenLocked, [](MemoryFileSystem& fs) { return fs.probeRead("\\\\?\\C:\\d\\x"); },
       "open \\\\?\\C:\\d\\x: The process cannot access the file because it is being used by another process.", 32},
      {"locked file cannot be removed", Fault::OpenLocked, [](MemoryFileSystem& fs) { return fs.removeEntry("C:\\d\\x"); },
       "remove C:\\d\\x: The process cannot access the file because it is being used by another process.", 32},
      {"remove denied", Fault::RemoveDenied, [](MemoryFileSystem& fs) { return fs.removeEntry("C:\\d\\x"); },
       "remove C:\\d\\x: Access is denied.", 5},
      {"attributes denied", Fault::AttributesDenied,
       [](MemoryFileSystem& fs) {
         auto attributes = fs.attributes("C:\\d\\x", LinkPolicy::Follow);
         return attributes.ok() ? success() : Status(attributes.takeError());
       },
       "CreateFile C:\\d\\x: Access is denied.", 5},
      {"write fails", Fault::WriteFails,
       [](MemoryFileSystem& fs) {
         auto stream = fs.createForWriting("C:\\d\\x");
         // The status may come from opening or from writing. The expected text starts with
         // "write", so a failure to open would not pass for this fault.
         return stream.ok() ? (*stream)->write("data") : Status(stream.takeError());
       },
       "write C:\\d\\x: There is not enough space on the disk.", 112},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    // The entry must be of the kind the operation works on: listing needs a folder, the other rows
    // act on a file.
    if (c.fault == Fault::ListDenied) {
      fs.addDirectory("C:\\d\\x");
    } else {
      fs.addFile("C:\\d\\x");
    }
    fs.addFault("C:\\d\\x", c.fault);
    const Status failed = c.operation(fs);
    // Must be an ASSERT, because the error is read next and a success has none to read.
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, c.text);
    EXPECT_EQ(failed.error().code, c.code);
    fs.clearFaults("c:\\d\\x");  // the drive letter is not case-sensitive
    EXPECT_TRUE(c.operation(fs).ok());
  }
}

TEST(MemoryFaults, TheWalkReportsAttributeFaultsAndSkipsWhatVanished) {
  MemoryFileSystem fs;
  fs.addFile("C:\\d\\denied");
  fs.addFile("C:\\d\\gone");
  fs.addFile("C:\\d\\kept");
  fs.addFault("C:\\d\\denied", Fault::AttributesDenied);
  fs.addFault("C:\\d\\gone", Fault::VanishOnList);
  const std::vector<Seen> seen = walkAll(fs, "C:\\d");
  // The folder itself comes first, then denied and kept. The vanished entry takes no place in the
  // result, not even one with an error.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].path, "C:\\d\\denied");
  EXPECT_EQ(seen[1].error, "CreateFile C:\\d\\denied: Access is denied.");
  EXPECT_EQ(seen[2].path, "C:\\d\\kept");
  EXPECT_EQ(seen[2].error, "");
  // The fault really takes the entry out of the tree; the walk does not merely hide it.
  EXPECT_FALSE(fs.exists("C:\\d\\gone"));
}

TEST(MemoryFaults, ADirectoryThatVanishesOnceListedIsNeitherVisitedNorAnError) {
  MemoryFileSystem fs;
  fs.addFile("C:\\d\\sub\\inner");
  fs.addFault("C:\\d\\sub", Fault::VanishOnList);
  const std::vector<Seen> seen = walkAll(fs, "C:\\d");
  // Just the root is left: neither sub nor the file below it was visited.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "C:\\d");
  EXPECT_EQ(seen[0].error, "");
}

TEST(MemoryVolumes, AllFormsOfAPathReachTheSameEntry) {
  // The argument is the current folder. The forms without a full path are completed from it: "f"
  // and "C:f" become C:\work\f, and "\work\f" takes its drive.
  MemoryFileSystem fs("C:\\work");
  fs.addFile("C:\\work\\f", 7);
  fs.addFile("\\\\server\\share\\g", 9);
  // The sizes tell the two files apart, so a path that reached the wrong one would be noticed. No
  // folder sub was ever added, so "C:\work\sub\..\f" works only because the dots are resolved in
  // the text before any lookup.
  const std::pair<const char*, std::int64_t> reached[] = {
      {"C:\\work\\f", 7},          {"c:/work//f", 7},        {"f", 7},
      {"C:f", 7},                  {"\\work\\f", 7},         {"\\\\?\\C:\\work\\f", 7},
      {"\\\\?\\c:\\work\\f", 7},   {"\\\\.\\C:\\work\\f", 7}, {"C:\\work\\sub\\..\\f", 7},
      {"\\\\server\\share\\g", 9}, {"\\\\?\\UNC\\server\\share\\g", 9},
  };
  for (const auto& [path, size] : reached) {
    SCOPED_TRACE(path);
    const Result<Attributes> attributes = fs.attributes(path, LinkPolicy::NoFollowFinal);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text;
    EXPECT_EQ(attributes->size, size);
  }
  // Each of these must fail with its own code, so a drive that is not there (3) stays distinct
  // from an unknown server (53) and a malformed name (123).
  const std::pair<const char*, std::uint32_t> refused[] = {
      {"D:\\x", 3},
      {"\\\\other\\share\\x", 53},
      {"\\\\?\\C:\\work\\sub\\..\\f", 123},  // the extended form takes dot elements literally
      {"\\\\?\\C:\\work\\.\\f", 123},
      {"\\\\.\\PhysicalDrive0", 2},
  };
  for (const auto& [path, code] : refused) {
    SCOPED_TRACE(path);
    const Result<Attributes> attributes = fs.attributes(path, LinkPolicy::NoFollowFinal);
    ASSERT_FALSE(attributes.ok());
    EXPECT_EQ(attributes.error().code, code);
  }
  // The network share that was added is not listed as a root, and the drive is spelled with a
  // forward slash.
  EXPECT_EQ(fs.roots(), std::vector<std::string>{"C:/"});
}

TEST(MemorySetUp, MistakesInATestAreReportedAtOnce) {
  MemoryFileSystem fs;
  fs.addFile("C:\\file");
  // A file cannot serve as a parent folder. The set-up throws instead of returning a Status, so a
  // badly built tree cannot be overlooked.
  EXPECT_THROW(fs.addFile("C:\\file\\below"), std::logic_error);
  EXPECT_THROW(fs.addDirectory("C:\\file"), std::logic_error);
  EXPECT_THROW(fs.addLink("C:\\file", "C:\\x"), std::logic_error);
  EXPECT_THROW(MemoryFileSystem("relative"), std::logic_error);
}

TEST(MemorySetUp, EntriesAndContentsCanBeInspected) {
  MemoryFileSystem fs;
  fs.addFileWithContents("C:\\d\\a.txt", "hello");
  fs.addLink("C:\\d\\link", "C:\\d\\a.txt");
  // Adding a file also makes its parent folder, which is why C:\d is listed although no line adds
  // it. The drive root is left out.
  EXPECT_EQ(fs.allEntries(), (std::vector<std::string>{"C:\\d", "C:\\d\\a.txt", "C:\\d\\link"}));
  EXPECT_EQ(fs.fileContents("C:\\d\\a.txt"), "hello");
  EXPECT_EQ(fs.fileContents("C:\\d\\link"), "hello");
  // A folder has no contents at all, which nullopt keeps apart from an empty file.
  EXPECT_EQ(fs.fileContents("C:\\d"), std::nullopt);
  const Result<Attributes> attributes = fs.attributes("C:\\d\\a.txt", LinkPolicy::NoFollowFinal);
  ASSERT_TRUE(attributes.ok());
  EXPECT_EQ(attributes->size, 5);
}

TEST(MemoryJunctions, AJunctionIsALinkToItsFolderThatOnlyCallersWhoFollowLinksGoThrough) {
  MemoryFileSystem fs;
  fs.addFileWithContents("C:\\target\\inside", "kept");
  fs.addJunction("C:\\d\\junction", "C:\\target");

  const Result<Attributes> itself = fs.attributes("C:\\d\\junction", LinkPolicy::NoFollowFinal);
  ASSERT_TRUE(itself.ok());
  EXPECT_TRUE(itself->isLink);
  // Unfollowed, a junction is a link and not a folder, so code that checks isDirectory before
  // descending stays out of it.
  EXPECT_FALSE(itself->isDirectory);
  const Result<Attributes> followed = fs.attributes("C:\\d\\junction", LinkPolicy::Follow);
  ASSERT_TRUE(followed.ok());
  EXPECT_TRUE(followed->isDirectory);

  // A picker shows it as the folder it leads to and lists that folder through it.
  const auto listed = fs.list("C:\\d");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  // A listing differs here from the unfollowed attributes above: it describes the junction by its
  // target.
  EXPECT_TRUE((*listed)[0].isDirectory);
  const auto through = fs.list("C:\\d\\junction");
  ASSERT_TRUE(through.ok());
  ASSERT_EQ(through->size(), 1u);
  EXPECT_EQ((*through)[0].name, "inside");

  EXPECT_TRUE(fs.removeEntry("C:\\d\\junction").ok());
  EXPECT_FALSE(fs.exists("C:\\d\\junction"));
  // Removing the junction took away the link alone; the folder it led to keeps its file.
  EXPECT_EQ(fs.fileContents("C:\\target\\inside"), "kept");

  // A relative path, a drive-relative path and a network share are each refused as a junction's
  // target.
  for (const char* target : {"target", "C:target", "\\\\server\\share\\x"}) {
    SCOPED_TRACE(target);
    EXPECT_THROW(fs.addJunction("C:\\d\\bad", target), std::logic_error);
  }
}

// The probe opens the entry itself: a link or junction is not probed, so a held target is not
// reported through it, whether the link is probed by its path or as the walk met it.
TEST(MemoryProbe, ALinkIsNotProbedAndSaysNothingOfWhatItLeadsTo) {
  MemoryFileSystem fs;
  fs.addFile("C:\\outside\\held");
  // The target is locked as well, so a probe that went through the link would fail and show up
  // below.
  fs.addFault("C:\\outside\\held", Fault::OpenLocked);
  fs.addFile("C:\\scan\\held");
  fs.addFault("C:\\scan\\held", Fault::OpenLocked);
  fs.addLink("C:\\scan\\link", "C:\\outside\\held");
  fs.addJunction("C:\\scan\\junction", "C:\\outside");

  std::map<std::string, std::string> probed;  // path -> error text, empty when the probe succeeded
  ASSERT_TRUE(fs.walk("C:\\scan", [&](const WalkEntry& entry) {
                    // The junction passes this check because the walk does not report it as a
                    // folder, so it is probed along with the files.
                    if (entry.isDirectory()) return success();
                    const Status status = entry.probeRead([&entry] { return std::string(entry.path()); });
                    probed[std::string(entry.path())] = status.ok() ? "" : status.error().text;
                    const Status byPath = fs.probeRead(entry.path());
                    EXPECT_EQ(byPath.ok() ? "" : byPath.error().text, probed[std::string(entry.path())]);
                    return success();
                  }).ok());
  // Comparing the whole map also proves that the walk did not pass through the junction:
  // C:\scan\junction\held would be an extra key.
  EXPECT_EQ(probed, (std::map<std::string, std::string>{
                        {"C:\\scan\\held",
                         "open C:\\scan\\held: The process cannot access the file because it is being used by "
                         "another process."},
                        {"C:\\scan\\junction", ""},
                        {"C:\\scan\\link", ""},
                    }));
}

// Somebody moves an entry away after its folder was listed and puts a copy in its place: a removal
// leaves the copy alone and says so, and a walk does not enter a folder that is no longer the one listed.
TEST(MemoryIdentity, AnEntryReplacedUnderItsNameSinceTheListingIsNeitherRemovedNorEntered) {
  {
    MemoryFileSystem fs;
    fs.addFileWithContents("C:\\t\\copy", "theirs");
    // An untouched sibling, there to show that the removal goes on past the entry it refuses.
    fs.addFile("C:\\t\\other");
    fs.addFault("C:\\t\\copy", Fault::ReplaceOnList);
    const Status removed = fs.removeTree("C:\\t");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text,
              "unlinkat C:\\t\\copy: The volume for a file has been externally altered so that the opened file is "
              "no longer valid.");
    EXPECT_EQ(removed.error().code, 1006u);
    EXPECT_EQ(fs.fileContents("C:\\t\\copy"), "theirs");
    EXPECT_FALSE(fs.exists("C:\\t\\other"));
  }
  {
    MemoryFileSystem fs;
    fs.addFile("C:\\t\\d\\inner");
    fs.addFault("C:\\t\\d", Fault::ReplaceOnList);
    const std::vector<Seen> seen = walkAll(fs, "C:\\t");
    // The root and the replaced folder; inner is not visited. The refusal arrives as the error of
    // that folder's own visit.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "C:\\t\\d");
    EXPECT_EQ(seen[1].error, "open C:\\t\\d: The directory name is invalid.");
  }
}

// Run under ThreadSanitizer to be meaningful: a walk on one thread while another changes the tree.
TEST(MemoryThreads, AWalkAndChangesElsewhereShareTheTreeSafely) {
  MemoryFileSystem fs;
  for (int i = 0; i < 200; ++i) fs.addFile("C:\\scan\\f" + std::to_string(i));
  // Needs no lock: the worker alone writes it, and this thread reads it after the join.
  std::size_t visited = 0;
  std::thread worker([&] {
    (void)fs.walk("C:\\scan", [&](const WalkEntry& entry) {
      // The file may be removed between the visit and this call, so the result is dropped; the
      // call is there to touch the tree from this thread.
      if (!entry.isDirectory()) (void)entry.attributes();
      ++visited;
      return success();
    });
  });
  // Adds files outside the walked folder and removes the walked ones from the last to the first:
  // f199 goes when i is 0, f0 when i is 199.
  for (int i = 0; i < 200; ++i) {
    fs.addFile("C:\\other\\g" + std::to_string(i));
    (void)fs.removeEntry("C:\\scan\\f" + std::to_string(199 - i));
  }
  worker.join();
  // How many files the walk meets depends on timing. One visit is certain, since C:\scan itself is
  // never removed.
  EXPECT_GE(visited, 1u);
  EXPECT_FALSE(fs.exists("C:\\scan\\f0"));
}

}  // namespace
}  // namespace tessvane::platform
