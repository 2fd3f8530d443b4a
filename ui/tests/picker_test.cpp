/*
 * Checks the path functions behind the file and folder pickers with tables of inputs and results,
 * then Picker itself against an in-memory file system with Windows paths. Picker keeps the listed
 * folder, its items, the selection, the name and the path field in step; the tests call what keys
 * and clicks would call and read that state back. folder() and chosenPath() use backslashes,
 * shownFolder() and drives() forward slashes. A typed path that cannot be opened sets pathError()
 * and leaves the listing alone, while a failed goTo() sets listError() and empties it.
 */
#include "ui/picker.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"
#include "platform/text.h"

namespace tessvane::ui {
namespace {


// A drive's root keeps its backslash, because "C:" alone means the current folder of that drive to
// Windows. A share is a root as well: "\\server" by itself is no folder to list. The extended
// forms follow the same rules behind their prefix.
TEST(PickerPaths, ParentStopsAtRoots) {
  const struct {
    const char* folder;
    // No value means that there is nothing above, which also holds for a relative name.
    std::optional<std::string> parent;
  } cases[] = {
      {"C:\\Users\\me", "C:\\Users"},
      {"C:\\Users", "C:\\"},
      {"C:\\Users\\", "C:\\"},
      {"C:\\", std::nullopt},
      {"\\\\server\\share\\docs", "\\\\server\\share"},
      {"\\\\server\\share", std::nullopt},
      {"\\\\?\\C:\\Users", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\", std::nullopt},
      {"\\\\?\\UNC\\server\\share\\docs", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\UNC\\server\\share", std::nullopt},
      {"relative", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(picker_paths::parent(c.folder), c.parent);
  }
}

TEST(PickerPaths, LongPathsReachTheSystemInExtendedForm) {
  // 3 + 260 = 263 units here and 15 + 250 = 265 for the share, both past the 260 at which plain
  // paths are refused.
  const std::string deep = "C:\\" + std::string(260, 'd');
  const std::string share = "\\\\server\\share\\" + std::string(250, 's');
  // 124 three-byte characters are 372 bytes but only 124 UTF-16 units: short.
  std::string wide = "C:\\";
  // With "C:\" that makes 3 + 124 = 127 units but 3 + 372 = 375 bytes, so a limit counted in bytes
  // would wrongly add the prefix.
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
    // A drive path just gets "\\?\" in front, while a share trades its two leading backslashes for
    // "\\?\UNC\". A path already in extended form must not be prefixed a second time.
    EXPECT_EQ(picker_paths::forSystem(c.path), c.expected);
  }
  // A root already ends in a backslash, so child() adds one only where it is missing.
  EXPECT_EQ(picker_paths::child("C:\\", "a"), "C:\\a");
  EXPECT_EQ(picker_paths::child("C:\\a", "b"), "C:\\a\\b");
}

// White space goes first, then one pair of quotes, and what stood inside the pair is left alone:
// two spaces, quote, "C:\x y", quote, two spaces becomes the quoted path and then C:\x y. In the
// extended form a trailing space can belong to the name, so only the line break after it is
// dropped.
TEST(PickerPaths, PastedPathsLoseTheirQuotesAndSurroundingWhiteSpace) {
  const struct {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"C:\\x y", "C:\\x y"},
      {"  C:\\x y \t", "C:\\x y"},
      {"\"C:\\x y\\\"", "C:\\x y\\"},               // Explorer's "Copy as path"
      {"  \"C:\\x y\"  ", "C:\\x y"},                  // white space outside the quotes goes
      {"\"C:\\name ends in space \"", "C:\\name ends in space "},  // inside them it stays
      {"\\\\?\\C:\\name ", "\\\\?\\C:\\name "},              // the extended form keeps a trailing space
      {"\\\\?\\C:\\name \r\n", "\\\\?\\C:\\name "},
      {"\"C:\\half", "\"C:\\half"},                   // one quote is not a quoted path
      {"\"\"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(picker_paths::unquote(c.typed), c.expected);
  }
}

// Windows tidies plain paths: it drops dots and spaces at the end of names, resolves ".." and
// merges doubled backslashes. The extended form takes names literally, so the prefix may go only
// where none of this would change the path; otherwise the shorter path could name another entry or
// none.
TEST(PickerPaths, ExtendedPathsBecomePlainOnlyWhereThatNamesTheSameEntry) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"\\\\?\\C:\\Users\\me", "C:\\Users\\me"},
      {"\\\\?\\C:\\", "C:\\"},
      {"\\\\?\\C:", "C:\\"},
      {"\\\\?\\UNC\\server\\share\\docs", "\\\\server\\share\\docs"},
      {"\\\\?\\C:\\dir\\name ", "\\\\?\\C:\\dir\\name "},  // Win32 would drop the space
      {"\\\\?\\C:\\dots.\\x", "\\\\?\\C:\\dots.\\x"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\C:\\a\\\\b", "\\\\?\\C:\\a\\\\b"},
      {"\\\\?\\Volume{1234}\\x", "\\\\?\\Volume{1234}\\x"},
      {"C:\\plain", "C:\\plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(picker_paths::withoutExtendedPrefix(c.path), c.expected);
  }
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
  // Folders get a trailing slash, so that one comparison covers the names, their order and their
  // kind.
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
  // Nothing has to be selected, since the folder shown is itself the choice.
  EXPECT_TRUE(picker.canConfirm());
}

TEST_F(PickerTest, FilePickerListsFoldersFirstThenFilesIgnoringCase) {
  Picker picker(fs, PickerMode::OpenFile, "C:\\Users\\me");
  EXPECT_EQ(names(picker), (std::vector<std::string>{"archive/", "Documents/", "apple.txt", "notes.txt", "Zebra.txt"}));
  // Unlike the folder picker, this one needs a file name first. Selecting item 3, behind the two
  // folders and apple.txt, supplies it.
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
  // Documents to me, me to Users, then Users to C:/, where going up ends.
  picker.goUp();
  picker.goUp();
  EXPECT_EQ(picker.shownFolder(), "C:/Users");
  picker.goUp();
  EXPECT_EQ(picker.shownFolder(), "C:/");
  EXPECT_FALSE(picker.canGoUp());
  EXPECT_EQ(picker.drives(), (std::vector<std::string>{"C:/", "D:/"}));
  // An empty list alone says little: D: exists and has no entries, and only the absence of
  // listError() shows that it was read.
  picker.goTo("D:/");
  EXPECT_FALSE(picker.listError().has_value());
  EXPECT_TRUE(picker.items().empty());
  picker.goTo("E:/");
  ASSERT_TRUE(picker.listError().has_value()) << "no such drive";
  EXPECT_TRUE(picker.items().empty());
}

TEST_F(PickerTest, BrowsesBeyondMaxPathThroughTheExtendedForm) {
  std::string deep = "C:\\Users\\me";
  // The start has 11 units, and the 30 folders add 8 each plus 50 digits: 11 + 240 + 50 = 301,
  // well past the limit.
  for (int i = 0; i < 30; ++i) deep += "\\folder-" + std::to_string(i);
  fs.addFile(deep + "\\inner.txt");
  Picker picker(fs, PickerMode::OpenFile, deep);
  ASSERT_FALSE(picker.listError().has_value());
  EXPECT_EQ(names(picker), (std::vector<std::string>{"inner.txt"}));
  // The in-memory system refuses plain paths of 260 units and more, as Windows does: the listing
  // went through the extended form.
  ASSERT_GE(text::utf16Length(deep), 260u);
  // The extended prefix is used for reaching the system only; the folder shown stays plain.
  EXPECT_EQ(picker.shownFolder(), picker_paths::withForwardSlashes(deep));
}

TEST_F(PickerTest, SavePickerKeepsTheSuggestedNameUntilAFileIsChosen) {
  Picker picker(fs, PickerMode::SaveFile, "C:\\Users\\me", "report.txt");
  EXPECT_EQ(picker.name, "report.txt");
  EXPECT_TRUE(picker.canConfirm());
  // Entering a folder must not cost the user the suggested name, as choosing where to save is the
  // usual reason for browsing here.
  picker.activate(0);  // a folder: the name stays
  EXPECT_EQ(picker.name, "report.txt");
  picker.name = "folder/";
  EXPECT_FALSE(picker.canConfirm()) << "a folder without a name";
}

// Paths typed or pasted into the path field, from C:\Users\me.
TEST_F(PickerTest, TypedPathsOpenWhatTheyNameAndAMissingOneLeavesThePickerWhereItWas) {
  fs.addDirectory("C:\\x y");
  fs.addDirectory("\\\\server\\share\\docs");
  fs.addDirectory("\\\\?\\C:\\trail. ");  // a name only the extended form reaches
  std::string deep = "C:\\deep";
  // 7 + 240 + 50 = 297 units, so this folder too can be read only in its extended form.
  for (int i = 0; i < 30; ++i) deep += "\\folder-" + std::to_string(i);
  fs.addDirectory(deep);
  ASSERT_GE(text::utf16Length(deep), 260u);
  const std::string start = "C:\\Users\\me";
  using Typed = Picker::Typed;
  const struct {
    std::string typed;
    Typed outcome;
    // A listed folder is held in its plain form with backslashes, a capital drive letter and no
    // trailing separator except at a root. The prefix stays only for a name such as "trail. ",
    // which the plain form would lose.
    std::string folder;  // where the picker is afterwards
  } cases[] = {
      {"C:\\Users\\me\\Documents", Typed::Listed, "C:\\Users\\me\\Documents"},
      {"C:/Users/me/Documents/", Typed::Listed, "C:\\Users\\me\\Documents"},
      {"c:\\Users\\me\\Documents", Typed::Listed, "C:\\Users\\me\\Documents"},
      {" \"C:\\x y\\\" ", Typed::Listed, "C:\\x y"},
      {"\\\\server\\share\\docs", Typed::Listed, "\\\\server\\share\\docs"},
      {"\\\\?\\C:\\Users\\me\\Documents", Typed::Listed, "C:\\Users\\me\\Documents"},
      {"\\\\?\\UNC\\server\\share\\docs", Typed::Listed, "\\\\server\\share\\docs"},
      {"\\\\?\\C:\\trail. ", Typed::Listed, "\\\\?\\C:\\trail. "},
      {deep, Typed::Listed, deep},
      {"\\\\?\\" + deep, Typed::Listed, deep},
      {"D:", Typed::Listed, "D:\\"},
      {"Documents", Typed::Listed, "C:\\Users\\me\\Documents"},
      {"..", Typed::Listed, "C:\\Users"},
      {"\\x y", Typed::Listed, "C:\\x y"},  // the drive of the folder shown
      {"/x y", Typed::Listed, "C:\\x y"},    // a POSIX path, on the host's Z: drive
      {"C:\\nope", Typed::Refused, start},
      {"\\\\?\\C:\\nope", Typed::Refused, start},
      {"Q:\\", Typed::Refused, start},
      {"\\\\other\\share", Typed::Refused, start},
      {"  ", Typed::Nothing, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new picker for each case, because relative names, ".." and "\x y" are resolved against the
    // folder it shows.
    Picker picker(fs, PickerMode::Folder, start);
    const auto before = names(picker);
    // The number changes with a new listing, so comparing it later shows that a refused path did
    // not even cause the same folder to be read in again.
    const int listing = picker.listingNumber();
    picker.pathField = c.typed;
    // The argument is the very field that the call rewrites once a folder is listed.
    EXPECT_EQ(picker.openTyped(picker.pathField), c.outcome);
    EXPECT_EQ(picker.folder(), c.folder);
    if (c.outcome == Typed::Refused) {
      ASSERT_TRUE(picker.pathError().has_value());
      EXPECT_NE(picker.pathError()->text.find(": "), std::string::npos) << "the system's message";
      EXPECT_EQ(names(picker), before) << "the old listing stays";
      EXPECT_EQ(picker.listingNumber(), listing);
      EXPECT_EQ(picker.pathField, c.typed) << "what was typed stays to be corrected";
    } else {
      // Typed::Nothing ends here too: a field with only white space reports no error and is filled
      // with the folder still shown.
      EXPECT_FALSE(picker.pathError().has_value());
      EXPECT_FALSE(picker.listError().has_value());
      EXPECT_EQ(picker.pathField, c.folder) << "the field shows the folder listed";
    }
  }
}

TEST_F(PickerTest, ATypedErrorGoesWhenAnotherFolderIsListed) {
  Picker picker(fs, PickerMode::Folder, "C:\\Users\\me");
  ASSERT_EQ(picker.openTyped("C:\\nope"), Picker::Typed::Refused);
  // The message names the path, so that the user can see which part to correct.
  EXPECT_NE(picker.pathError()->text.find("C:\\nope"), std::string::npos) << picker.pathError()->text;
  // Entering the folder archive makes a new listing, and the error about the earlier path no
  // longer applies to it.
  picker.activate(0);
  EXPECT_FALSE(picker.pathError().has_value());
}

TEST_F(PickerTest, ATypedFileIsChosenInFilePickersAndRefusedInTheFolderPicker) {
  fs.addFile("C:\\Users\\me\\Documents\\old report.txt");
  // Quoted and with a space in the name, as a path copied from Explorer would be.
  const std::string typed = "\"C:\\Users\\me\\Documents\\old report.txt\"";
  using Typed = Picker::Typed;
  const struct {
    PickerMode mode;
    Typed outcome;
    const char* folder;
    const char* name;
  } cases[] = {
      {PickerMode::OpenFile, Typed::File, "C:\\Users\\me\\Documents", "old report.txt"},
      {PickerMode::SaveFile, Typed::File, "C:\\Users\\me\\Documents", "old report.txt"},
      {PickerMode::Folder, Typed::Refused, "C:\\Users\\me", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // The suggested name is there to be replaced: after Typed::File the name has to be that of the
    // typed file.
    Picker picker(fs, c.mode, "C:\\Users\\me", "suggested.txt");
    EXPECT_EQ(picker.openTyped(typed), c.outcome);
    EXPECT_EQ(picker.folder(), c.folder);
    if (c.outcome == Typed::File) {
      EXPECT_EQ(picker.name, c.name);
      // The file's folder is listed first and the file then found in it, so the name, the selected
      // row and the row to scroll to all agree.
      ASSERT_TRUE(picker.selected().has_value());
      EXPECT_EQ(picker.items()[*picker.selected()].name, c.name);
      EXPECT_EQ(picker.takeReveal(), picker.selected()) << "the list shows the file";
      EXPECT_TRUE(picker.canConfirm());
      EXPECT_EQ(picker.chosenPath(), "C:\\Users\\me\\Documents\\old report.txt");
    } else {
      // The path exists, but a file is no answer to a question for a folder; the picker stays in
      // its old folder with the old listing.
      ASSERT_TRUE(picker.pathError().has_value()) << "refused with a message";
      EXPECT_EQ(names(picker), (std::vector<std::string>{"archive/", "Documents/"}));
    }
  }
}

TEST_F(PickerTest, TypeAheadJumpsToNamesBeginningWithWhatWasTypedWithinASecond) {
  for (const char* folder : {"Alpha", "beta"}) fs.addDirectory(std::string("C:\\ta\\") + folder);
  for (const char* file : {"alps.txt", "apple.txt", "Apricot.txt", "banana.txt", "bandana.txt"}) {
    fs.addFile(std::string("C:\\ta\\") + file);
  }
  Picker picker(fs, PickerMode::OpenFile, "C:\\ta");
  ASSERT_EQ(names(picker), (std::vector<std::string>{"Alpha/", "beta/", "alps.txt", "apple.txt", "Apricot.txt",
                                                      "banana.txt", "bandana.txt"}));
  const struct {
    const char* typed;
    // Seconds, passed in by the test, so the pauses need no real waiting.
    double at;
    const char* selected;
  } steps[] = {
      {"a", 0.0, "Alpha"},         {"a", 0.5, "alps.txt"},     // the same letter steps on
      {"a", 1.0, "apple.txt"},     {"a", 3.0, "Apricot.txt"},  // after a pause a letter starts anew
      {"b", 5.0, "banana.txt"},    {"b", 5.3, "bandana.txt"},  // from the entry after the selected
      {"b", 5.6, "beta"},          {"a", 8.0, "alps.txt"},     // round past the end
      {"b", 10.0, "banana.txt"},   {"a", 10.4, "banana.txt"},  // "ba" still the selected one
      {"n", 10.8, "banana.txt"},   {"d", 11.2, "bandana.txt"}, // "ban", "band"
      {"x", 11.4, "bandana.txt"},                              // no name starts "bandx": nothing moves
      {"A", 14.0, "Alpha"},                                    // case ignored
      {"l", 14.5, "Alpha"},        {"p", 14.9, "Alpha"},       {"s", 15.3, "alps.txt"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.typed) + " at " + std::to_string(step.at));
    // Keys less than a second apart build one prefix, and the second counts from the previous key:
    // "b", "a", "n", "d" take 1.2 s in all and still form "band". A new prefix searches from the
    // entry after the selected one and wraps round, so "b" at 5.6 goes from bandana.txt to beta. A
    // longer prefix may stay where it is, as "ba" does on banana.txt. The same letter again steps
    // on instead of searching for "aa".
    picker.typeAhead(step.typed, step.at);
    ASSERT_TRUE(picker.selected().has_value());
    EXPECT_EQ(picker.items()[*picker.selected()].name, step.selected);
  }
  EXPECT_EQ(picker.name, "alps.txt") << "a file reached by typing is the chosen name";
  EXPECT_TRUE(picker.takeReveal().has_value());
  // takeReveal() hands out the row once and forgets it; otherwise the list would jump back each
  // time the user scrolled away.
  EXPECT_FALSE(picker.takeReveal().has_value()) << "revealed once";
}

TEST_F(PickerTest, ArrowsMoveTheSelectionAndEnterOpensFoldersOrConfirms) {
  Picker picker(fs, PickerMode::OpenFile, "C:\\Users\\me");
  EXPECT_FALSE(picker.enterSelected()) << "nothing chosen yet";
  // With nothing selected the size and direction of the step do not count: even -1 selects entry
  // 0.
  picker.moveSelection(-1);
  EXPECT_EQ(picker.selected(), 0u) << "the first key starts at the top";
  picker.moveSelection(1);
  EXPECT_EQ(picker.selected(), 1u);
  // 1 + 100 is clamped to the last of the five entries, without wrapping round as typing does.
  picker.moveSelection(100);
  EXPECT_EQ(picker.selected(), 4u) << "stops at the end";
  EXPECT_EQ(picker.name, "Zebra.txt");
  // True asks the caller to confirm the picker, since enterSelected() does not do so itself. For a
  // folder it goes in and returns false, so that the dialog stays open.
  EXPECT_TRUE(picker.enterSelected()) << "a file: the caller confirms";
  // From entry 4 back to 4 - 3 = 1, the folder Documents.
  picker.moveSelection(-3);
  EXPECT_EQ(picker.selected(), 1u);
  EXPECT_FALSE(picker.enterSelected());
  EXPECT_EQ(picker.folder(), "C:\\Users\\me\\Documents") << "a folder is entered";

  Picker folders(fs, PickerMode::Folder, "C:\\Users\\me");
  EXPECT_TRUE(folders.enterSelected()) << "nothing selected: the folder shown is chosen";
}

TEST_F(PickerTest, SaveNameMayCarryItsFolder) {
  fs.addDirectory("C:\\x y");
  const struct {
    const char* typed;
    bool taken;
    const char* folder;
    const char* name;
  } cases[] = {
      {"out.txt", true, "C:\\Users\\me", "out.txt"},
      {"C:\\Users\\me\\Documents\\out.txt", true, "C:\\Users\\me\\Documents", "out.txt"},
      {"Documents/out.txt", true, "C:\\Users\\me\\Documents", "out.txt"},
      {"\"C:\\x y\\out.txt\"", true, "C:\\x y", "out.txt"},
      {"D:\\out.txt", true, "D:\\", "out.txt"},
      {"C:\\nope\\out.txt", false, "C:\\Users\\me", "C:\\nope\\out.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Picker picker(fs, PickerMode::SaveFile, "C:\\Users\\me", c.typed);
    // This looks only at the form of the name, so even C:\nope\out.txt passes. Whether the folder
    // can be opened comes out in takeFolderFromName(), which has to run before the path is used.
    EXPECT_TRUE(picker.canConfirm());
    // True also when the name has no folder in it and nothing had to move. On failure the folder
    // and the full typed name both stay, so that the user can correct them.
    EXPECT_EQ(picker.takeFolderFromName(), c.taken);
    EXPECT_EQ(picker.folder(), c.folder);
    EXPECT_EQ(picker.name, c.name);
    EXPECT_EQ(picker.pathError().has_value(), !c.taken);
  }
  // Without its quotes the text ends in a backslash, which leaves no file name to save under.
  Picker picker(fs, PickerMode::SaveFile, "C:\\Users\\me", "\"C:\\Users\\\"");
  EXPECT_FALSE(picker.canConfirm()) << "a folder without a name";
}

}  // namespace
}  // namespace tessvane::ui
