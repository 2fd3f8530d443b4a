// A removal the system reports done is looked at again: an entry still under its name fails with a text
// of its own, and an entry made under the name after the removal is no failure of the removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/memory_file_system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/text.h"
#include "platform/win32_file_system.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/host_file_system.h"
#include "platform/tests/host_temp_folder.h"
#endif

namespace tessvane::platform {
namespace {

const std::string kKept = std::string(kKeptByTheFileSystem);

// The three ways a find is removed from its scanned root, each told what the scan saw of the find.
struct Way {
  const char* name;
  std::function<Status(FileSystem&, const std::string& root, const std::string& relative, const ExpectedEntry&)>
      remove;
};

const std::vector<Way>& ways() {
  static const std::vector<Way> all{
      {"removeWithin",
       [](FileSystem& fs, const std::string& root, const std::string& relative, const ExpectedEntry& expected) {
         return fs.removeWithin(root, relative, root + "\\" + relative, *fs.folderIdentity(root), expected);
       }},
      {"a batch, after another find in the same folder",
       [](FileSystem& fs, const std::string& root, const std::string& relative, const ExpectedEntry& expected) {
         const auto batch = fs.removalsWithin(root, *fs.folderIdentity(root));
         if (Status first = batch->remove("other", root + "\\other"); !first.ok()) return first;
         return batch->remove(relative, root + "\\" + relative, expected);
       }},
      {"removeListedEntry",
       [](FileSystem& fs, const std::string& root, const std::string& relative, const ExpectedEntry& expected) {
         return fs.removeListedEntry(root + "\\" + relative, expected);
       }},
  };
  return all;
}

ExpectedEntry listedAs(FileSystem& fs, const std::string& path) {
  const Result<Attributes> seen = fs.attributes(path, LinkPolicy::NoFollowFinal);
  EXPECT_TRUE(seen.ok()) << path;
  if (!seen.ok()) return {};
  return ExpectedEntry{seen->identity, seen->isDirectory, true};
}

TEST(RemovalLook, WhatTheSystemKeepsFailsAndWhatIsMadeAfterTheRemovalIsNoFailure) {
  const struct {
    const char* name;
    const char* faultAt;  // below C:\t
    Fault fault;
    const char* find;
    std::string error;    // empty: removed
    std::vector<std::string> left;  // every entry below C:\t afterwards but "other"
  } cases[] = {
      {"a file the system keeps", "f", Fault::KeptOnRemove, "f", "remove C:\\t\\f: " + kKept,
       {"C:\\t\\d", "C:\\t\\d\\a", "C:\\t\\d\\b", "C:\\t\\d\\e", "C:\\t\\f"}},
      {"a file kept inside a folder: the folder stays, and the file is named", "d\\b", Fault::KeptOnRemove, "d",
       "remove C:\\t\\d\\b: " + kKept, {"C:\\t\\d", "C:\\t\\d\\b", "C:\\t\\f"}},
      {"an empty folder the system keeps", "d\\e", Fault::KeptOnRemove, "d\\e", "remove C:\\t\\d\\e: " + kKept,
       {"C:\\t\\d", "C:\\t\\d\\a", "C:\\t\\d\\b", "C:\\t\\d\\e", "C:\\t\\f"}},
      {"a folder kept inside a folder", "d\\e", Fault::KeptOnRemove, "d", "remove C:\\t\\d\\e: " + kKept,
       {"C:\\t\\d", "C:\\t\\d\\e", "C:\\t\\f"}},
      {"a new file under a removed file's name, with its freed number", "f", Fault::RecreatedOnRemove, "f", "",
       {"C:\\t\\d", "C:\\t\\d\\a", "C:\\t\\d\\b", "C:\\t\\d\\e", "C:\\t\\f"}},
      {"a new folder under a removed folder's name, with its freed number", "d\\e", Fault::RecreatedOnRemove, "d\\e",
       "", {"C:\\t\\d", "C:\\t\\d\\a", "C:\\t\\d\\b", "C:\\t\\d\\e", "C:\\t\\f"}},
      {"a new file inside a folder being removed leaves the folder's own failure", "d\\a", Fault::RecreatedOnRemove,
       "d", "unlinkat C:\\t\\d: The directory is not empty.", {"C:\\t\\d", "C:\\t\\d\\a", "C:\\t\\f"}},
      {"no fault: all goes", "", Fault::KeptOnRemove, "d", "", {"C:\\t\\f"}},
  };
  for (const auto& c : cases) {
    for (const Way& way : ways()) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      MemoryFileSystem fs;
      fs.addFile("C:\\t\\f");
      fs.addFile("C:\\t\\other");
      fs.addFile("C:\\t\\d\\a");
      fs.addFile("C:\\t\\d\\b");
      fs.addDirectory("C:\\t\\d\\e");
      if (*c.faultAt != '\0') fs.addFault(std::string("C:\\t\\") + c.faultAt, c.fault);
      const ExpectedEntry expected = listedAs(fs, std::string("C:\\t\\") + c.find);
      const Status removed = way.remove(fs, "C:\\t", c.find, expected);
      if (c.error.empty()) {
        EXPECT_TRUE(removed.ok()) << removed.error().text;
      } else {
        ASSERT_FALSE(removed.ok());
        EXPECT_EQ(removed.error().text, c.error);
      }
      std::vector<std::string> left;
      for (const std::string& entry : fs.allEntries()) {
        if (entry.starts_with("C:\\t\\") && entry != "C:\\t\\other") left.push_back(entry);
      }
      EXPECT_EQ(left, c.left);
    }
  }
}

TEST(RemovalLook, TheTreeRemovalOfAPathLooksAgainToo) {
  MemoryFileSystem fs;
  fs.addFile("C:\\t\\d\\a");
  fs.addFault("C:\\t\\d", Fault::KeptOnRemove);
  const Status removed = fs.removeTree("C:\\t\\d");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().text, "remove C:\\t\\d: " + kKept);
  EXPECT_EQ(removed.error().code, win32_error::kAccessDenied);
  EXPECT_TRUE(fs.exists("C:\\t\\d"));
  EXPECT_FALSE(fs.exists("C:\\t\\d\\a"));
}

