#include "ui/picker.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "platform/text.h"

namespace tessvane::ui {
namespace {


TEST(PickerPaths, ParentStopsAtRoots) {
  const struct {
    const char* folder;
    std::optional<std::string> parent;
  } cases[] = {
      {"C:\\Users\\me", "C:\\Users"},
      {"C:\\Users", "C:\\"},
      {"C:\\Users\\", "C:\\"},
      {"C:\\", std::nullopt},
      {"\\\\server\\share\\docs", "\\\\server\\share"},
      {"\\\\server\\share", std::nullopt},
      {"relative", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(picker_paths::parent(c.folder), c.parent);
  }
}

TEST(PickerPaths, LongPathsReachTheSystemInExtendedForm) {
  const std::string deep = "C:\\" + std::string(260, 'd');
  const std::string share = "\\\\server\\share\\" + std::string(250, 's');
  // 124 three-byte characters are 372 bytes but only 124 UTF-16 units: short.
  std::string wide = "C:\\";
  for (int i = 0; i < 124; ++i) wide += "\xE6\x96\x87";
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\short", "C:\\short"},
      {deep, "\\\\?\\" + deep},
      {share, "\\\\?\\UNC\\server\\share\\" + std::string(250, 's')},
      {"\\\\?\\" + deep, "\\\\?\\" + deep},
      {wide, wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(picker_paths::forSystem(c.path), c.expected);
  }
  EXPECT_EQ(picker_paths::child("C:\\", "a"), "C:\\a");
  EXPECT_EQ(picker_paths::child("C:\\a", "b"), "C:\\a\\b");
}

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.addDirectory("C:\\Users\\me\\Documents");
    fs.addDirectory("C:\\Users\\me\\archive");
    fs.addFile("C:\\Users\\me\\notes.txt");
    fs.addFile("C:\\Users\\me\\Zebra.txt");
    fs.addFile("C:\\Users\\me\\apple.txt");
    fs.addDirectory("D:\\");
  }
  static std::vector<std::string> names(const Picker& picker) {
    std::vector<std::string> out;
    for (const auto& item : picker.items()) out.push_back(item.name + (item.isDirectory ? "/" : ""));
    return out;
  }
  platform::MemoryFileSystem fs;
};

TEST_F(PickerTest, FolderPickerListsFoldersOnly) {
  Picker picker(fs, PickerMode::Folder, "C:/Users/me");
  EXPECT_EQ(names(picker), (std::vector<std::string>{"archive/", "Documents/"}));
  EXPECT_EQ(picker.shownFolder(), "C:/Users/me");
  EXPECT_TRUE(picker.canConfirm());
}

TEST_F(PickerTest, FilePickerListsFoldersFirstThenFilesIgnoringCase) {
  Picker picker(fs, PickerMode::OpenFile, "C:\\Users\\me");
  EXPECT_EQ(names(picker), (std::vector<std::string>{"archive/", "Documents/", "apple.txt", "notes.txt", "Zebra.txt"}));
  EXPECT_FALSE(picker.canConfirm());
  picker.select(3);
  EXPECT_EQ(picker.name, "notes.txt");
  EXPECT_TRUE(picker.canConfirm());
  EXPECT_EQ(picker.chosenPath(), "C:\\Users\\me\\notes.txt");
}

TEST_F(PickerTest, BrowsesIntoFoldersUpAndToDrives) {
  Picker picker(fs, PickerMode::OpenFile, "C:\\Users\\me");
  picker.activate(1);  // Documents
  EXPECT_EQ(picker.shownFolder(), "C:/Users/me/Documents");
  EXPECT_TRUE(picker.items().empty());
  picker.goUp();
  picker.goUp();
  EXPECT_EQ(picker.shownFolder(), "C:/Users");
  picker.goUp();
  EXPECT_EQ(picker.shownFolder(), "C:/");
  EXPECT_FALSE(picker.canGoUp());
  EXPECT_EQ(picker.drives(), (std::vector<std::string>{"C:/", "D:/"}));
  picker.goTo("D:/");
  EXPECT_FALSE(picker.listError().has_value());
  EXPECT_TRUE(picker.items().empty());
  picker.goTo("E:/");
  ASSERT_TRUE(picker.listError().has_value()) << "no such drive";
  EXPECT_TRUE(picker.items().empty());
}

TEST_F(PickerTest, BrowsesBeyondMaxPathThroughTheExtendedForm) {
  std::string deep = "C:\\Users\\me";
  for (int i = 0; i < 30; ++i) deep += "\\folder-" + std::to_string(i);
  fs.addFile(deep + "\\inner.txt");
  Picker picker(fs, PickerMode::OpenFile, deep);
  ASSERT_FALSE(picker.listError().has_value());
  EXPECT_EQ(names(picker), (std::vector<std::string>{"inner.txt"}));
  // The in-memory system refuses plain paths of 260 units and more, as Windows does: the listing
  // went through the extended form.
  ASSERT_GE(text::utf16Length(deep), 260u);
  EXPECT_EQ(picker.shownFolder(), picker_paths::withForwardSlashes(deep));
}

TEST_F(PickerTest, SavePickerKeepsTheSuggestedNameUntilAFileIsChosen) {
  Picker picker(fs, PickerMode::SaveFile, "C:\\Users\\me", "report.txt");
  EXPECT_EQ(picker.name, "report.txt");
  EXPECT_TRUE(picker.canConfirm());
  picker.activate(0);  // a folder: the name stays
  EXPECT_EQ(picker.name, "report.txt");
  picker.name = "bad/name";
  EXPECT_FALSE(picker.canConfirm());
}

}  // namespace
}  // namespace tessvane::ui
