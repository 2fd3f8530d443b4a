// Lock probes of files a scan knows from elsewhere than a walk (the volume's file table), over the host's
// real files (FileSystem::probesWithin): each file is reached from the root through folders opened by
// handle and checked against the identities the caller names. A folder swapped for a link, or for
// another folder, after the caller learnt of it fails the probe, and nothing outside the tree is opened.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

class HostProbesWithin : public HostTempFolder {
 public:
  void makeFile(const std::string& relative) {
    fs::create_directories(fs::path(host(relative)).parent_path());
    std::ofstream(host(relative)) << "data";
  }
  [[nodiscard]] EntryIdentity identityOf(const std::string& relative) {
    const Result<Attributes> a = fileSystem_.attributes("\\\\?\\" + windows(relative), LinkPolicy::NoFollowFinal);
    EXPECT_TRUE(a.ok());
    return a.ok() ? a->identity : EntryIdentity{};
  }

  HostFileSystem fileSystem_;
};

TEST_F(HostProbesWithin, AFolderSwappedSinceItWasNamedFailsTheProbeAndNothingOutsideIsOpened) {
  struct Case {
    const char* what;
    // What somebody does to tree/a before the first probe, and between the first and the second.
    std::function<void(HostProbesWithin&)> before;
    std::function<void(HostProbesWithin&)> between;
    bool firstOpens;
    bool secondOpens;
  };
  const auto nothing = [](HostProbesWithin&) {};
  const auto swapForLink = [](HostProbesWithin& t) {
    fs::rename(t.host("tree/a"), t.host("moved"));
    ASSERT_EQ(::symlink(t.host("outside").c_str(), t.host("tree/a").c_str()), 0) << std::strerror(errno);
  };
  const auto replaceByFolder = [](HostProbesWithin& t) {
    fs::rename(t.host("tree/a"), t.host("moved"));
    t.makeFile("tree/a/f1");
    t.makeFile("tree/a/f2");
  };
  const Case cases[] = {
      {"nothing changes", nothing, nothing, true, true},
      {"swapped for a link to a copy outside before the first probe", swapForLink, nothing, false, false},
      {"replaced by another folder of the same names", replaceByFolder, nothing, false, false},
      // The folder held since the first probe is the one named, wherever it went: the second probe
      // opens its file, never the canary the link now leads to.
      {"swapped for a link between two probes", nothing, swapForLink, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile("tree/a/f1");
    makeFile("tree/a/f2");
    makeFile("outside/f1");
    makeFile("outside/f2");
    const EntryIdentity root = identityOf("tree");
    const EntryIdentity folder = identityOf("tree/a");
    const EntryIdentity f1 = identityOf("tree/a/f1");
    const EntryIdentity f2 = identityOf("tree/a/f2");
    testing::OpenWatch watch;
    const auto reason = watch.watch(host("outside"));
    ASSERT_FALSE(reason) << *reason;

    const auto probes = fileSystem_.probesWithin(windows("tree"), root);
    const std::vector<FileSystem::FolderOnWay> way{{"a", folder}};
    const auto spelled = [this](const char* name) {
      return [this, name] { return "\\\\?\\" + windows(std::string("tree/a/") + name); };
    };
    c.before(*this);
    const Status first = probes->probe(way, "f1", f1, false, spelled("f1"));
    c.between(*this);
    const Status second = probes->probe(way, "f2", f2, false, spelled("f2"));
    EXPECT_EQ(first.ok(), c.firstOpens) << (first.ok() ? "" : first.error().text);
    EXPECT_EQ(second.ok(), c.secondOpens) << (second.ok() ? "" : second.error().text);
    if (!c.firstOpens && !first.ok()) {
      EXPECT_EQ(first.error().text, "open " + spelled("f1")() + ": The directory name is invalid.");
    }
    EXPECT_EQ(watch.events(), std::vector<std::string>{});

    std::error_code ignored;
    for (const char* entry : {"tree", "moved", "outside"}) fs::remove_all(host(entry), ignored);
  }
}

// A file the caller names that its folder no longer holds as named is told apart from one that could
// not be opened (ERROR_FILE_INVALID, or not found), and whatever holds the name is left unopened; a link
// the caller names is looked at, never opened. Folders named for themselves are opened as ways are.
TEST_F(HostProbesWithin, WhatTheFolderHoldsOtherwiseThanNamedIsToldApartAndLeftUnopened) {
  struct Case {
    const char* what;
    std::function<void(HostProbesWithin&)> change;  // to tree/f, after it was named
    std::uint32_t code;                              // 0: probed
  };
  const Case cases[] = {
      {"the file as named", [](HostProbesWithin&) {}, 0},
      {"another file under its name",
       [](HostProbesWithin& t) {
         fs::rename(t.host("tree/f"), t.host("moved"));
         fs::copy_file(t.host("outside/g"), t.host("tree/f"));
       },
       win32_error::kFileInvalid},
      {"a link to a file outside under its name",
       [](HostProbesWithin& t) {
         fs::rename(t.host("tree/f"), t.host("moved"));
         ASSERT_EQ(::symlink(t.host("outside/g").c_str(), t.host("tree/f").c_str()), 0) << std::strerror(errno);
       },
       win32_error::kFileInvalid},
      {"nothing under its name", [](HostProbesWithin& t) { fs::remove(t.host("tree/f")); }, win32_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeFile("tree/f");
    makeFile("outside/g");
    fs::create_directories(host("tree/d"));
    ASSERT_EQ(::symlink(host("outside/g").c_str(), host("tree/link").c_str()), 0) << std::strerror(errno);
    const EntryIdentity root = identityOf("tree");
    const EntryIdentity file = identityOf("tree/f");
    const EntryIdentity link = identityOf("tree/link");
    const EntryIdentity folder = identityOf("tree/d");
    c.change(*this);
    testing::OpenWatch watch;
    for (const char* watched : {"outside", "tree"}) {
      const auto reason = watch.watch(host(watched));
      ASSERT_FALSE(reason) << *reason;
    }
    const auto probes = fileSystem_.probesWithin(windows("tree"), root);
    const auto spelled = [] { return std::string("F"); };
    const Status probed = probes->probe({}, "f", file, false, spelled);
    EXPECT_EQ(probed.ok() ? 0u : probed.error().code, c.code) << (probed.ok() ? "" : probed.error().text);
    EXPECT_TRUE(probes->probe({}, "link", link, true, spelled).ok());
    const std::vector<FileSystem::FolderOnWay> way{{"d", folder}};
    EXPECT_TRUE(probes->enter(way, spelled).ok());
    const std::vector<FileSystem::FolderOnWay> wrongWay{{"d", file}};
    const Status entered = probes->enter(wrongWay, spelled);
    EXPECT_EQ(entered.ok() ? 0u : entered.error().code, win32_error::kDirectory);
    // Besides the root, only the named file itself, read by its probe, was opened.
    std::vector<std::string> opened = watch.events();
    std::erase(opened, "OPEN " + host("tree"));
    const std::vector<std::string> probedOnly{"OPEN " + host("tree/f")};
    EXPECT_EQ(opened, c.code == 0 ? probedOnly : std::vector<std::string>{});

    std::error_code ignored;
    for (const char* entry : {"tree", "moved", "outside"}) fs::remove_all(host(entry), ignored);
  }
}

// On ntfs-3g an inode number is a record number, which the volume gives to whatever it makes next once
// it is freed: the entry under the name can be the one the caller names by number and yet another kind.
// A folder or a link where a file was named, and anything but a link where a link was, is not what was
// named (ERROR_FILE_INVALID), and is left unopened. A look opens nothing and tells only whether the
// folder holds the named entry under the name.
TEST_F(HostProbesWithin, TheNamedNumberAsAnotherKindOfEntryIsNotTheNamedEntry) {
  makeFile("tree/f");
  makeFile("tree/g");
  fs::create_directories(host("tree/d"));
  ASSERT_EQ(::symlink("f", host("tree/link").c_str()), 0) << std::strerror(errno);
  const EntryIdentity root = identityOf("tree");
  struct Case {
    const char* what;
    std::function<Status(FileSystem::ProbesWithin&)> ask;
    std::uint32_t code;  // 0: as named
  };
  const auto spelled = [] { return std::string("E"); };
  const EntryIdentity file = identityOf("tree/f");
  const EntryIdentity folder = identityOf("tree/d");
  const EntryIdentity link = identityOf("tree/link");
  const Case cases[] = {
      {"a file named as a file", [&](auto& p) { return p.probe({}, "f", file, false, spelled); }, 0},
      {"a folder named as a file", [&](auto& p) { return p.probe({}, "d", folder, false, spelled); },
       win32_error::kFileInvalid},
      {"a link named as a file", [&](auto& p) { return p.probe({}, "link", link, false, spelled); },
       win32_error::kFileInvalid},
      {"a link named as a link", [&](auto& p) { return p.probe({}, "link", link, true, spelled); }, 0},
      {"a file named as a link", [&](auto& p) { return p.probe({}, "f", file, true, spelled); },
       win32_error::kFileInvalid},
      {"a folder named as a link", [&](auto& p) { return p.probe({}, "d", folder, true, spelled); },
       win32_error::kFileInvalid},
      {"a look at a folder as named", [&](auto& p) { return p.look({}, "d", folder, spelled); }, 0},
      {"a look at a link as named", [&](auto& p) { return p.look({}, "link", link, spelled); }, 0},
      {"a look at another entry under the name", [&](auto& p) { return p.look({}, "g", file, spelled); },
       win32_error::kFileInvalid},
      {"a look at a name the folder does not hold", [&](auto& p) { return p.look({}, "h", file, spelled); },
       win32_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::OpenWatch watch;
    const auto reason = watch.watch(host("tree"));
    ASSERT_FALSE(reason) << *reason;
    const auto probes = fileSystem_.probesWithin(windows("tree"), root);
    const Status asked = c.ask(*probes);
    EXPECT_EQ(asked.ok() ? 0u : asked.error().code, c.code) << (asked.ok() ? "" : asked.error().text);
    std::vector<std::string> opened = watch.events();
    std::erase(opened, "OPEN " + host("tree"));
    std::erase(opened, "OPEN " + host("tree/f"));  // a file named as a file is read by its probe
    EXPECT_EQ(opened, std::vector<std::string>{});
  }
}

// A way deeper than the folders the backend keeps open is gone afresh from the root, as safely.
TEST_F(HostProbesWithin, AWayDeeperThanTheHeldFoldersIsCheckedAsWell) {
  constexpr int kDepth = 200;
  std::string relative = "tree";
  std::vector<std::string> folders;
  for (int i = 0; i < kDepth; ++i) {
    relative += "/d";
    folders.push_back(relative);
  }
  makeFile(relative + "/f");
  makeFile("outside/f");
  const EntryIdentity root = identityOf("tree");
  std::vector<FileSystem::FolderOnWay> way;
  for (const std::string& folder : folders) way.push_back({"d", identityOf(folder)});
  const EntryIdentity file = identityOf(relative + "/f");
  testing::OpenWatch watch;
  const auto reason = watch.watch(host("outside"));
  ASSERT_FALSE(reason) << *reason;
  const auto probes = fileSystem_.probesWithin(windows("tree"), root);
  const auto spelled = [&] { return "\\\\?\\" + windows(relative + "/f"); };
  EXPECT_TRUE(probes->probe(way, "f", file, false, spelled).ok());
  // Its deepest folder swapped for a link to a copy outside.
  fs::rename(host(folders.back()), host("moved"));
  ASSERT_EQ(::symlink(host("outside").c_str(), host(folders.back()).c_str()), 0) << std::strerror(errno);
  EXPECT_FALSE(probes->probe(way, "f", file, false, spelled).ok());
  EXPECT_EQ(watch.events(), std::vector<std::string>{});
}

// A root that is no longer the folder the caller knows opens nothing below it.
TEST_F(HostProbesWithin, ARootThatLeadsElsewhereFailsEveryProbe) {
  makeFile("tree/f");
  makeFile("other/f");
  const EntryIdentity root = identityOf("tree");
  const EntryIdentity file = identityOf("tree/f");
  fs::rename(host("tree"), host("moved"));
  fs::rename(host("other"), host("tree"));
  testing::OpenWatch watch;
  const auto reason = watch.watch(host("tree"));
  ASSERT_FALSE(reason) << *reason;
  const auto probes = fileSystem_.probesWithin(windows("tree"), root);
  const Status probed = probes->probe({}, "f", file, false, [] { return std::string("F"); });
  EXPECT_FALSE(probed.ok());
  for (const std::string& event : watch.events()) EXPECT_EQ(event.find("/tree/f"), std::string::npos) << event;
}

}  // namespace
}  // namespace tessvane::platform
