// The host backend's lock probe opens regular files of the tree and nothing else: not what a link
// leads to, not a FIFO, socket or device node. What it must leave alone is watched with inotify while
// it probes, by its path and as the walk meets it; a regular file is watched too, to show that the
// watch sees the probe's opens at all.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host_file_system.h"
#include "platform/host_path.h"
#include "platform/tests/open_watch.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

class HostProbe : public ::testing::Test {
 public:  // the case table reaches the fixture from its lambdas
  void SetUp() override {
    std::string pattern = "/tmp/tessvane-probe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    fs::create_directories(host("tree"));
    fs::create_directories(host("outside/folder"));
    std::ofstream(host("outside/canary")) << "canary";
    std::ofstream(host("outside/folder/inner")) << "inner";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  [[nodiscard]] std::string host(const std::string& relative) const { return base_ + "/" + relative; }
  [[nodiscard]] std::string windows(const std::string& relative) const {
    return host::pathFromHost(host(relative));
  }

 protected:
  // Probes every entry below "tree" by its path and as the walk meets it; path -> error text, empty
  // when the probe succeeded (both ways must agree).
  std::map<std::string, std::string> probeAll() {
    std::map<std::string, std::string> outcomes;
    const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
      if (entry.path() == windows("tree")) return success();
      const std::string path(entry.path());
      const Status byWalk = entry.probeRead([&path] { return path; });
      const Status byPath = fileSystem_.probeRead(path);
      outcomes[path] = byWalk.ok() ? "" : byWalk.error().text;
      EXPECT_EQ(byPath.ok() ? "" : byPath.error().text, outcomes[path]) << path;
      return success();
    });
    EXPECT_TRUE(walked.ok()) << walked.error().text;
    return outcomes;
  }

  std::string base_;
  HostFileSystem fileSystem_;
  testing::OpenWatch watch_;
};

TEST_F(HostProbe, OnlyRegularFilesOfTheTreeAreOpenedAndWhatElseItHoldsIsNotLocked) {
  struct Case {
    const char* name;  // below "tree"
    std::function<void(HostProbe&)> make;
    const char* watched;  // what must not be opened ("" for none)
  };
  const Case cases[] = {
      {"link-to-file", [](HostProbe& t) { fs::create_symlink(t.host("outside/canary"), t.host("tree/link-to-file")); },
       "outside/canary"},
      {"link-to-folder",
       [](HostProbe& t) { fs::create_directory_symlink(t.host("outside/folder"), t.host("tree/link-to-folder")); },
       "outside/folder"},
      {"dangling-link", [](HostProbe& t) { fs::create_symlink(t.host("outside/none"), t.host("tree/dangling-link")); },
       ""},
      {"fifo", [](HostProbe& t) { ASSERT_EQ(::mkfifo(t.host("tree/fifo").c_str(), 0644), 0); }, "tree/fifo"},
      {"socket",
       [](HostProbe& t) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = t.host("tree/socket");
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
         ::close(s);
         ASSERT_EQ(bound, 0);
       },
       "tree/socket"},
  };
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(*this);
    if (*c.watched != '\0') {
      const auto reason = watch_.watch(host(c.watched));
      ASSERT_FALSE(reason) << *reason;
    }
    expected[windows(std::string("tree/") + c.name)] = "";
  }
  std::ofstream(host("tree/regular")) << "data";
  ASSERT_FALSE(watch_.watch(host("tree/regular")));
  expected[windows("tree/regular")] = "";

  EXPECT_EQ(probeAll(), expected);
  // The regular file (by the walk and by its path: inotify merges the two alike events); nothing else.
  const std::vector<std::string> events = watch_.events();
  EXPECT_EQ(std::set<std::string>(events.begin(), events.end()), std::set<std::string>{"OPEN " + host("tree/regular")});
}

TEST_F(HostProbe, ADeviceNodeIsNeverOpened) {
  // The null device: harmless if the probe did open it, and the watch would see that.
  if (::mknod(host("tree/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  ASSERT_FALSE(watch_.watch(host("tree/null")));
  EXPECT_EQ(probeAll(), (std::map<std::string, std::string>{{windows("tree/null"), ""}}));
  EXPECT_EQ(watch_.events(), std::vector<std::string>{});
}

// A folder mounted inside the tree (here a bind mount of a folder outside it) is what a junction is on
// Windows: the scan does not enter it, and removing the tree, or an entry below it by the way the scan
// went, leaves what it shows alone.
TEST_F(HostProbe, AFolderMountedInTheTreeIsNeitherEnteredNorEmptied) {
  fs::create_directories(host("tree/mounted"));
  if (::mount(host("outside/folder").c_str(), host("tree/mounted").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a folder here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{host("tree/mounted")};

  std::map<std::string, bool> visited;  // path -> seen as a directory
  const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
    visited[std::string(entry.path())] = entry.isDirectory();
    return success();
  });
  ASSERT_TRUE(walked.ok()) << walked.error().text;
  EXPECT_EQ(visited, (std::map<std::string, bool>{{windows("tree"), true}, {windows("tree/mounted"), false}}));

  EXPECT_FALSE(fileSystem_.removeWithin(windows("tree"), "mounted\\inner", windows("tree/mounted/inner")).ok());
  EXPECT_FALSE(fileSystem_.removeTree(windows("tree")).ok()) << "the mount point itself cannot go";
  EXPECT_TRUE(fs::exists(host("outside/folder/inner")));
}

}  // namespace
}  // namespace tessvane::platform
