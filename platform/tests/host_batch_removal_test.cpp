// A batch of removals from one scanned root over the host's real files (FileSystem::removalsWithin):
// the folders on the way to one find stay open for the next. An open descriptor follows its folder
// wherever it goes, so each kept folder must be looked at again before a find goes through it: one
// renamed out of the tree, replaced by a link, or with something mounted on it between two finds is
// never gone through again, and what lies outside the tree stays.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error_text.h"
#include "platform/host_file_system.h"
#include "platform/host_path.h"
#include "platform/tests/host_temp_folder.h"
#include "platform/tests/open_watch.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

class HostBatchRemoval : public HostTempFolder {
 public:
  void TearDown() override {
    while (!mounts_.empty()) {
      ::umount2(mounts_.back().c_str(), MNT_DETACH);
      mounts_.pop_back();
    }
    HostTempFolder::TearDown();
  }

  void makeFile(const std::string& relative, const std::string& contents = "data") {
    fs::create_directories(fs::path(host(relative)).parent_path());
    std::ofstream(host(relative)) << contents;
  }
  [[nodiscard]] std::string contents(const std::string& relative) const {
    std::ifstream in(host(relative));
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
  }
  // Removes the find `relative` (backslashes) below "tree" through `removals`.
  static Status remove(FileSystem::RemovalsWithin& removals, const std::string& relative, const std::string& path) {
    return removals.remove(relative, path);
  }
  [[nodiscard]] EntryIdentity identityOfTree() {
    Result<EntryIdentity> identity = fileSystem_.folderIdentity(windows("tree"));
    EXPECT_TRUE(identity.ok());
    return identity.ok() ? *identity : EntryIdentity{};
  }
  // What somebody else does to the tree meanwhile.
  void rename(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(host(to)).parent_path());
    fs::rename(host(from), host(to));
  }
  std::optional<std::string> link(const std::string& at, const std::string& target) {
    if (::symlink(host(target).c_str(), host(at).c_str()) != 0) return std::string("symlink: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> bindMount(const std::string& from, const std::string& at) {
    if (::mount(host(from).c_str(), host(at).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("cannot mount a folder here: ") + std::strerror(errno);
    }
    mounts_.push_back(host(at));
    return std::nullopt;
  }
  // Descriptors of this process that are open on anything below `relative`.
  [[nodiscard]] std::vector<std::string> descriptorsBelow(const std::string& relative) const {
    std::vector<std::string> open;
    const std::string below = fs::canonical(host(relative)).string();
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (!error && target.string().starts_with(below)) open.push_back(target.string());
    }
    return open;
  }

  std::string base_;
  std::vector<std::string> mounts_;
  HostFileSystem fileSystem_;
};

// Siblings share their way: the root and the folders above them are opened for the first and only
// looked at for the others (a look opens nothing; inotify sees every open of a watched folder).
TEST_F(HostBatchRemoval, SiblingFindsGoThroughTheFoldersTheFirstOneOpened) {
  for (const std::string name : {"f1", "f2", "f3"}) makeFile("tree/a/b/" + name);
  makeFile("tree/a/c/f4");
  testing::OpenWatch watch;
  for (const std::string folder : {"tree/a", "tree/a/b"}) {
    const auto reason = watch.watch(host(folder));
    ASSERT_FALSE(reason) << *reason;
  }
  const auto removals = fileSystem_.removalsWithin(windows("tree"), identityOfTree());

  struct Step {
    std::string relative;
    bool opensItsWay;  // the watch sees "a" or "a/b" opened
  };
  for (const Step& step : {Step{"a\\b\\f1", true}, Step{"a\\b\\f2", false}, Step{"a\\b\\f3", false}}) {
    SCOPED_TRACE(step.relative);
    const Status removed = remove(*removals, step.relative, windows("tree\\" + step.relative));
    ASSERT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_EQ(!watch.events().empty(), step.opensItsWay);
  }
  // Another branch: "a" is kept, "c" is opened (the watch on "a" sees its entry "c" opened), "b" is
  // let go and not opened again.
  const Status removed = remove(*removals, "a\\c\\f4", windows("tree\\a\\c\\f4"));
  ASSERT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_EQ(watch.events(), std::vector<std::string>{"OPEN " + host("tree/a/c")});
  for (const std::string gone : {"tree/a/b/f1", "tree/a/b/f2", "tree/a/b/f3", "tree/a/c/f4"}) {
    EXPECT_FALSE(fs::exists(host(gone))) << gone;
  }
}

