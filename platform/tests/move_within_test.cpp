// Moves of scanned entries into a folder and back, on every backend: renames reached from the scanned
// root as removals are, relative to a destination held open from the start, never replacing anything.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error_text.h"
#include "platform/memory_file_system.h"
#include "platform/tests/backend.h"

namespace tessvane::platform::testing {
namespace {

using Moved = FileSystem::MovesWithin::Moved;

// What a scan of `root` saw: each entry's identity and kind by its path, and the root's identity.
struct Scanned {
  EntryIdentity root;
  std::map<std::string, ExpectedEntry> entries;
  [[nodiscard]] ExpectedEntry at(const std::string& path) const {
    const auto found = entries.find(path);
    return found == entries.end() ? ExpectedEntry{} : found->second;
  }
};

Scanned scan(FileSystem& fs, const std::string& root) {
  Scanned scanned;
  const Status walked = fs.walk(root, [&](const WalkEntry& entry) {
    const Result<Attributes> attributes = entry.attributes();
    if (!attributes.ok()) return success();
    if (entry.path() == root) {
      scanned.root = attributes->identity;
    } else {
      scanned.entries[std::string(entry.path())] = ExpectedEntry{attributes->identity, entry.isDirectory(), true};
    }
    return success();
  });
  EXPECT_TRUE(walked.ok()) << walked.error().text;
  return scanned;
}

class MoveWithin : public ::testing::TestWithParam<BackendKind> {
 public:
  void SetUp() override {
    backend_ = GetParam().make();
    backend().makeFile("scan\\a\\b\\file", "file data");
    backend().makeFile("scan\\a\\b\\dir\\inner", "inner data");
    backend().makeFile("outside\\canary", "canary");
    backend().makeDirectory("dest");
  }
  Backend& backend() { return *backend_; }
  FileSystem& fs() { return backend_->fs(); }
  [[nodiscard]] std::string at(std::string_view relative) const { return backend_->at(relative); }

  std::unique_ptr<FileSystem::MovesWithin> movesInto(const std::string& destination, const Scanned& scanned) {
    Result<std::unique_ptr<FileSystem::MovesWithin>> moves = fs().movesWithin(at("scan"), scanned.root, destination);
    EXPECT_TRUE(moves.ok()) << moves.error().text;
    return moves.ok() ? std::move(moves).value() : nullptr;
  }
  // Puts `relative` aside into outside\aside, where it lives on: a file system may give a new entry the
  // number of one that was deleted, but never of one that still exists.
  void putAside(const std::string& folder, const std::string& name) {
    auto aside = fs().movesWithin(at(folder), {}, at("outside"));
    ASSERT_TRUE(aside.ok()) << aside.error().text;
    Moved moved;
    const Status status = (*aside)->move(name, at(folder + "\\" + name), {}, "aside", moved);
    ASSERT_TRUE(status.ok()) << status.error().text;
  }
  Status move(FileSystem::MovesWithin& moves, const Scanned& scanned, const std::string& relative,
              const std::string& newName, Moved& moved) {
    const std::string path = at("scan\\" + relative);
    return moves.move(relative, path, scanned.at(path), newName, moved);
  }

