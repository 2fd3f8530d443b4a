// What keeps removals inside the tree they were meant for, on every backend: a find reached from its
// scan root never through a link, a directory full of entries that cannot go, and entries that go
// away on their own while a walk or a removal runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pathrules/remove_path.h"
#include "platform/error_text.h"
#include "platform/memory_file_system.h"
#include "platform/tests/backend.h"
#include "platform/text.h"

namespace tessvane::platform::testing {
namespace {

const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

// Why a change could not be made; one a batch prevented by holding the folder without delete sharing
// (a sharing violation) starts with kHeld.
const std::string kHeld = "held: ";
std::string couldNotClear(const std::string& relative, const Error& error) {
  return (error.code == 32 ? kHeld : std::string()) + "could not clear " + relative + ": " + error.text;
}

// A backend with the scanned tree and, outside it, the same names again: a removal that followed a link
// out of the tree would meet them.
class Scene {
 public:
  explicit Scene(const BackendKind& kind) : backend_(kind.make()) {}
  Backend& backend() { return *backend_; }
  FileSystem& fs() { return backend_->fs(); }
  [[nodiscard]] std::string at(std::string_view relative) const { return backend_->at(relative); }

  void buildScannedTreeAndDecoys() {
    for (const std::string top : {"scan\\", "outside\\", "elsewhere\\"}) {
      backend().makeFile(top + "a\\b\\file", "data");
      backend().makeFile(top + "a\\b\\dir\\inner", "data");
    }
  }
  // Swaps the entry for a link (or junction) to `target`, as somebody might between a scan and a deletion.
  std::optional<std::string> replaceWithLink(const std::string& relative, const std::string& target, bool junction) {
    const Status removed = fs().removeTree(at(relative));
    if (!removed.ok()) return couldNotClear(relative, removed.error());
    return junction ? backend().makeJunction(relative, target) : backend().makeLink(relative, target, true);
  }

 private:
  std::unique_ptr<Backend> backend_;
};

class TreeSafety : public ::testing::TestWithParam<BackendKind> {
 public:
  void SetUp() override { scene_ = std::make_unique<Scene>(GetParam()); }
  Backend& backend() { return scene_->backend(); }
  FileSystem& fs() { return scene_->fs(); }
  [[nodiscard]] std::string at(std::string_view relative) const { return scene_->at(relative); }
  std::optional<std::string> replaceWithLink(const std::string& relative, const std::string& target, bool junction) {
    return scene_->replaceWithLink(relative, target, junction);
  }