// What somebody does between two finds of one batch, after the first went through tree/a/b and left
// it open, and what then becomes of the second find, tree/a/b/f2. Outside the tree lies whatever was
// moved out of it, with its own f2, which must stay.
struct BetweenFinds {
  std::string name;
  std::function<std::optional<std::string>(HostBatchRemoval&)> change;  // a reason skips the case
  std::string refusal;          // the error's text after the tree's Windows path ("" when none)
  bool treeCopyGone = false;    // a fresh tree/a/b/f2 made by the change is removed
};
void PrintTo(const BetweenFinds& c, std::ostream* out) { *out << c.name; }

class HostBatchRemovalBetweenFinds : public HostBatchRemoval, public ::testing::WithParamInterface<BetweenFinds> {};

std::vector<BetweenFinds> betweenFinds() {
  using H = HostBatchRemoval;
  return {
      {"NothingChanged", [](H&) { return std::optional<std::string>(); }, "", false},
      {"AFolderOnTheWayRenamedOutOfTheTree",
       [](H& h) {
         h.rename("tree/a", "outside/a");
         return std::optional<std::string>();
       },
       "", false},
      {"TheFindsFolderRenamedOutOfTheTree",
       [](H& h) {
         h.rename("tree/a/b", "outside/a/b");
         return std::optional<std::string>();
       },
       "", false},
      {"AFolderOnTheWayRenamedOutAndALinkToItLeftInItsPlace",
       [](H& h) {
         h.rename("tree/a", "outside/a");
         return h.link("tree/a", "outside/a");
       },
       "\\a: " + kNotFollowed, false},
      {"TheFindsFolderRenamedOutAndALinkToItLeftInItsPlace",
       [](H& h) {
         h.rename("tree/a/b", "outside/a/b");
         return h.link("tree/a/b", "outside/a/b");
       },
       "\\a\\b: " + kNotFollowed, false},
      {"TheFindsFolderRenamedOutAndAnotherMadeInItsPlace",
       [](H& h) {
         h.rename("tree/a/b", "outside/a/b");
         h.makeFile("tree/a/b/f2", "new");
         return std::optional<std::string>();
       },
       "", true},
      {"TheFindsFolderRenamedOutAndMountedBackInItsPlace",
       [](H& h) {
         h.rename("tree/a/b", "outside/a/b");
         fs::create_directories(h.host("tree/a/b"));
         return h.bindMount("outside/a/b", "tree/a/b");
       },
       "\\a\\b: " + kNotFollowed, false},
      {"TheFindsFolderWithItselfMountedOnIt",
       [](H& h) {
         // The same directory, device and inode, now a mount root: no longer a folder of the tree.
         return h.bindMount("tree/a/b", "tree/a/b");
       },
       "\\a\\b: " + kNotFollowed, false},
      {"TheRootRenamedOutAndAnotherMadeInItsPlace",
       [](H& h) {
         h.rename("tree", "outside/tree");
         h.makeFile("tree/a/b/f2", "new");
         return std::optional<std::string>();
       },
       ": " + std::string(kLeadsElsewhere), false},
  };
}

TEST_P(HostBatchRemovalBetweenFinds, NeverGoesThroughAKeptFolderThatIsNoLongerWhereTheFindsPathLeads) {
  const BetweenFinds& c = GetParam();
  makeFile("tree/a/b/f1");
  makeFile("tree/a/b/f2", "f2");
  makeFile("outside/canary", "canary");
  const auto removals = fileSystem_.removalsWithin(windows("tree"), identityOfTree());
  const Status first = remove(*removals, "a\\b\\f1", windows("tree\\a\\b\\f1"));
  ASSERT_TRUE(first.ok()) << first.error().text;

  if (auto reason = c.change(*this)) GTEST_SKIP() << *reason;
  const Status second = remove(*removals, "a\\b\\f2", windows("tree\\a\\b\\f2"));
  if (c.refusal.empty()) {
    EXPECT_TRUE(second.ok()) << second.error().text;
  } else {
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text, "open " + windows("tree") + c.refusal);
    EXPECT_EQ(second.error().code, 267u);
  }
  EXPECT_EQ(contents("outside/canary"), "canary");
  for (const std::string moved : {"outside/a/b/f2", "outside/tree/a/b/f2"}) {
    if (fs::exists(host(moved))) {
      EXPECT_EQ(contents(moved), "f2") << moved;
    }
  }
  if (c.name == "NothingChanged" || c.treeCopyGone) {
    EXPECT_FALSE(fs::exists(host("tree/a/b/f2")));
  }
  if (c.name.find("RenamedOut") != std::string::npos) {
    // Whatever was moved out is still all there.
    EXPECT_TRUE(fs::exists(host("outside/a/b/f2")) || fs::exists(host("outside/tree/a/b/f2")));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, HostBatchRemovalBetweenFinds, ::testing::ValuesIn(betweenFinds()),
                         [](const ::testing::TestParamInfo<BetweenFinds>& param) { return param.param.name; });

