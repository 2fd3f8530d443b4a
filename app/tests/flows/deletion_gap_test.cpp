// The time between a scan and a deletion: somebody replaces a folder of the scanned tree with a link to
// a folder outside it. "Delete All" and "Delete Selected" must then refuse the finds below that folder
// rather than delete the same names outside the tree; everything else still goes. Over the in-memory
// file system and, on POSIX, the host's real one with real symbolic links.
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

const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

// Names long enough to make finds in every world's folder.
const std::string kLong(120, 'L');
const std::string kLongFile = kLong + "\\" + kLong + "\\file.txt";
const std::string kLongDir = kLong + "\\" + kLong + "\\dir";

class DeletionGap : public ::testing::TestWithParam<WorldKind> {};

TEST_P(DeletionGap, AFolderSwappedForALinkAfterTheScanNeverLeadsADeletionOutOfTheTree) {
  struct Case {
    const char* name;
    bool deleteAll;  // else every find is checked and "Delete Selected" pressed
    const char* swapped;
    const char* target;
  };
  const Case cases[] = {
      {"Delete All, folder just below the root", true, "scan\\a", "outside"},
      {"Delete Selected, folder just below the root", false, "scan\\a", "outside"},
      {"Delete All, the finds' own folder", true, "scan\\a\\b", "outside\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto world = GetParam().make();
    // The decoys sit where the finds would be if the link were followed.
    for (const std::string top : {"scan\\a\\", "outside\\"}) {
      world->makeFile(top + "b\\" + kLongFile, "keep me");
      world->makeFile(top + "b\\" + kLongDir + "\\inner", "keep me");
    }
    world->makeFile("scan\\c\\" + kLongFile, "goes");
    WindowHarness window(world->fs());
    window.scan(world->at("scan"));
    // The file, the folder and what is in it below a\b, the file below c (and, where the world's folder
    // is longer, the folders above them).
    const std::vector<std::string> finds = window.listed();
    ASSERT_GE(finds.size(), 4u);
    const auto belowC = [](const std::string& find) { return find.find("\\c\\") != std::string::npos; };
    const auto goingFinds = static_cast<std::size_t>(std::count_if(finds.begin(), finds.end(), belowC));
    ASSERT_GE(goingFinds, 1u);
    const std::size_t swappedFinds = finds.size() - goingFinds;

    world->replaceWithLink(c.swapped, c.target);
    if (c.deleteAll) {
      window.deleteConfirmed(window.state.deleteAllButton);
    } else {
      window.checkAll();
      window.deleteConfirmed(window.state.deleteSelectedButton);
    }

    EXPECT_EQ(world->contents("outside\\b\\" + kLongFile), "keep me");
    EXPECT_EQ(world->contents("outside\\b\\" + kLongDir + "\\inner"), "keep me");
    EXPECT_FALSE(world->exists("scan\\c\\" + kLongFile));
    const std::string refusal = "open \\\\?\\" + world->at(c.swapped) + ": " + kNotFollowed;
    const std::string& log = window.state.resultsPanel.text();
    std::vector<std::string> kept;
    for (const auto& find : finds) {
      if (belowC(find)) continue;
      SCOPED_TRACE(find);
      const std::string line = c.deleteAll ? "✗ Failed: " + find + " (Error: " + refusal + ")\n"
                                           : "✗ " + find + "\n  Error: " + refusal;
      EXPECT_NE(log.find(line), std::string::npos) << log;
      kept.push_back(find);
    }
    const std::string failed = std::to_string(swappedFinds);
    const std::string succeeded = std::to_string(goingFinds);
    EXPECT_NE(log.find("Succeeded: " + succeeded + "\nFailed: " + failed + "\n"), std::string::npos) << log;
    EXPECT_EQ(window.dialogs.last(),
              testing::information("Completed With Errors", "Deleted: " + succeeded + "\nFailed: " + failed +
                                                                "\n\nSee results panel for details."));
    // What could not be deleted stays listed after "Delete Selected"; "Delete All" empties the list.
    EXPECT_EQ(window.listed(), c.deleteAll ? std::vector<std::string>{} : kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, DeletionGap, ::testing::ValuesIn(testing::worldKinds()),
                         [](const ::testing::TestParamInfo<WorldKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tessvane::app
