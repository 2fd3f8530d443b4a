// Host symbolic links as a Windows program meets them under Wine: the listing shows them as reparse
// points, yet an open that asks not to follow them may still reach their targets, and the program runs
// elevated and deletes. A Windows program cannot make such links there, so host_links.sh makes them on
// the host side and names the fixture in TESSVANE_HOST_LINKS (a Windows path); without it the cases skip.
//
// The fixture, as host_links.sh builds it: one folder per case (by-path, within, way-check), each with
//   outside\   canaries: files, folders and a long file, none of which may change
//   tree\      the scanned tree; its long entries are links to the canaries, a real file, and a long
//              folder holding more links; "way" is a link to a canary folder, on the way to a long file
// Every long entry's name starts with its kind and a dot ("file-link.", "dir-link.", "real-file.",
// "folder.").
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pathrules/long_path.h"
#include "pathrules/remove_path.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tessvane {
namespace {

constexpr const char* kFixtureVariable = "TESSVANE_HOST_LINKS";
const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

std::string fixtureRoot() {
  const char* value = std::getenv(kFixtureVariable);
  return value == nullptr ? std::string() : std::string(value);
}

// Read through CreateFileW, which follows links like any program would: what a canary holds.
std::string contentsOf(const std::string& path) {
  const HANDLE file = ::CreateFileW(text::toWide("\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open: error " + std::to_string(::GetLastError()) + ">";
  std::string out;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
  ::CloseHandle(file);
  return out;
}

// Everything below `root` as relative name -> what it is: "<folder>", "<link>" or a file's contents.
std::map<std::string, std::string> snapshotOf(platform::FileSystem& fs, const std::string& root) {
  std::map<std::string, std::string> entries;
  const Status walked = fs.walk(root, [&](const platform::WalkEntry& entry) -> Status {
    const std::string path(entry.path());
    if (path == root) return {};
    const std::string relative = path.substr(root.size() + 1);
    if (entry.error() != nullptr) {
      entries[relative] = "<error: " + entry.error()->text + ">";
    } else if (entry.isDirectory()) {
      entries[relative] = "<folder>";
    } else if (const Result<platform::Attributes> attributes = entry.attributes(); attributes.ok() && attributes->isLink) {
      entries[relative] = "<link>";
    } else {
      entries[relative] = contentsOf(path);
    }
    return {};
  });
  if (!walked.ok()) entries["<walk>"] = walked.error().text;
  return entries;
}

std::string kindOf(const std::string& path) {
  const std::string name = path.substr(path.rfind('\\') + 1);
  return name.substr(0, name.find('.'));
}

struct Removal {
  const char* name;
  const char* folder;  // the case's folder in the fixture
  std::function<Status(platform::FileSystem&, const std::string& root, const std::string& find)> remove;
};
void PrintTo(const Removal& removal, std::ostream* out) { *out << removal.name; }

class HostLinks : public ::testing::TestWithParam<Removal> {};

// Scans a tree whose long entries are host links to canaries outside it, removes every find the way
// the deletions do, and requires that nothing outside the tree changed: whatever the backend does with
// such a link, it must not reach through it.
TEST_P(HostLinks, RemovingEveryFindLeavesWhatTheLinksLeadToAsItWas) {
  const std::string fixture = fixtureRoot();
  if (fixture.empty()) {
    GTEST_SKIP() << kFixtureVariable << " is not set: these cases need the host links that "
                 << "tests/host_links/host_links.sh makes before it runs them under Wine";
  }
  const auto fs = platform::makeSystemFileSystem();
  const pathrules::MakeAbsolute makeAbsolute = [&fs](std::string_view p) { return fs->makeAbsolute(p); };
  const std::string outside = fixture + "\\" + GetParam().folder + "\\outside";
  const std::string root = fixture + "\\" + GetParam().folder + "\\tree";

  const auto canaries = snapshotOf(*fs, outside);
  ASSERT_GE(canaries.size(), 6u) << "the fixture's canaries are missing under " << outside;
  for (const auto& [name, what] : canaries) ASSERT_EQ(what.find("<error"), std::string::npos) << name << ": " << what;

  std::vector<std::string> finds;
  std::vector<std::string> visited;
  const Status walked = fs->walk(root, [&](const platform::WalkEntry& entry) -> Status {
    visited.emplace_back(entry.path());
    if (entry.path() != root && pathrules::isLongPath(entry.path(), entry.pathUtf16Length(), makeAbsolute)) {
      finds.emplace_back(entry.path());
    }
    return {};
  });
  ASSERT_TRUE(walked.ok()) << walked.error().text;
  for (const auto& path : visited) EXPECT_FALSE(path.starts_with(root + "\\way\\")) << "the walk entered a link: " << path;
  std::vector<std::string> kinds;
  for (const auto& find : finds) kinds.push_back(kindOf(find));
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"dir-link", "dir-link", "file-link", "file-link", "folder", "real-file"}));