// The root's path leads through a link. Between two finds the tree is moved and the link pointed after
// it, so the path leads to the very folder scanned again, while where it first led is now a link to a
// canary folder, whose a/f2 is another name of the tree's a/f2. The batch goes on in the tree: the
// tree's name goes, the canary's stays.
TEST_F(HostBatchRemoval, ARootReachedThroughALinkPointedAfterTheMovedTreeIsRemovedFromWhereItIsNow) {
  makeFile("real/tree/a/f1");
  makeFile("victim/a/f2", "canary");
  ASSERT_EQ(::link(host("victim/a/f2").c_str(), host("real/tree/a/f2").c_str()), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink("real", host("L").c_str()), 0) << std::strerror(errno);
  const Result<EntryIdentity> identity = fileSystem_.folderIdentity(windows("L\\tree"));
  ASSERT_TRUE(identity.ok()) << identity.error().text;
  const auto removals = fileSystem_.removalsWithin(windows("L\\tree"), *identity);
  const Status first = remove(*removals, "a\\f1", windows("L\\tree\\a\\f1"));
  ASSERT_TRUE(first.ok()) << first.error().text;

  rename("real/tree", "real2/tree");
  ASSERT_EQ(::unlink(host("L").c_str()), 0);
  ASSERT_EQ(::symlink("real2", host("L").c_str()), 0);
  ASSERT_EQ(::symlink(host("victim").c_str(), host("real/tree").c_str()), 0);
  const Status second = remove(*removals, "a\\f2", windows("L\\tree\\a\\f2"));
  EXPECT_TRUE(second.ok()) << second.error().text;
  EXPECT_FALSE(fs::exists(host("real2/tree/a/f2")));
  EXPECT_EQ(contents("victim/a/f2"), "canary");
}

// Two fresh tmpfs number their first folders alike: a folder of another file system, with the scanned
// root's inode number, put in the place of the folder above the root between two finds, is not the root.
TEST_F(HostBatchRemoval, AFolderOfAnotherFileSystemNumberedLikeTheRootIsNeverTakenForIt) {
  for (const std::string side : {"scanned", "other"}) {
    fs::create_directories(host(side + "/m"));
    if (::mount("tessvane-batch", host(side + "/m").c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounts_.push_back(host(side + "/m"));
    makeFile(side + "/m/tree/a/f1", side);
    makeFile(side + "/m/tree/a/f2", side);
  }
  struct stat scanned {}, other {};
  ASSERT_EQ(::stat(host("scanned/m/tree").c_str(), &scanned), 0);
  ASSERT_EQ(::stat(host("other/m/tree").c_str(), &other), 0);
  if (scanned.st_ino != other.st_ino) GTEST_SKIP() << "the two tmpfs did not number their first folders alike";
  const std::string root = windows("scanned\\m\\tree");
  const Result<EntryIdentity> identity = fileSystem_.folderIdentity(root);
  ASSERT_TRUE(identity.ok()) << identity.error().text;
  const auto removals = fileSystem_.removalsWithin(root, *identity);
  const Status first = remove(*removals, "a\\f1", root + "\\a\\f1");
  ASSERT_TRUE(first.ok()) << first.error().text;

  rename("scanned", "scanned-old");
  rename("other", "scanned");
  mounts_ = {host("scanned-old/m"), host("scanned/m")};
  const Status second = remove(*removals, "a\\f2", root + "\\a\\f2");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text, "open " + root + ": " + std::string(kLeadsElsewhere));
  EXPECT_EQ(contents("scanned/m/tree/a/f1"), "other");
  EXPECT_EQ(contents("scanned/m/tree/a/f2"), "other");
}

// The kept folders are held only as long as the batch: once it is done with (a stopped deletion run
// drops it the same way), nothing of the tree is open.
TEST_F(HostBatchRemoval, NothingOfTheTreeStaysOpenOnceTheBatchIsDoneWith) {
  makeFile("tree/a/b/c/f1");
  makeFile("tree/a/b/c/f2");
  {
    const auto removals = fileSystem_.removalsWithin(windows("tree"), identityOfTree());
    const Status removed = remove(*removals, "a\\b\\c\\f1", windows("tree\\a\\b\\c\\f1"));
    ASSERT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_EQ(descriptorsBelow("tree").size(), 4u);  // the root, a, b and c
  }
  EXPECT_EQ(descriptorsBelow("tree"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(host("tree/a/b/c/f2")));
}

}  // namespace
}  // namespace tessvane::platform