 private:
  std::unique_ptr<Scene> scene_;
};

// What changed in the scanned tree after the "scan", and what removeWithin must then do.
struct Replacement {
  std::string name;  // names the case in the test's name
  std::function<std::optional<std::string>(Scene&)> change;  // a reason skips the case
  std::string relative;                                     // the find below "scan"
  std::string refusedAt;                                    // "" when the removal succeeds
  std::vector<std::string> gone;
};
void PrintTo(const Replacement& replacement, std::ostream* out) { *out << replacement.name; }

std::optional<std::string> removeThenMakeFile(Scene& s, const std::string& relative) {
  // On Windows a batch holding the folder keeps it from going: then there is nothing to replace.
  const Status removed = s.fs().removeTree(s.at(relative));
  if (!removed.ok()) return couldNotClear(relative, removed.error());
  s.backend().makeFile(relative, "now a file");
  return std::nullopt;
}

std::vector<Replacement> replacements() {
  const auto none = [](Scene&) { return std::optional<std::string>(); };
  return {
      {"AFileUntouched", none, "a\\b\\file", "", {"scan\\a\\b\\file"}},
      {"ADirectoryUntouched", none, "a\\b\\dir", "", {"scan\\a\\b\\dir"}},
      {"AFolderOnTheWayBecameALink",
       [](Scene& s) { return s.replaceWithLink("scan\\a", "outside\\a", false); }, "a\\b\\file", "scan\\a", {}},
      {"TheFindsOwnFolderBecameALink",
       [](Scene& s) { return s.replaceWithLink("scan\\a\\b", "outside\\a\\b", false); }, "a\\b\\dir", "scan\\a\\b", {}},
      {"AFolderOnTheWayBecameAJunction",
       [](Scene& s) { return s.replaceWithLink("scan\\a", "outside\\a", true); }, "a\\b\\file", "scan\\a", {}},
      {"TheScannedRootBecameALink",
       [](Scene& s) { return s.replaceWithLink("scan", "outside", false); }, "a\\b\\file", "scan", {}},
      {"AFolderOnTheWayBecameAFile", [](Scene& s) { return removeThenMakeFile(s, "scan\\a"); }, "a\\b\\file", "scan\\a", {}},
      // The link goes, not its target.
      {"TheFindItselfBecameALink",
       [](Scene& s) { return s.replaceWithLink("scan\\a\\b\\dir", "outside\\a\\b\\dir", false); }, "a\\b\\dir", "",
       {"scan\\a\\b\\dir"}},
      // Nothing left to do.
      {"AFolderOnTheWayIsGone", [](Scene& s) {
         const Status removed = s.fs().removeTree(s.at("scan\\a"));
         return removed.ok() ? std::nullopt : std::optional<std::string>(removed.error().text);
       }, "a\\b\\file", "", {"scan\\a"}},
  };
}

class TreeSafetyAfterAReplacement : public ::testing::TestWithParam<std::tuple<BackendKind, Replacement>> {};

TEST_P(TreeSafetyAfterAReplacement, RemoveWithinNeverLeavesTheTreeThroughAnythingThatReplacedAFolder) {
  const auto& [kind, c] = GetParam();
  Scene scene(kind);
  scene.buildScannedTreeAndDecoys();
  if (auto reason = c.change(scene)) GTEST_SKIP() << *reason;
  const std::string path = scene.at("scan\\" + c.relative);
  const Status removed = scene.fs().removeWithin(scene.at("scan"), c.relative, path);
  if (c.refusedAt.empty()) {
    EXPECT_TRUE(removed.ok()) << removed.error().text;
  } else {
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text, "open " + scene.at(c.refusedAt) + ": " + kNotFollowed);
    EXPECT_EQ(removed.error().code, 267u);
  }
  for (const auto& gone : c.gone) EXPECT_FALSE(scene.backend().exists(gone)) << gone;
  for (const std::string top : {"outside\\", "elsewhere\\"}) {
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\file"), "data");
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\dir\\inner"), "data");
  }
}

// The same changes made between two finds of one batch: the first find went through scan\a\b, which
// the batch keeps open for the next. The second find meets the change as a removal from scratch does.
TEST_P(TreeSafetyAfterAReplacement, ABatchMeetsTheReplacementBetweenTwoFindsAsASingleRemovalDoes) {
  const auto& [kind, c] = GetParam();
  Scene scene(kind);
  scene.buildScannedTreeAndDecoys();
  scene.backend().makeFile("scan\\a\\b\\first", "data");
  const auto removals = scene.fs().removalsWithin(scene.at("scan"));
  const Status first = removals->remove("a\\b\\first", scene.at("scan\\a\\b\\first"));
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_FALSE(scene.backend().exists("scan\\a\\b\\first"));

  if (auto reason = c.change(scene)) {
    if (!reason->starts_with(kHeld)) GTEST_SKIP() << *reason;
    // The batch holds the folders on its way without delete sharing, so the replacement was refused:
    // that is the protection. Nothing was put in their place, and the batch goes on inside the tree.
    if (!c.refusedAt.empty()) {
      const Result<Attributes> still = scene.fs().attributes(scene.at(c.refusedAt), LinkPolicy::NoFollowFinal);
      ASSERT_TRUE(still.ok()) << still.error().text;
      EXPECT_TRUE(still->isDirectory && !still->isLink) << c.refusedAt;
    }
    const Status removed = removals->remove(c.relative, scene.at("scan\\" + c.relative));
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(scene.backend().exists("scan\\" + c.relative));
    for (const std::string top : {"outside\\", "elsewhere\\"}) {
      EXPECT_EQ(scene.backend().contents(top + "a\\b\\file"), "data");
      EXPECT_EQ(scene.backend().contents(top + "a\\b\\dir\\inner"), "data");
    }
    return;
  }
  const Status removed = removals->remove(c.relative, scene.at("scan\\" + c.relative));
  if (c.refusedAt.empty()) {
    EXPECT_TRUE(removed.ok()) << removed.error().text;
  } else {
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text, "open " + scene.at(c.refusedAt) + ": " + kNotFollowed);
    EXPECT_EQ(removed.error().code, 267u);
  }
  for (const auto& gone : c.gone) EXPECT_FALSE(scene.backend().exists(gone)) << gone;
  for (const std::string top : {"outside\\", "elsewhere\\"}) {
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\file"), "data");
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\dir\\inner"), "data");
  }
}