 private:
  std::unique_ptr<Backend> backend_;
};

TEST_P(MoveWithin, AFileAFolderWithItsContentsAndALinkMoveAndComeBackAsTheyWere) {
  if (auto reason = backend().makeLink("scan\\a\\link", "outside", true)) GTEST_SKIP() << *reason;
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  EXPECT_EQ(moves->destination().device, scanned.root.device);

  struct Case {
    std::string relative;
    std::string newName;
  };
  const std::vector<Case> cases = {{"a\\b\\file", "file"}, {"a\\b\\dir", "dir"}, {"a\\link", "link"}};
  std::vector<Moved> moved(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Status status = move(*moves, scanned, cases[i].relative, cases[i].newName, moved[i]);
    ASSERT_TRUE(status.ok()) << status.error().text;
    EXPECT_EQ(moved[i].identity, scanned.at(at("scan\\" + cases[i].relative)).identity) << cases[i].relative;
    EXPECT_FALSE(backend().exists("scan\\" + cases[i].relative));
  }
  EXPECT_EQ(backend().contents("dest\\file"), "file data");
  EXPECT_EQ(backend().contents("dest\\dir\\inner"), "inner data");
  EXPECT_TRUE(moved[1].isDirectory);
  EXPECT_TRUE(moved[2].isLink);
  // The link went itself: what it led to stayed where it was.
  EXPECT_EQ(backend().contents("outside\\canary"), "canary");

  for (std::size_t i = cases.size(); i-- > 0;) {
    const ExpectedEntry expected{moved[i].identity, moved[i].isDirectory, true, moved[i].isLink, true};
    const Status back = moves->putBack(cases[i].newName, expected, cases[i].relative, at("scan\\" + cases[i].relative));
    ASSERT_TRUE(back.ok()) << back.error().text;
  }
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "file data");
  EXPECT_EQ(backend().contents("scan\\a\\b\\dir\\inner"), "inner data");
  EXPECT_TRUE(backend().exists("scan\\a\\link"));
  EXPECT_FALSE(backend().exists("dest\\file"));
  EXPECT_FALSE(backend().exists("dest\\dir"));
}

TEST_P(MoveWithin, ATakenNameIsNeverReplacedNorIsTheFindMoved) {
  backend().makeFile("dest\\file", "already there");
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  Moved moved;
  const Status status = move(*moves, scanned, "a\\b\\file", "file", moved);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, win32_error::kAlreadyExists);
  EXPECT_EQ(backend().contents("dest\\file"), "already there");
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "file data");
}

TEST_P(MoveWithin, TheWayBackMakesMissingFoldersAndNeverReplacesNorTakesAnotherEntry) {
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  Moved file;
  Moved dir;
  ASSERT_TRUE(move(*moves, scanned, "a\\b\\file", "file", file).ok());
  ASSERT_TRUE(move(*moves, scanned, "a\\b\\dir", "dir", dir).ok());

  // The original place is taken: nothing is replaced, the moved entry stays where it is.
  backend().makeFile("scan\\a\\b\\file", "newcomer");
  Status back = moves->putBack("file", {file.identity, false, true}, "a\\b\\file", at("scan\\a\\b\\file"));
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().code, win32_error::kAlreadyExists);
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "newcomer");
  EXPECT_EQ(backend().contents("dest\\file"), "file data");

  // Another entry stands where the moved one was put: it is not taken back in its place.
  putAside("dest", "dir");
  backend().makeFile("dest\\dir\\inner", "impostor");
  back = moves->putBack("dir", {dir.identity, true, true}, "a\\b\\dir", at("scan\\a\\b\\dir"));
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().code, win32_error::kFileInvalid);
  EXPECT_FALSE(backend().exists("scan\\a\\b\\dir"));

  // The folders on the way are gone: they are made again. (A restore opens its own way; the one held
  // here would keep Windows from removing them.)
  moves.reset();
  ASSERT_TRUE(fs().removeTree(at("scan\\a")).ok());
  moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  back = moves->putBack("file", {file.identity, false, true}, "a\\b\\file", at("scan\\a\\b\\file"));
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "file data");

  // Done already: nothing there to take back.
  back = moves->putBack("file", {file.identity, false, true}, "a\\b\\file", at("scan\\a\\b\\file"));
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().code, win32_error::kFileNotFound);
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "file data");
}

TEST_P(MoveWithin, AnotherEntryUnderTheFindsNameIsNotMoved) {
  const Scanned scanned = scan(fs(), at("scan"));
  putAside("scan\\a\\b", "file");
  backend().makeFile("scan\\a\\b\\file", "newcomer");
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  Moved moved;
  const Status status = move(*moves, scanned, "a\\b\\file", "file", moved);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text, "move " + at("scan\\a\\b\\file") + ": " + std::string(kNotMovedNotTheListedEntry));
  EXPECT_EQ(backend().contents("scan\\a\\b\\file"), "newcomer");
  EXPECT_FALSE(backend().exists("dest\\file"));
}

