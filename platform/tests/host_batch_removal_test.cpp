// A batch of removals from one scanned root over the host's real files (FileSystem::removalsWithin):
// the folders on the way to one find stay open for the next. An open descriptor follows its folder
// wherever it goes, so each kept folder must be looked at again before a find goes through it: one
// renamed out of the tree, replaced by a link, or with something mounted on it between two finds is
// never gone through again, and what lies outside the tree stays.
#include <fcntl.h>
#include <sys/mount.h>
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
#include "platform/tests/open_watch.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

class HostBatchRemoval : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/tessvane-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    while (!mounts_.empty()) {
      ::umount2(mounts_.back().c_str(), MNT_DETACH);
      mounts_.pop_back();
    }
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  [[nodiscard]] std::string host(const std::string& relative) const { return base_ + "/" + relative; }
  [[nodiscard]] std::string windows(const std::string& relative) const {
    std::string path = host::pathFromHost(base_);
    for (const char c : "\\" + relative) path.push_back(c == '/' ? '\\' : c);
    return path;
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
  [[nodiscard]] FolderIdentity identityOfTree() {
    Result<FolderIdentity> identity = fileSystem_.folderIdentity(windows("tree"));
    EXPECT_TRUE(identity.ok());
    return identity.ok() ? *identity : FolderIdentity{};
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