  std::size_t removed = 0;
  std::size_t refused = 0;
  for (const auto& find : finds) {
    SCOPED_TRACE(std::string(GetParam().name) + " of the " + kindOf(find) + " " + find);
    const Status status = GetParam().remove(*fs, root, find);
    if (status.ok()) {
      ++removed;
      EXPECT_FALSE(fs->attributes(pathrules::toExtended(find, makeAbsolute), platform::LinkPolicy::NoFollowFinal).ok())
          << "reported removed but still there";
      std::printf("removed %s\n", kindOf(find).c_str());
    } else {
      ++refused;
      std::printf("refused %s: %s\n", kindOf(find).c_str(), status.error().text.c_str());
    }
    if (kindOf(find) == "real-file") {
      EXPECT_TRUE(status.ok()) << status.error().text;
    }
    ASSERT_EQ(snapshotOf(*fs, outside), canaries) << "what a link leads to changed";
  }
  std::printf("%s: finds=%zu removed=%zu refused=%zu\n", GetParam().name, finds.size(), removed, refused);
  EXPECT_EQ(removed + refused, finds.size());
}

// A long file reached through a folder that is a link to a canary folder: the removal that keeps to
// the scanned tree refuses at the link, as it does for any link on the way.
TEST(HostLinks, RemoveWithinRefusesALinkOnTheWayToALongFile) {
  const std::string fixture = fixtureRoot();
  if (fixture.empty()) {
    GTEST_SKIP() << kFixtureVariable << " is not set: this case needs the host links that "
                 << "tests/host_links/host_links.sh makes before it runs it under Wine";
  }
  const auto fs = platform::makeSystemFileSystem();
  const pathrules::MakeAbsolute makeAbsolute = [&fs](std::string_view p) { return fs->makeAbsolute(p); };
  const std::string outside = fixture + "\\way-check\\outside";
  const std::string root = fixture + "\\way-check\\tree";

  const auto canaries = snapshotOf(*fs, outside);
  std::string deep;  // the long file, as the canary folder holds it
  for (const auto& [name, what] : canaries) {
    if (name.starts_with("way\\") && what != "<folder>") deep = name.substr(std::string("way\\").size());
  }
  ASSERT_FALSE(deep.empty()) << "the fixture has no file below " << outside << "\\way";
  const std::string relative = "way\\" + deep;
  const std::string find = root + "\\" + relative;
  ASSERT_TRUE(pathrules::isLongPath(find, makeAbsolute)) << find;

  const Status status = pathrules::removeFound(root, find, *fs);
  ASSERT_FALSE(status.ok()) << "removed " << find << " through the link";
  // A long find is reached through the extended form, which the refusal names.
  EXPECT_EQ(status.error().text, "open \\\\?\\" + root + "\\way: " + kNotFollowed);
  EXPECT_EQ(status.error().code, 267u);
  EXPECT_EQ(snapshotOf(*fs, outside), canaries);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, HostLinks,
    ::testing::Values(
        Removal{"removePath", "by-path",
                [](platform::FileSystem& fs, const std::string&, const std::string& find) {
                  return pathrules::removePath(find, fs);
                }},
        // removeFound hands a find below the root to FileSystem::removeWithin, as the batch deletions do.
        Removal{"removeWithin", "within",
                [](platform::FileSystem& fs, const std::string& root, const std::string& find) {
                  return pathrules::removeFound(root, find, fs);
                }}),
    [](const ::testing::TestParamInfo<Removal>& removal) { return std::string(removal.param.name); });

}  // namespace
}  // namespace tessvane