#ifndef _WIN32

// Real files the host will not remove: immutable ones (ext4, as root). The removal must say so, and the
// entry must still be there, whichever way it goes.
class HostRemovalLook : public HostTempFolder {
 public:
  void TearDown() override {
    for (const std::string& path : immutable_) setImmutable(path, false);
    immutable_.clear();
    HostTempFolder::TearDown();
  }

  // False when this file system or this user cannot make it immutable.
  bool makeImmutable(const std::string& relative) {
    if (!setImmutable(host(relative), true)) return false;
    immutable_.push_back(host(relative));
    return true;
  }

 private:
  static bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::vector<std::string> immutable_;
};

TEST_F(HostRemovalLook, AnImmutableEntryIsReportedNotDeletedAndStays) {
  const struct {
    const char* name;
    const char* immutable;
    const char* find;
    const char* failed;  // the entry the error names
  } cases[] = {
      {"an immutable file", "f", "f", "f"},
      {"an immutable file inside a folder", "d/b", "d", "d\\b"},
      {"an immutable empty folder", "d/e", "d/e", "d\\e"},
  };
  for (const auto& c : cases) {
    for (const Way& way : ways()) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      std::filesystem::create_directories(host("t/d/e"));
      for (const char* file : {"t/f", "t/other", "t/d/a", "t/d/b"}) std::ofstream(host(file)) << "data";
      if (!makeImmutable(std::string("t/") + c.immutable)) GTEST_SKIP() << "this file system keeps no immutable flag";
      HostFileSystem fs;
      std::string relative = c.find;
      std::replace(relative.begin(), relative.end(), '/', '\\');
      const Status removed = way.remove(fs, windows("t"), relative, listedAs(fs, windows("t/" + std::string(c.find))));
      ASSERT_FALSE(removed.ok());
      EXPECT_NE(removed.error().text.find(windows("t/" + std::string(c.failed)) + ": "), std::string::npos)
          << removed.error().text;
      EXPECT_TRUE(std::filesystem::exists(host(std::string("t/") + c.immutable)));
      TearDown();
      SetUp();
    }
  }
}

#else

