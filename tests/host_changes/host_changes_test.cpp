// Changes made on the host between two finds of a batch deletion, as a Windows program meets them
// under Wine. host_changes.sh builds the fixture (mounts, host links, a hard link), names it in
// TESSVANE_HOST_CHANGES (a Windows path) and makes the host-side change when a case asks for it;
// without the variable the cases skip. See host_changes.sh for the fixture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "pathrules/remove_path.h"
#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace tessvane {
namespace {

constexpr const char* kFixtureVariable = "TESSVANE_HOST_CHANGES";

std::string fixtureRoot() {
  const char* value = std::getenv(kFixtureVariable);
  return value == nullptr ? std::string() : std::string(value);
}

bool exists(const std::string& path) {
  return ::GetFileAttributesW(text::toWide("\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string contentsOf(const std::string& path) {
  const HANDLE file = ::CreateFileW(text::toWide("\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open: error " + std::to_string(::GetLastError()) + ">";
  std::string out;
  char buffer[256];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
  ::CloseHandle(file);
  return out;
}

struct VolumeCase {
  std::string folder;     // the case's folder below volumes\ in the fixture
  int findsBeforeIt = 0;  // finds the batch removes before the other folder takes the scanned one's place
};
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.folder; }

class HostVolumes : public ::testing::TestWithParam<VolumeCase> {};

// A folder of another file system, which Wine numbers like the scanned root, takes the place of the
// folder above the root: the root's path leads to it, and it is not the folder scanned.
// Disabled while the hole stays open: under Wine nothing a Windows program can ask for tells two host
// file systems apart (docs/reliability.md). Run it with --gtest_also_run_disabled_tests.
TEST_P(HostVolumes, DISABLED_ABatchNeverTakesAFolderOfAnotherFileSystemForTheScannedRoot) {
  const std::string fixture = fixtureRoot();
  if (fixture.empty()) {
    GTEST_SKIP() << kFixtureVariable << " is not set: these cases need the host file systems that "
                 << "host_changes.sh mounts";
  }
  const VolumeCase& c = GetParam();
  const std::string folder = fixture + "\\volumes\\" + c.folder;
  const std::string root = folder + "\\scanned\\m\\tree";
  const auto fs = platform::makeSystemFileSystem();
  // What the scan records of the root, as the window and the command line do before they scan.
  const Result<platform::EntryIdentity> identity = fs->folderIdentity(root);
  ASSERT_TRUE(identity.ok()) << identity.error().text;

  pathrules::FoundRemover remover(root, *fs, *identity);
  const std::string finds[] = {root + "\\a\\f1", root + "\\a\\f2"};
  for (int i = 0; i < c.findsBeforeIt; ++i) {
    const Status removed = remover.remove(finds[i]);
    ASSERT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(exists(finds[i]));
  }
  ASSERT_TRUE(::MoveFileW(text::toWide(folder + "\\scanned").c_str(), text::toWide(folder + "\\scanned-old").c_str()))
      << ::GetLastError();
  ASSERT_TRUE(::MoveFileW(text::toWide(folder + "\\other").c_str(), text::toWide(folder + "\\scanned").c_str()))
      << ::GetLastError();
  for (int i = c.findsBeforeIt; i < 2; ++i) {
    SCOPED_TRACE(finds[i]);
    const Status removed = remover.remove(finds[i]);
    EXPECT_FALSE(removed.ok());
    if (!removed.ok()) {
      EXPECT_EQ(removed.error().text, "open " + root + ": " + std::string(platform::kLeadsElsewhere));
    }
  }
  for (const char* name : {"f1", "f2"}) EXPECT_EQ(contentsOf(root + "\\a\\" + name), "canary\n") << name;
}

INSTANTIATE_TEST_SUITE_P(Changes, HostVolumes,
                         ::testing::Values(VolumeCase{"before-the-first-find", 0}, VolumeCase{"between-two-finds", 1}),
                         [](const ::testing::TestParamInfo<VolumeCase>& param) {
                           return param.param.findsBeforeIt == 0 ? std::string("BeforeTheFirstFind")
                                                                 : std::string("BetweenTwoFinds");
                         });

// The root's path leads through a host link. Between two finds the tree is moved and the link pointed
// after it, so the path leads to the very folder scanned, while where the path first led is now a link
// to a canary folder. The second find is the tree's own name of a file whose other name lies in the
// canary: the tree's name goes, or the removal fails; the canary's name stays.
TEST(HostLinkAboveRoot, ABatchRemovesFromWhereTheRootsPathLeadsNowNotFromWhereItFirstLed) {
  const std::string fixture = fixtureRoot();
  if (fixture.empty()) {
    GTEST_SKIP() << kFixtureVariable << " is not set: this case needs the host links that host_changes.sh makes";
  }
  const std::string folder = fixture + "\\link-above-root";
  const std::string root = folder + "\\L\\tree";
  const auto fs = platform::makeSystemFileSystem();
  const Result<platform::EntryIdentity> identity = fs->folderIdentity(root);
  ASSERT_TRUE(identity.ok()) << identity.error().text;
  pathrules::FoundRemover remover(root, *fs, *identity);
  const Status first = remover.remove(root + "\\a\\f1");
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_FALSE(exists(root + "\\a\\f1"));

  // Ask the host for the change, and wait until it is made (the script's helper answers at once).
  const HANDLE go = ::CreateFileW(text::toWide(folder + "\\go").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(go, INVALID_HANDLE_VALUE) << ::GetLastError();
  ::CloseHandle(go);
  bool done = false;
  for (int i = 0; i < 2400 && !(done = exists(folder + "\\done")); ++i) ::Sleep(50);
  ASSERT_TRUE(done) << "the host did not make the change";

  const Status second = remover.remove(root + "\\a\\f2");
  if (second.ok()) {
    EXPECT_FALSE(exists(root + "\\a\\f2")) << "reported deleted, yet the tree's a\\f2 is still there";
  }
  EXPECT_EQ(contentsOf(folder + "\\victim\\a\\f2"), "canary\n") << "the canary's name of the file went";
}

}  // namespace
}  // namespace tessvane
