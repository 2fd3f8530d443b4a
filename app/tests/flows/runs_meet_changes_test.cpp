// Deletions met by what the window lets happen around them: a confirmation answered after another scan
// has run, and a scanned root whose parent folder is replaced by a link between the scan and "Delete
// All". Whatever the window does then, nothing outside the scanned tree may go, and the list must go on
// showing exactly the finds of the last scan that are still on disk. Over the in-memory file system and,
// on POSIX, the host's real one with real symbolic links.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "app/testing/worlds.h"

namespace tessvane::app {
namespace {

using testing::WindowHarness;
using testing::WorldKind;

// Names long enough to make finds in every world's folder.
const std::string kLong(120, 'L');
const std::string kLongFile = kLong + "\\" + kLong + "\\file.txt";
const std::string kOtherLongFile = kLong + "\\" + kLong + "\\other.txt";

bool onDisk(platform::FileSystem& fs, const std::string& find) {
  return fs.attributes("\\\\?\\" + find, platform::LinkPolicy::NoFollowFinal).ok();
}

// Each find of `finds` is listed exactly when it is still on disk.
void expectListedExactlyWhileOnDisk(WindowHarness& window, platform::FileSystem& fs,
                                    const std::vector<std::string>& finds) {
  const std::vector<std::string> listed = window.listed();
  for (const auto& find : finds) {
    SCOPED_TRACE(find);
    const bool isListed = std::find(listed.begin(), listed.end(), find) != listed.end();
    EXPECT_EQ(isListed, onDisk(fs, find)) << (isListed ? "listed but gone from the disk"
                                                       : "still on disk but no longer listed");
  }
}

class RunsMeetChanges : public ::testing::TestWithParam<WorldKind> {};

// The confirmation of a batch deletion is shown for the finds of one scan; before it is answered,
// another scan runs to its end. Meanwhile a folder of the first tree became a link to a folder outside
// holding the same names.
TEST_P(RunsMeetChanges, AConfirmationAnsweredAfterAnotherScanNeitherLeavesTheTreeNorLosesTheNewFinds) {
  struct Case {
    const char* name;
    bool deleteAll;        // else every find is checked and "Delete Selected" pressed
    const char* rescanned;  // the folder scanned while the confirmation waits
  };
  const Case cases[] = {
      {"Delete All, another folder scanned meanwhile", true, "scan\\c"},
      {"Delete Selected, another folder scanned meanwhile", false, "scan\\c"},
      {"Delete All, the same folder scanned again meanwhile", true, "scan\\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto world = GetParam().make();
    world->makeFile("scan\\a\\b\\" + kLongFile, "confirmed");
    world->makeFile("outside\\b\\" + kLongFile, "keep me");
    world->makeFile("scan\\c\\" + kLongFile, "found by the second scan");
    WindowHarness window(world->fs());
    window.scan(world->at("scan\\a"));
    ASSERT_FALSE(window.listed().empty());

    window.holdRuns = true;
    if (c.deleteAll) {
      window.state.deleteAllButton.press();
    } else {
      window.checkAll();
      window.state.deleteSelectedButton.press();
    }
    ASSERT_TRUE(window.dialogs.confirmPending());

    world->replaceWithLink("scan\\a\\b", "outside\\b");
    // Found by the second scan only: in the other folder, or new in the same one.
    world->makeFile("scan\\a\\" + kOtherLongFile, "found by the second scan");
    window.scan(world->at(c.rescanned));
    const std::vector<std::string> secondFinds = window.listed();
    ASSERT_FALSE(secondFinds.empty());

    window.dialogs.answerConfirm(true);
    window.finishRun();

    EXPECT_EQ(world->contents("outside\\b\\" + kLongFile), "keep me");
    expectListedExactlyWhileOnDisk(window, world->fs(), secondFinds);
  }
}

// Between the scan and "Delete All", the folder that holds the scanned root is moved away and a link
// to a folder outside, holding the same names, takes its place.
TEST_P(RunsMeetChanges, AFolderAboveTheScannedRootSwappedForALinkNeverLeadsDeleteAllOutOfTheTree) {
  const auto world = GetParam().make();
  world->makeFile("parent\\root\\" + kLongFile, "goes");
  world->makeFile("outside\\root\\" + kLongFile, "keep me");
  WindowHarness window(world->fs());
  window.scan(world->at("parent\\root"));
  ASSERT_FALSE(window.listed().empty());

  world->replaceWithLink("parent", "outside");
  window.deleteConfirmed(window.state.deleteAllButton);

  EXPECT_EQ(world->contents("outside\\root\\" + kLongFile), "keep me");
}

INSTANTIATE_TEST_SUITE_P(Worlds, RunsMeetChanges, ::testing::ValuesIn(testing::worldKinds()),
                         [](const ::testing::TestParamInfo<WorldKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tessvane::app
