// Deletions over the host's real files where finds are links out of the tree: "Delete All" after a
// scan, and "Delete File" (pathrules::removePath) on a link chosen by path. A link goes itself; the
// file and the folder it leads to stay as they were, and are not even opened (inotify watches them);
// a folder on the way to a find that became a link after the scan stops that find, counted as a
// failure, and the folder it leads to stays too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/testing/host_tree.h"
#include "app/testing/harness.h"
#include "pathrules/remove_path.h"
#include "platform/host_file_system.h"
#include "platform/tests/open_watch.h"
#include "platform/text.h"

namespace tessvane::app {
namespace {

using testing::HostTree;
using testing::WindowHarness;

const std::string kNotFollowed = "Not followed, since a link, a junction or a file now stands where the folder was.";

class DeletionLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.makeFile("outside/canary", "canary");
    tree_.makeFile("outside/folder/inner", "inner");
    // Where the finds below "way" would be if the link that replaces "way" were followed.
    tree_.makeFile("outside/decoy/" + name("w") + "/file.txt", "decoy");
    // The folders above the finds stay short of 260 units, so that each find is a link, a file or a
    // folder of its own rather than one folder holding them all.
    std::string folder = "scan/";
    while (text::utf16Length(tree_.windows(folder + "f")) < 230) folder += "f";
    folder_ = folder;
    tree_.makeLink(folder_ + "/" + name("link-to-file"), "outside/canary");
    tree_.makeLink(folder_ + "/" + name("link-to-folder"), "outside/folder");
    tree_.makeFile(folder_ + "/" + name("regular"), "goes");
    tree_.makeFile(folder_ + "/way/" + name("w") + "/file.txt", "goes");
  }

  // A name that takes a path below the folder past 260 units.
  static std::string name(const std::string& stem) { return stem + std::string(40, '-'); }
  [[nodiscard]] std::string find(const std::string& relative) const { return tree_.windows(folder_ + "/" + relative); }

  // Watches what lies outside the tree; the reason when it cannot.
  void watchOutside() {
    for (const std::string& watched : {std::string("outside/canary"), std::string("outside/folder"),
                                       std::string("outside/decoy"), "outside/decoy/" + name("w")}) {
      const auto reason = watch_.watch(tree_.host(watched));
      ASSERT_FALSE(reason) << *reason;
    }
  }
  // Asked before the contents are read here, which the watch would see too.
  void expectOutsideUntouched() {
    EXPECT_EQ(watch_.events(), std::vector<std::string>{});
    EXPECT_EQ(tree_.contents("outside/canary"), "canary");
    EXPECT_EQ(tree_.contents("outside/folder/inner"), "inner");
    EXPECT_EQ(tree_.contents("outside/decoy/" + name("w") + "/file.txt"), "decoy");
  }

  HostTree tree_;
  std::string folder_;
  platform::HostFileSystem fileSystem_;
  testing::OpenWatch watch_;
};

TEST_F(DeletionLinks, DeleteAllRemovesLinksNotWhatTheyLeadToAndRefusesAFolderThatBecameALink) {
  WindowHarness window(fileSystem_);
  window.scan(tree_.windows("scan"));
  const std::vector<std::string> expectedFinds = {
      find(name("link-to-file")), find(name("link-to-folder")), find(name("regular")),
      find("way/" + name("w")),   find("way/" + name("w") + "/file.txt"),
  };
  ASSERT_EQ(window.listed(), expectedFinds);

  // Between the scan and the deletion "way" moves away and a link to the decoy takes its name.
  std::filesystem::rename(tree_.host(folder_ + "/way"), tree_.host("moved-away"));
  tree_.makeLink(folder_ + "/way", "outside/decoy");
  watchOutside();

  window.deleteConfirmed(window.state.deleteAllButton);

  for (const std::string gone : {"link-to-file", "link-to-folder", "regular"}) {
    EXPECT_FALSE(tree_.exists(folder_ + "/" + name(gone))) << gone;
  }
  EXPECT_TRUE(tree_.exists(folder_ + "/way"));
  EXPECT_EQ(tree_.contents("moved-away/" + name("w") + "/file.txt"), "goes");
  expectOutsideUntouched();

  const std::string refusal = "open \\\\?\\" + find("way") + ": " + kNotFollowed;
  const std::string& log = window.state.resultsPanel.text();
  for (const std::string& refused : {expectedFinds[3], expectedFinds[4]}) {
    EXPECT_NE(log.find("✗ Failed: " + refused + " (Error: " + refusal + ")\n"), std::string::npos) << log;
  }
  EXPECT_NE(log.find("=== Deletion Summary ===\nTotal items: 5\nSucceeded: 3\nFailed: 2\n"), std::string::npos) << log;
  EXPECT_EQ(window.dialogs.last(), testing::information("Completed With Errors",
                                                        "Deleted: 3\nFailed: 2\n\nSee results panel for details."));
}

TEST_F(DeletionLinks, RemovePathTakesALinkItselfHoweverItsPathIsWritten) {
  watchOutside();
  const struct {
    const char* name;
    std::string path;
    std::string gone;  // relative to the tree
  } cases[] = {
      {"link to a file", find(name("link-to-file")), folder_ + "/" + name("link-to-file")},
      {"link to a folder, in extended form", "\\\\?\\" + find(name("link-to-folder")),
       folder_ + "/" + name("link-to-folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status removed = pathrules::removePath(c.path, fileSystem_);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(tree_.exists(c.gone));
  }
  expectOutsideUntouched();
}

TEST_F(DeletionLinks, DeleteFileOnALinkToAFolderRemovesTheLinkOnly) {
  watchOutside();
  WindowHarness window(fileSystem_);
  window.state.filePath = find(name("link-to-folder"));
  window.deleteConfirmed(window.state.deleteFileButton);
  EXPECT_EQ(window.dialogs.last(), testing::information("Success", "File/folder removed successfully."));
  EXPECT_FALSE(tree_.exists(folder_ + "/" + name("link-to-folder")));
  expectOutsideUntouched();
}

}  // namespace
}  // namespace tessvane::app
