// The host backend's lock probe opens regular files of the tree and nothing else: not what a link
// leads to, not a FIFO, socket or device node. What it must leave alone is watched with inotify while
// it probes, by its path and as the walk meets it; a regular file is watched too, to show that the
// watch sees the probe's opens at all.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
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
  // Probes every entry below "tree" by its path, as the walk meets it, and as the scan does, its
  // attributes read first; path -> error text, empty when the probe succeeded (all ways must agree).
  std::map<std::string, std::string> probeAll() {
    std::map<std::string, std::string> outcomes;
    const auto textOf = [](const Status& status) { return status.ok() ? "" : status.error().text; };
    const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
      if (entry.path() == windows("tree")) return success();
      const std::string path(entry.path());
      outcomes[path] = textOf(entry.probeRead([&path] { return path; }));
      EXPECT_EQ(textOf(fileSystem_.probeRead(path)), outcomes[path]) << path;
      EXPECT_TRUE(entry.attributes().ok()) << path;
      EXPECT_EQ(textOf(entry.probeRead([&path] { return path; })), outcomes[path]) << path << " (as the scan probes)";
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

// The scan reads a long file's attributes, then probes it. Whatever takes the file's name in between is
// never opened: the probe opens the very file whose attributes were read.
TEST_F(HostProbe, WhatReplacesAFileBetweenItsAttributesAndItsProbeIsNeverOpened) {
  struct Case {
    const char* name;
    // Makes what will replace the file, at "outside/swap"; the reason when it cannot.
    std::function<std::optional<std::string>(HostProbe&)> make;
    const char* watched;  // what must not be opened
  };
  const Case cases[] = {
      {"fifo",
       [](HostProbe& t) -> std::optional<std::string> {
         if (::mkfifo(t.host("outside/swap").c_str(), 0644) != 0) return std::string("mkfifo failed");
         return std::nullopt;
       },
       "outside/swap"},
      {"link-to-file",
       [](HostProbe& t) -> std::optional<std::string> {
         fs::create_symlink(t.host("outside/canary"), t.host("outside/swap"));
         return std::nullopt;
       },
       "outside/canary"},
      {"device-node",
       [](HostProbe& t) -> std::optional<std::string> {
         if (::mknod(t.host("outside/swap").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           return "cannot make a device node here: " + std::string(std::strerror(errno));
         }
         return std::nullopt;
       },
       "outside/swap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(host("outside/swap"), ignored);
    fs::remove(host("tree/regular"), ignored);
    if (const auto reason = c.make(*this)) {
      std::cout << "[ skipped case " << c.name << " ] " << *reason << "\n";
      continue;
    }
    std::ofstream(host("tree/regular")) << "data";
    testing::OpenWatch watch;
    ASSERT_FALSE(watch.watch(host(c.watched)));
    ASSERT_FALSE(watch.watch(host("tree/regular")));

    bool swapped = false;
    std::string outcome = "not probed";
    const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
      if (entry.path() != windows("tree/regular")) return success();
      const Result<Attributes> attributes = entry.attributes();
      EXPECT_TRUE(attributes.ok() && !attributes->isDirectory && attributes->size == 4);
      swapped = ::rename(host("outside/swap").c_str(), host("tree/regular").c_str()) == 0;
      const Status probed = entry.probeRead([&entry] { return std::string(entry.path()); });
      outcome = probed.ok() ? "" : probed.error().text;
      return success();
    });
    ASSERT_TRUE(walked.ok()) << walked.error().text;
    ASSERT_TRUE(swapped) << std::strerror(errno);
    EXPECT_EQ(outcome, "");
    // The file the attributes came from, no longer under any name; the watch keeps its first name.
    EXPECT_EQ(watch.events(), std::vector<std::string>{"OPEN " + host("tree/regular")});
  }
}

// What a lock is to the probe on this system: a file the user may not read. Root reads everything, so
// the probes run in a child that has become nobody. Each way of probing reports the same failure.
TEST_F(HostProbe, AFileTheUserMayNotReadIsLockedWhicheverWayItIsProbed) {
  std::ofstream(host("tree/secret")) << "data";
  std::ofstream(host("tree/readable")) << "data";
  ASSERT_EQ(::chmod(host("tree/secret").c_str(), 0), 0);
  ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(host("tree").c_str(), 0755), 0);
  int lines[2];
  ASSERT_EQ(::pipe(lines), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(lines[0]);
    std::string out;
    const auto textOf = [](const Status& status) { return status.ok() ? std::string() : status.error().text; };
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      out = "skip: cannot become nobody: " + std::string(std::strerror(errno));
    } else if (::access(host("tree/secret").c_str(), R_OK) == 0) {
      out = "skip: the file stays readable to this user";
    } else {
      const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
        if (entry.path() == windows("tree")) return success();
        const std::string path(entry.path());
        out += path + "|" + textOf(entry.probeRead([&path] { return path; }));
        out += "|" + textOf(fileSystem_.probeRead(path));
        out += "|" + std::string(entry.attributes().ok() ? "" : "no attributes");
        out += "|" + textOf(entry.probeRead([&path] { return path; })) + "\n";
        return success();
      });
      if (!walked.ok()) out = "walk: " + walked.error().text;
    }
    const bool written = ::write(lines[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(lines[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(lines[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(lines[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (got.rfind("skip: ", 0) == 0) GTEST_SKIP() << got.substr(6);
  const std::string denied = "open " + windows("tree/secret") + ": Access is denied.";
  // path | by the walk | by its path | attributes | as the scan probes
  EXPECT_EQ(got, windows("tree/readable") + "||||\n" + windows("tree/secret") + "|" + denied + "|" + denied + "||" +
                     denied + "\n");
}

// The probe reopens a file through this process's descriptors in /proc. A child of fork must go through
// its own: the same number among its parent's descriptors is another file.
TEST_F(HostProbe, AForkedChildProbesItsOwnFileNotItsParentsDescriptor) {
  std::ofstream(host("tree/regular")) << "data";
  ASSERT_TRUE(fileSystem_.probeRead(windows("tree/regular")).ok());  // the parent has probed before
  ASSERT_FALSE(watch_.watch(host("outside/canary")));
  ASSERT_FALSE(watch_.watch(host("tree/regular")));
  // The lowest free number, which the child frees again: its probe's first descriptor gets it.
  const int parentOnly = ::open(host("outside/canary").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(parentOnly, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(parentOnly);
    ::_exit(fileSystem_.probeRead(windows("tree/regular")).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(parentOnly);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(watch_.events(), std::vector<std::string>{"OPEN " + host("tree/regular")});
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