// Under Wine a removal sets the deletion and Wine unlinks the file on the host only when the handle
// closes, without a word when the host refuses: an immutable file came back as "Succeeded". Windows
// itself has no immutable files, so this runs under Wine alone, where a host program makes them.
class WineRemovalLook : public ::testing::Test {
 protected:
  void SetUp() override {
    spawn_ = hostSpawn();
    if (spawn_ == nullptr) GTEST_SKIP() << "not under Wine: Windows keeps no immutable files";
    const std::string name = "tessvane-look-" + std::to_string(::GetCurrentProcessId());
    unixRoot_ = "/tmp/" + name;
    root_ = "Z:\\tmp\\" + name;
    ASSERT_TRUE(::CreateDirectoryW(text::toWide(root_).c_str(), nullptr));
  }
  void TearDown() override {
    for (const std::string& path : immutable_) host({"/usr/bin/chattr", "-i", path});
    if (!root_.empty()) host({"/bin/rm", "-rf", unixRoot_});
  }

  void makeFile(const std::string& relative) {
    const HANDLE file = ::CreateFileW(text::toWide(root_ + "\\" + relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    ::CloseHandle(file);
  }
  // False when the host would not make it immutable (not root, or a file system without the flag).
  bool makeImmutable(const std::string& relative, const std::string& hostRelative) {
    if (!host({"/usr/bin/chattr", "+i", unixRoot_ + "/" + hostRelative})) return false;
    immutable_.push_back(unixRoot_ + "/" + hostRelative);
    // An immutable file cannot be opened for writing: that it cannot is what tells the flag took.
    const HANDLE file = ::CreateFileW(text::toWide(root_ + "\\" + relative).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(file);
    return false;
  }
  bool exists(const std::string& relative) const {
    return ::GetFileAttributesW(text::toWide(root_ + "\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string root_;

 private:
  using Spawn = LONG(__cdecl*)(char* const* argv, int wait);
  static Spawn hostSpawn() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) return nullptr;
    return reinterpret_cast<Spawn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "__wine_unix_spawnvp")));
  }
  bool host(std::vector<std::string> arguments) const {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return spawn_(argv.data(), 1) == 0;
  }

  Spawn spawn_ = nullptr;
  std::string unixRoot_;
  std::vector<std::string> immutable_;
};

TEST_F(WineRemovalLook, AnImmutableHostFileIsReportedNotDeletedAndStays) {
  const struct {
    const char* name;
    const char* immutable;  // as the host spells it below t
    const char* find;
  } cases[] = {
      {"an immutable file", "f", "f"},
      {"an immutable file inside a folder", "d/b", "d"},
  };
  for (const auto& c : cases) {
    for (const Way& way : ways()) {
      SCOPED_TRACE(std::string(c.name) + ", " + way.name);
      const std::string t = "t" + std::to_string(&way - ways().data()) + std::string(c.find);
      ASSERT_TRUE(::CreateDirectoryW(text::toWide(root_ + "\\" + t).c_str(), nullptr));
      ASSERT_TRUE(::CreateDirectoryW(text::toWide(root_ + "\\" + t + "\\d").c_str(), nullptr));
      for (const char* file : {"f", "other", "d\\a", "d\\b"}) makeFile(t + "\\" + file);
      std::string windowsRelative = c.immutable;
      std::replace(windowsRelative.begin(), windowsRelative.end(), '/', '\\');
      if (!makeImmutable(t + "\\" + windowsRelative, t + "/" + c.immutable)) {
        GTEST_SKIP() << "the host keeps no immutable flag here";
      }
      Win32FileSystem fs;
      const std::string scanned = root_ + "\\" + t;
      const Status removed = way.remove(fs, scanned, c.find, listedAs(fs, scanned + "\\" + c.find));
      ASSERT_FALSE(removed.ok());
      // The file itself, or the folder that could not go with it: either is named as kept.
      const std::string& text = removed.error().text;
      EXPECT_TRUE(text == "remove " + scanned + "\\" + windowsRelative + ": " + kKept ||
                  text == "remove " + scanned + "\\" + c.find + ": " + kKept)
          << text;
      EXPECT_TRUE(exists(t + "\\" + windowsRelative));
    }
  }
}

#endif

}  // namespace
}  // namespace tessvane::platform
