// The way back of a restore, on every backend: the record's folder held from its volume without
// following links, the record read through it, and entries taken only out of that held folder into a
// root reached the same way and checked to be the folder the record names, whatever the paths of either
// lead to once they are held.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error_text.h"
#include "platform/tests/backend.h"

namespace tessvane::platform::testing {
namespace {

using Moved = FileSystem::MovesWithin::Moved;

class HeldFolder : public ::testing::TestWithParam<BackendKind> {
 public:
  void SetUp() override { fresh(); }
  // A new tree on a new backend: the scanned folder, a canary outside it and an empty destination.
  void fresh() {
    backend_ = GetParam().make();
    backend().makeFile("scan\\a\\b\\file", "file data");
    backend().makeFile("outside\\canary", "canary");
    backend().makeDirectory("dest");
  }
  Backend& backend() { return *backend_; }
  FileSystem& fs() { return backend_->fs(); }
  [[nodiscard]] std::string at(std::string_view relative) const { return backend_->at(relative); }

  [[nodiscard]] EntryIdentity folderIdentityOf(const std::string& relative) {
    const Result<EntryIdentity> identity = fs().folderIdentity(at(relative));
    EXPECT_TRUE(identity.ok()) << identity.error().text;
    return identity.ok() ? *identity : EntryIdentity{};
  }
  // Moves scan\a\b\file into dest as a move run does, and says what was moved.
  ExpectedEntry moveTheFileIntoDest(EntryIdentity& rootIdentity) {
    Result<EntryIdentity> root = fs().folderIdentity(at("scan"));
    EXPECT_TRUE(root.ok());
    rootIdentity = root.ok() ? *root : EntryIdentity{};
    auto moves = fs().movesWithin(at("scan"), rootIdentity, at("dest"));
    EXPECT_TRUE(moves.ok()) << moves.error().text;
    if (!moves.ok()) return {};
    Moved moved;
    const Status status = (*moves)->move("a\\b\\file", at("scan\\a\\b\\file"), {}, "file", moved);
    EXPECT_TRUE(status.ok()) << status.error().text;
    return ExpectedEntry{moved.identity, false, true, moved.isLink, true, moved.folder, moved.stamp, moved.folderStamp};
  }
  // Renames `name` (inside `folder`, the backend's root by default) to outside\aside, where it lives on.
  void putAside(const std::string& name, const std::string& folder = {}) {
    auto aside = fs().movesWithin(folder.empty() ? backend().root() : at(folder), {}, at("outside"));
    ASSERT_TRUE(aside.ok()) << aside.error().text;
    Moved moved;
    const Status status = (*aside)->move(name, at(folder.empty() ? name : folder + "\\" + name), {}, "aside", moved);
    ASSERT_TRUE(status.ok()) << status.error().text;
  }