// The destination was opened when it was chosen: a link put in its place since is never followed, the
// find lands in the folder that was chosen, wherever that is now.
TEST_P(MoveWithin, TheDestinationSwappedForALinkIsNeverFollowed) {
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  (void)fs().removeTree(at("dest"));
  if (backend().exists("dest")) {
    // Held without delete sharing (Windows): nobody can take it away, which is the protection.
    GTEST_SKIP() << "the destination is held and cannot be replaced here";
  }
  if (auto reason = backend().makeLink("dest", "outside", true)) GTEST_SKIP() << *reason;
  Moved moved;
  const Status status = move(*moves, scanned, "a\\b\\file", "file", moved);
  // The chosen folder is gone: the rename into it fails, or (a handle that outlives its name) the file
  // goes with it. Either way nothing arrives through the link.
  (void)status;
  EXPECT_FALSE(backend().exists("outside\\file"));
  EXPECT_EQ(backend().contents("outside\\canary"), "canary");
}

TEST_P(MoveWithin, AFolderCannotBeMovedIntoItself) {
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("scan\\a\\b\\dir"), scanned);
  ASSERT_NE(moves, nullptr);
  Moved moved;
  const Status status = move(*moves, scanned, "a", "a", moved);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(backend().contents("scan\\a\\b\\dir\\inner"), "inner data");
  EXPECT_FALSE(backend().exists("scan\\a\\b\\dir\\a"));
}

TEST_P(MoveWithin, TheRecordIsANewFileInTheHeldDestination) {
  const Scanned scanned = scan(fs(), at("scan"));
  auto moves = movesInto(at("dest"), scanned);
  ASSERT_NE(moves, nullptr);
  Result<std::unique_ptr<OutputStream>> record = moves->createInDestination("record.jsonl");
  ASSERT_TRUE(record.ok()) << record.error().text;
  ASSERT_TRUE((*record)->write("line\n").ok());
  ASSERT_TRUE((*record)->close().ok());
  EXPECT_EQ(backend().contents("dest\\record.jsonl"), "line\n");
  const Result<std::unique_ptr<OutputStream>> again = moves->createInDestination("record.jsonl");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, win32_error::kAlreadyExists);
  EXPECT_EQ(backend().contents("dest\\record.jsonl"), "line\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, MoveWithin, ::testing::ValuesIn(backendKinds()),
                         [](const ::testing::TestParamInfo<BackendKind>& param) { return param.param.name; });

TEST(MoveWithinMemory, ADestinationOnAnotherVolumeIsRefusedBeforeAnythingMoves) {
  MemoryFileSystem fs;
  fs.addFile("C:\\scan\\file", 3);
  fs.addDirectory("D:\\dest");
  const Result<std::unique_ptr<FileSystem::MovesWithin>> moves = fs.movesWithin("C:\\scan", {}, "D:\\dest");
  ASSERT_FALSE(moves.ok());
  EXPECT_EQ(moves.error().code, win32_error::kNotSameDevice);
  EXPECT_TRUE(fs.exists("C:\\scan\\file"));
}

TEST(MoveWithinMemory, ARenameTheSystemRefusesLeavesTheFindWhereItWas) {
  MemoryFileSystem fs;
  fs.addFile("C:\\scan\\file", 3);
  fs.addDirectory("C:\\dest");
  fs.addFault("C:\\scan\\file", Fault::OpenLocked);
  auto moves = fs.movesWithin("C:\\scan", {}, "C:\\dest");
  ASSERT_TRUE(moves.ok());
  Moved moved;
  const Status status = (*moves)->move("file", "C:\\scan\\file", {}, "file", moved);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text, "move C:\\scan\\file: " + usEnglishText(32));
  EXPECT_TRUE(fs.exists("C:\\scan\\file"));
  EXPECT_FALSE(fs.exists("C:\\dest\\file"));
}

}  // namespace
}  // namespace tessvane::platform::testing