// A move goes the same way to the find and meets every change as the removal does; only its last step
// differs, and a find it reaches lands in the destination, a link as itself.
TEST_P(TreeSafetyAfterAReplacement, AMoveMeetsTheReplacementAsARemovalDoes) {
  const auto& [kind, c] = GetParam();
  Scene scene(kind);
  scene.buildScannedTreeAndDecoys();
  scene.backend().makeDirectory("dest");
  auto moves = scene.fs().movesWithin(scene.at("scan"), {}, scene.at("dest"));
  ASSERT_TRUE(moves.ok()) << moves.error().text;
  if (auto reason = c.change(scene)) GTEST_SKIP() << *reason;
  const bool findThere = scene.backend().exists("scan\\" + c.relative);
  const std::string name = c.relative.substr(c.relative.rfind('\\') + 1);
  FileSystem::MovesWithin::Moved moved;
  const Status status = (*moves)->move(c.relative, scene.at("scan\\" + c.relative), {}, name, moved);
  if (!c.refusedAt.empty()) {
    ASSERT_FALSE(status.ok());
    // Wine lets a folder that is held be removed: a way opened before still leads into it as it was,
    // where the find is no longer, rather than into what replaced it.
    const bool heldAndGone = kind.name == "Win32" && c.refusedAt == "scan" &&
                             status.error().code == win32_error::kPathNotFound;
    if (!heldAndGone) {
      EXPECT_EQ(status.error().text, "open " + scene.at(c.refusedAt) + ": " + kNotFollowed);
    }
    EXPECT_FALSE(scene.backend().exists("dest\\" + name));
  } else if (findThere) {
    EXPECT_TRUE(status.ok()) << status.error().text;
    EXPECT_TRUE(scene.backend().exists("dest\\" + name));
    for (const auto& gone : c.gone) EXPECT_FALSE(scene.backend().exists(gone)) << gone;
  } else {
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(scene.backend().exists("dest\\" + name));
  }
  for (const std::string top : {"outside\\", "elsewhere\\"}) {
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\file"), "data");
    EXPECT_EQ(scene.backend().contents(top + "a\\b\\dir\\inner"), "data");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, TreeSafetyAfterAReplacement, ::testing::Combine(::testing::ValuesIn(backendKinds()), ::testing::ValuesIn(replacements())),
    [](const ::testing::TestParamInfo<std::tuple<BackendKind, Replacement>>& param) {
      return std::get<0>(param.param).name + "_" + std::get<1>(param.param).name;
    });

TEST_P(TreeSafety, RemoveWithinRefusesNamesThatCouldClimbOutOfTheRoot) {
  backend().makeFile("scan\\kept");
  backend().makeFile("outside\\kept");
  for (const std::string relative : {"..\\outside\\kept", "x\\..\\..\\outside", ".", "", "a\\\\b", "a/..\\.."}) {
    SCOPED_TRACE(relative);
    const std::string path = at("scan") + "\\" + relative;
    const Status removed = fs().removeWithin(at("scan"), relative, path);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text, "RemoveAll " + path + ": invalid argument");
  }
  EXPECT_TRUE(backend().exists("outside\\kept"));
  EXPECT_TRUE(backend().exists("scan\\kept"));
}