 private:
  std::unique_ptr<Backend> backend_;
};

TEST_P(HeldFolder, ReadsAPlainFileAndRefusesAnythingElseOrAnythingLargerUnread) {
  backend().makeFile("dest\\record", "12345");
  backend().makeDirectory("dest\\folder");
  const bool withLink = !backend().makeLink("dest\\link", "outside\\canary", false).has_value();
  Result<std::unique_ptr<FileSystem::HeldFolder>> held = fs().holdFolder(at("dest"));
  ASSERT_TRUE(held.ok()) << held.error().text;
  EXPECT_EQ((*held)->identity(), folderIdentityOf("dest"));

  const Result<std::string> read = (*held)->readFile("record", 5);
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(*read, "12345");
  const struct {
    std::string name;
    std::size_t largest;
    std::uint32_t code;
  } refused[] = {{"record", 4, win32_error::kFileTooLarge},
                 {"folder", 100, win32_error::kFileInvalid},
                 {"link", 100, withLink ? win32_error::kFileInvalid : win32_error::kFileNotFound},
                 {"missing", 100, win32_error::kFileNotFound}};
  for (const auto& c : refused) {
    const Result<std::string> result = (*held)->readFile(c.name, c.largest);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name << ": " << result.error().text;
  }
}

TEST_P(HeldFolder, OnlyAWholePathWithoutLinksOnItsWayIsHeld) {
  const bool withLink = !backend().makeLink("linked", "dest", true).has_value();
  struct Case {
    std::string path;
    std::uint32_t code;
  };
  std::vector<Case> cases = {{"dest", win32_error::kInvalidName},
                             {at("scan") + "\\..\\dest", win32_error::kInvalidName},
                             {at("scan") + "\\.\\a", win32_error::kInvalidName}};
  if (backend().root().size() > 2 && backend().root()[1] == ':') {
    // "C:" alone goes on from the drive's current folder, which is anything.
    cases.push_back({backend().root().substr(0, 2), win32_error::kInvalidName});
  }
  if (withLink) {
    cases.push_back({at("linked"), win32_error::kDirectory});
    cases.push_back({at("linked\\"), win32_error::kDirectory});
  }
  for (const Case& c : cases) {
    const Result<std::unique_ptr<FileSystem::HeldFolder>> held = fs().holdFolder(c.path);
    ASSERT_FALSE(held.ok()) << c.path;
    EXPECT_EQ(held.error().code, c.code) << c.path << ": " << held.error().text;
  }
}

// The record's folder swapped after it was read (at the question): for another folder holding a file of
// the moved one's name, or for a link to such a folder. The entry comes out of the folder that was held
// or not at all; the newcomer is never taken.
void swapTheHeldFolder(HeldFolder& test, bool forALink) {
  EntryIdentity rootIdentity;
  const ExpectedEntry moved = test.moveTheFileIntoDest(rootIdentity);
  Result<std::unique_ptr<FileSystem::HeldFolder>> held = test.fs().holdFolder(test.at("dest"));
  ASSERT_TRUE(held.ok()) << held.error().text;
  auto back = test.fs().movesBack(test.at("scan"), rootIdentity, **held);
  ASSERT_TRUE(back.ok()) << back.error().text;

  test.putAside("dest");
  if (test.backend().exists("dest")) GTEST_SKIP() << "the held folder cannot be renamed here";
  if (forALink) {
    test.backend().makeFile("secret\\file", "planted");
    if (auto reason = test.backend().makeLink("dest", "secret", true)) GTEST_SKIP() << *reason;
  } else {
    test.backend().makeFile("dest\\file", "planted");
  }
  const Status status = (*back)->putBack("file", moved, "a\\b\\file", test.at("scan\\a\\b\\file"));
  EXPECT_EQ(test.backend().contents(forALink ? "secret\\file" : "dest\\file"), "planted");
  if (status.ok()) {
    EXPECT_EQ(test.backend().contents("scan\\a\\b\\file"), "file data");
    EXPECT_FALSE(test.backend().exists("outside\\aside\\file"));
  } else {
    EXPECT_EQ(test.backend().contents("outside\\aside\\file"), "file data") << status.error().text;
    EXPECT_FALSE(test.backend().exists("scan\\a\\b\\file"));
  }
}

TEST_P(HeldFolder, EntriesComeOnlyOutOfTheHeldFolderWhenItsPathLeadsToAnotherFolderLater) {
  swapTheHeldFolder(*this, /*forALink=*/false);
}

TEST_P(HeldFolder, EntriesComeOnlyOutOfTheHeldFolderWhenItsPathBecomesALinkLater) {
  swapTheHeldFolder(*this, /*forALink=*/true);
}

// The root a record names is reached from its volume, no link followed, and only as the folder it was.
TEST_P(HeldFolder, TheRootMustBeTheRecordedFolderReachedWithoutLinks) {
  EntryIdentity rootIdentity;
  const ExpectedEntry moved = moveTheFileIntoDest(rootIdentity);
  Result<std::unique_ptr<FileSystem::HeldFolder>> held = fs().holdFolder(at("dest"));
  ASSERT_TRUE(held.ok()) << held.error().text;
  {
    const auto unknown = fs().movesBack(at("scan"), {}, **held);
    ASSERT_FALSE(unknown.ok()) << "a root of no known identity was opened";
  }
  putAside("scan");
  backend().makeDirectory("scan\\a\\b");
  const auto another = fs().movesBack(at("scan"), rootIdentity, **held);
  ASSERT_FALSE(another.ok()) << "another folder under the root's name was taken for it";
  EXPECT_EQ(another.error().code, win32_error::kDirectory) << another.error().text;
  EXPECT_EQ(backend().contents("dest\\file"), "file data");
  (void)moved;
}

TEST_P(HeldFolder, TheRootIsNeverReachedThroughALinkEvenToTheRecordedFolder) {
  EntryIdentity rootIdentity;
  const ExpectedEntry moved = moveTheFileIntoDest(rootIdentity);
  Result<std::unique_ptr<FileSystem::HeldFolder>> held = fs().holdFolder(at("dest"));
  ASSERT_TRUE(held.ok()) << held.error().text;
  putAside("scan");
  if (auto reason = backend().makeLink("scan", "outside\\aside", true)) GTEST_SKIP() << *reason;
  // The link leads to the very folder recorded: still not followed.
  const auto linked = fs().movesBack(at("scan"), rootIdentity, **held);
  ASSERT_FALSE(linked.ok()) << "the root was reached through a link";
  EXPECT_EQ(linked.error().code, win32_error::kDirectory) << linked.error().text;
  EXPECT_EQ(backend().contents("dest\\file"), "file data");
  (void)moved;
}

// Whoever can write the folder above a moved entry's may put a folder of their own in the place of the
// one it came from; put back there, the entry would be theirs to take. It goes back only into its own
// folder, or into one the restore makes where there is none.
TEST_P(HeldFolder, TheWayBackNeverPutsAnEntryIntoAFolderThatTookItsFoldersPlace) {
  EntryIdentity rootIdentity;
  const ExpectedEntry moved = moveTheFileIntoDest(rootIdentity);
  ASSERT_TRUE(moved.folder.known());
  Result<std::unique_ptr<FileSystem::HeldFolder>> held = fs().holdFolder(at("dest"));
  ASSERT_TRUE(held.ok()) << held.error().text;
  auto back = fs().movesBack(at("scan"), rootIdentity, **held);
  ASSERT_TRUE(back.ok()) << back.error().text;
  putAside("b", "scan\\a");
  backend().makeDirectory("scan\\a\\b");  // the newcomer under the old folder's name
  const Status refused = (*back)->putBack("file", moved, "a\\b\\file", at("scan\\a\\b\\file"));
  ASSERT_FALSE(refused.ok()) << "put back into the folder that took the old one's place";
  EXPECT_FALSE(backend().exists("scan\\a\\b\\file"));
  EXPECT_EQ(backend().contents("dest\\file"), "file data");

  // Where nothing took its place, the folder is made again and the entry goes back into it. (The way
  // back holds the folders it went through: let go first, as Windows would not remove a held one.)
  back = Error{};
  ASSERT_TRUE(fs().removeTree(at("scan\\a\\b")).ok());
  back = fs().movesBack(at("scan"), rootIdentity, **held);
  ASSERT_TRUE(back.ok()) << back.error().text;
  const Status madeAgain = (*back)->putBack("file", moved, "a\\b\\file", at("scan\\a\\b\\file"));
  ASSERT_TRUE(madeAgain.ok()) << madeAgain.error().text;
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "file data");
}

INSTANTIATE_TEST_SUITE_P(Backends, HeldFolder, ::testing::ValuesIn(backendKinds()),
                         [](const ::testing::TestParamInfo<BackendKind>& param) { return param.param.name; });

}  // namespace
}  // namespace tessvane::platform::testing
