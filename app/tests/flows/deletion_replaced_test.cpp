// The time between the question and the answer: somebody puts another entry under the name of a find,
// a folder full of files where a file was listed, another folder where a folder was. The batch deletions
// must refuse such a find and leave whatever now stands there alone, however it got there, and still
// delete every other find. Over the in-memory file system and, on POSIX, the host's real one.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/testing/harness.h"
#include "app/testing/worlds.h"
#include "platform/memory_file_system.h"

namespace tessvane::app {
namespace {

using testing::WindowHarness;
using testing::WorldKind;

const std::string kNotTheListedEntry = "Not deleted, since another entry now stands where the listed one was.";

// The folder stays short of 260 units in every world, each name in it takes its path past them.
const std::string kFolder = "scan\\" + std::string(120, 'L') + "\\" + std::string(100, 'L');
const std::string kFile = "file" + std::string(30, 'f') + ".txt";
const std::string kDir = "dir" + std::string(30, 'd');
const std::string kOther = "other" + std::string(30, 'o') + ".txt";

class DeletionReplaced : public ::testing::TestWithParam<WorldKind> {};

TEST_P(DeletionReplaced, AnotherEntryUnderAFindsNameIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    bool deleteAll;       // else every find is checked and "Delete Selected" pressed
    std::string replaced;  // relative to kFolder
    std::string inner;     // what the new folder holds; empty: a new file
    std::vector<std::string> refused;  // the finds refused, relative to kFolder
  };
  const Case cases[] = {
      {"Delete All, a listed file is now a folder of files", true, kFile, "never-listed", {kFile}},
      {"Delete Selected, a listed file is now a folder of files", false, kFile, "never-listed", {kFile}},
      {"Delete All, a listed file is now another file", true, kFile, "", {kFile}},
      {"Delete All, a listed folder is now another folder", true, kDir, "inner", {kDir, kDir + "\\inner"}},
      {"Delete Selected, a listed folder is now another folder", false, kDir, "inner", {kDir, kDir + "\\inner"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto world = GetParam().make();
    world->makeFile(kFolder + "\\" + kFile, "listed");
    world->makeFile(kFolder + "\\" + kDir + "\\inner", "listed");
    world->makeFile(kFolder + "\\" + kOther, "goes");
    WindowHarness window(world->fs());
    window.scan(world->at("scan"));
    const std::vector<std::string> finds = window.listed();
    ASSERT_EQ(finds.size(), 4u);

    ui::Button& button = c.deleteAll ? window.state.deleteAllButton : window.state.deleteSelectedButton;
    if (!c.deleteAll) window.checkAll();
    button.press();
    ASSERT_TRUE(window.dialogs.confirmPending());
    const std::string replaced = kFolder + "\\" + c.replaced;
    world->replaceWithEntry(replaced, c.inner, "never listed");
    window.dialogs.answerConfirm(true);
    window.finishRun();

    const std::string inner = c.inner.empty() ? replaced : replaced + "\\" + c.inner;
    EXPECT_EQ(world->contents(inner), "never listed");
    EXPECT_FALSE(world->exists(kFolder + "\\" + kOther));
    const std::string& log = window.state.resultsPanel.text();
    for (const std::string& refused : c.refused) {
      const std::string find = world->at(kFolder + "\\" + refused);
      const std::string error = "remove \\\\?\\" + find + ": " + kNotTheListedEntry;
      const std::string line = c.deleteAll ? "✗ Failed: " + find + " (Error: " + error + ")\n"
                                           : "✗ " + find + "\n  Error: " + error;
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    const std::string failed = std::to_string(c.refused.size());
    const std::string succeeded = std::to_string(finds.size() - c.refused.size());
    EXPECT_NE(log.find("Succeeded: " + succeeded + "\nFailed: " + failed + "\n"), std::string::npos) << log;
    EXPECT_EQ(window.dialogs.last(),
              testing::information("Completed With Errors", "Deleted: " + succeeded + "\nFailed: " + failed +
                                                                "\n\nSee results panel for details."));
  }
}

// A folder above the root swapped for a link to a look-alike tree: the scan lists the real tree, the
// deletion meets the look-alike. Whatever the root's path led to before the walk opened it, the finds
// are those of the folder the walk listed, and a root that now leads elsewhere is refused whole.
TEST(DeletionRootSwap, ALookAlikeBehindTheRootsPathIsNeverDeleted) {
  platform::MemoryFileSystem fs;
  const std::string name = std::string(130, 'n') + "\\" + std::string(130, 'n');
  fs.addFileWithContents("C:\\flow\\real\\root\\" + name + "\\file", "listed");
  fs.addFileWithContents("C:\\flow\\alike\\root\\" + name + "\\file", "look-alike");
  fs.addFileWithContents("C:\\flow\\alike\\root\\" + name + "\\never-listed", "look-alike");
  const auto pointUpAt = [&fs](const char* target) {
    if (fs.exists("C:\\flow\\up") && !fs.removeEntry("C:\\flow\\up").ok()) throw std::logic_error("up stays");
    fs.addLink("C:\\flow\\up", target);
  };
  pointUpAt("C:\\flow\\alike");
  WindowHarness window(fs);
  // The swap comes after the press has looked at the root and before the walk opens it.
  bool swapped = false;
  window.clock.onReading = [&] {
    if (swapped) return;
    swapped = true;
    pointUpAt("C:\\flow\\real");
  };
  window.scan("C:\\flow\\up\\root");
  const std::vector<std::string> before = fs.allEntries();
  ASSERT_EQ(window.listed().size(), 2u);  // the real tree's folder and file

  pointUpAt("C:\\flow\\alike");
  window.deleteConfirmed(window.state.deleteAllButton);

  EXPECT_EQ(fs.allEntries(), before);
  const std::string& log = window.state.resultsPanel.text();
  EXPECT_NE(log.find("open C:\\flow\\up\\root: Not followed, since the scanned folder's path now leads to "
                     "another folder."),
            std::string::npos)
      << log;
  EXPECT_EQ(window.dialogs.last().title, "Completed With Errors");
}

// Scanned in its extended form, the root is a find itself and goes first, with everything in it; it goes
// through a handle on its parent, and only while the folder under its name is the one the walk listed.
TEST(DeletionRootSwap, TheRootAsAFindGoesOnlyWhileItIsTheFolderTheWalkListed) {
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "a look-alike behind the root's path at the answer" : "nothing changed");
    platform::MemoryFileSystem fs;
    fs.addFileWithContents("C:\\flow\\real\\root\\sub\\file", "listed");
    fs.addFileWithContents("C:\\flow\\alike\\root\\sub\\file", "look-alike");
    fs.addFileWithContents("C:\\flow\\alike\\root\\never-listed", "look-alike");
    fs.addLink("C:\\flow\\up", "C:\\flow\\real");
    WindowHarness window(fs);
    window.scan("\\\\?\\C:\\flow\\up\\root");
    ASSERT_EQ(window.listed().size(), 3u);  // the root, its folder and the file
    if (swapped) {
      ASSERT_TRUE(fs.removeEntry("C:\\flow\\up").ok());
      fs.addLink("C:\\flow\\up", "C:\\flow\\alike");
    }
    window.deleteConfirmed(window.state.deleteAllButton);

    EXPECT_EQ(fs.fileContents("C:\\flow\\alike\\root\\sub\\file"), "look-alike");
    EXPECT_EQ(fs.fileContents("C:\\flow\\alike\\root\\never-listed"), "look-alike");
    EXPECT_EQ(fs.exists("C:\\flow\\real\\root"), swapped);
    EXPECT_EQ(window.dialogs.last().title, swapped ? "Completed With Errors" : "Success");
  }
}

// A root given in extended form makes every entry a find, the root among them, and the root goes by
// its path. While the question waits, the folder above the root becomes a link to a folder outside the
// scanned tree holding a file under the root's name: that file was never listed and must stay.
TEST_P(DeletionReplaced, AFileOutsideTheTreeBehindTheRootsPathIsNeverDeleted) {
  const auto world = GetParam().make();
  world->makeFile("up\\root\\file", "listed");
  world->makeFile("outside\\root", "canary");
  WindowHarness window(world->fs());
  window.scan("\\\\?\\" + world->at("up\\root"));
  ASSERT_FALSE(window.listed().empty());
  window.state.deleteAllButton.press();
  ASSERT_TRUE(window.dialogs.confirmPending());
  world->replaceWithLink("up", "outside");
  window.dialogs.answerConfirm(true);
  window.finishRun();
  EXPECT_EQ(world->contents("outside\\root"), "canary") << window.state.resultsPanel.text();
}

// "Delete File" on a file chosen by path: while its question waits, the file becomes a folder of files.
// The question named one file; the folder's files were never shown to anybody and must stay.
TEST_P(DeletionReplaced, DeleteFileOnAFileThatBecameAFolderOfFilesLeavesTheirFilesAlone) {
  const auto world = GetParam().make();
  world->makeFile(kFolder + "\\" + kFile, "chosen");
  WindowHarness window(world->fs());
  window.state.filePath = world->at(kFolder + "\\" + kFile);
  window.state.deleteFileButton.press();
  ASSERT_TRUE(window.dialogs.confirmPending());
  world->replaceWithEntry(kFolder + "\\" + kFile, "never-shown", "never shown");
  window.dialogs.answerConfirm(true);
  EXPECT_EQ(world->contents(kFolder + "\\" + kFile + "\\never-shown"), "never shown");
}

INSTANTIATE_TEST_SUITE_P(Worlds, DeletionReplaced, ::testing::ValuesIn(testing::worldKinds()),
                         [](const ::testing::TestParamInfo<WorldKind>& kind) { return kind.param.name; });

}  // namespace
}  // namespace tessvane::app