// removeFound as the batch deletions call it: a find beyond MAX_PATH is reached from the root and a
// refusal names the way in the extended form the removal used.
TEST_P(TreeSafety, RemoveFoundReachesLongFindsFromTheRootAndNamesTheWayInExtendedForm) {
  std::string deep = "scan\\a";
  while (text::utf16Length(at(deep)) < 300) deep += "\\" + std::string(40, 'd');
  backend().makeFile(deep + "\\file", "data");
  backend().makeFile("outside\\kept", "data");
  const std::string find = at(deep + "\\file");

  const Status removed = pathrules::removeFound(at("scan"), find, fs());
  EXPECT_TRUE(removed.ok()) << removed.error().text;
  EXPECT_FALSE(backend().exists(deep + "\\file"));

  backend().makeFile(deep + "\\file", "data");
  if (auto reason = replaceWithLink("scan\\a", "outside", false)) GTEST_SKIP() << *reason;
  const Status refused = pathrules::removeFound(at("scan"), find, fs());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "open \\\\?\\" + at("scan\\a") + ": " + kNotFollowed);
  EXPECT_TRUE(backend().exists("outside\\kept"));
}

// A directory whose 1,100 entries all refuse to go (more than one batch of any listing): the removal
// tries each once, ends, and reports the first in name order, rather than listing the same directory
// again and again as long as it is not empty.
TEST_P(TreeSafety, ADirectoryOfElevenHundredEntriesThatCannotGoEndsWithTheFirstFailure) {
  constexpr int kEntries = 1100;
  std::uint32_t code = 0;
  for (int i = 0; i < kEntries; ++i) backend().makeFile("stuck\\e" + std::to_string(10000 + i));
  backend().makeFile("stuck\\~removable");
  for (int i = 0; i < kEntries; ++i) {
    if (auto reason = backend().denyRemoval("stuck\\e" + std::to_string(10000 + i), code)) GTEST_SKIP() << *reason;
  }
  const Status removed = fs().removeTree(at("stuck"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().text, "unlinkat " + at("stuck\\e10000") + ": " + backend().message(code));
  EXPECT_FALSE(backend().exists("stuck\\~removable"));
  for (int i = 0; i < kEntries; i += 99) EXPECT_TRUE(backend().exists("stuck\\e" + std::to_string(10000 + i)));
}

INSTANTIATE_TEST_SUITE_P(Backends, TreeSafety, ::testing::ValuesIn(backendKinds()),
                         [](const ::testing::TestParamInfo<BackendKind>& kind) { return kind.param.name; });

// Entries another program takes away after the listing named them: a removal is not a failure for
// them, whichever way it meets their absence.
TEST(VanishingEntries, RemovalsSucceedWhenEntriesGoAwayAfterTheirListing) {
  struct Case {
    const char* name;
    std::vector<std::string> vanishing;
  };
  const Case cases[] = {
      {"files", {"C:\\t\\a", "C:\\t\\sub\\b"}},
      {"a directory with entries", {"C:\\t\\sub"}},
      {"everything at once", {"C:\\t\\a", "C:\\t\\sub", "C:\\t\\sub\\b", "C:\\t\\sub\\deeper"}},
  };
  for (const auto& c : cases) {
    for (const bool within : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (within ? ", removed within its root" : ", removed as a tree"));
      MemoryFileSystem fs;
      fs.addFile("C:\\t\\a");
      fs.addFile("C:\\t\\sub\\b");
      fs.addFile("C:\\t\\sub\\deeper\\c");
      fs.addFile("C:\\t\\z");
      for (const auto& path : c.vanishing) fs.addFault(path, Fault::VanishOnList);
      const Status removed = within ? fs.removeWithin("C:\\", "t", "C:\\t") : fs.removeTree("C:\\t");
      EXPECT_TRUE(removed.ok()) << removed.error().text;
      EXPECT_FALSE(fs.exists("C:\\t"));
    }
  }
}

}  // namespace
}  // namespace tessvane::platform::testing
