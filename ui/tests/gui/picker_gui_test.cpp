// The pickers and message dialogs by keyboard, in a real window over the in-memory file system: typed
// and pasted paths, type-ahead, Enter, Backspace, Esc and Tab, with keyboard navigation on as the
// application runs it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/memory_file_system.h"
#include "ui/draw_dialogs.h"
#include "ui/testing/gallery.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::ui {
namespace {

using testing::Gallery;
using testing::GuiDriver;

class PickerGui : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::filesystem::temp_directory_path() / "tessvane-picker-gui-prefs";
    std::filesystem::remove_all(prefs_);
    fs_.addDirectory("C:\\Users\\me\\Documents\\Reports");
    fs_.addDirectory("C:\\Users\\me\\Pictures");
    fs_.addFileWithContents("C:\\Users\\me\\notes.txt", "notes");
    fs_.addFileWithContents("C:\\Users\\me\\report.txt", "old");
    fs_.addDirectory("D:\\data");
    fs_.setHomeFolder("C:\\Users\\me");
    ApplicationOptions options;
    options.preferencesFile = prefs_ / "preferences";
    options.locale = "en_US.UTF-8";
    auto app = Application::create(fs_, options);
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    gallery_ = std::make_unique<Gallery>(*app_);
    app_->setContent(gallery_->layout());
    driver_ = std::make_unique<GuiDriver>(*app_);
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  }
  void TearDown() override {
    driver_.reset();
    gallery_.reset();
    app_.reset();
    std::filesystem::remove_all(prefs_);
  }
  void shoot(const std::string& name) {
    ASSERT_TRUE(driver_->screenshot(testing::screenshotFolder() / (name + ".png")));
  }
  // Clicks the path field, selects its text (a click selects it only when the field did not have the
  // keyboard already), types over it and presses Enter.
  void typePath(const std::string& path) {
    ASSERT_TRUE(driver_->click("path", WidgetKind::Entry));
    driver_->key(ImGuiKey_A, true);
    driver_->type(path);
    driver_->key(ImGuiKey_Enter);
    driver_->frames(2);
  }
  [[nodiscard]] std::string lastAnswer() const { return gallery_->answers.empty() ? "" : gallery_->answers.back(); }
  [[nodiscard]] std::string focused() const {
    const auto focus = driver_->keyboardFocus();
    return focus ? focus->name : "(none)";
  }

  std::filesystem::path prefs_;
  platform::MemoryFileSystem fs_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<Gallery> gallery_;
  std::unique_ptr<GuiDriver> driver_;
};

TEST_F(PickerGui, TypedPathsOpenInTheFolderPickerAndAMissingOneIsReportedInside) {
  ASSERT_TRUE(driver_->click("Open Folder…"));
  EXPECT_TRUE(driver_->find("C:\\Users\\me", WidgetKind::DialogText)) << "shown with backslashes, as Explorer does";
  ASSERT_NO_FATAL_FAILURE(typePath("C:/Users/me/Documents"));
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Documents", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("Reports", WidgetKind::PickerItem));

  // Ctrl+L takes the keyboard to the field, its text selected: what is typed replaces it.
  driver_->key(ImGuiKey_L, true);
  driver_->type("C:\\Users\\me\\Documents\\nope");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  const std::string message =
      "Open C:\\Users\\me\\Documents\\nope: The system cannot find the file specified.";
  const auto shown = driver_->find(message, WidgetKind::DialogText);
  EXPECT_TRUE(shown) << "the system's message, inside the picker";
  EXPECT_TRUE(driver_->find("Reports", WidgetKind::PickerItem)) << "the picker stays where it was";
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Documents\\nope", WidgetKind::DialogText)) << "the typed text stays";
  EXPECT_GE(contrastRatio(kPickerErrorInk, Theme{}.card), 4.5);
  shoot("picker-typed-missing");
  // The field keeps the keyboard, its text selected: what is typed next replaces the refused path.
  driver_->type("C:\\Users\\me\\Pictures");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Pictures", WidgetKind::DialogText)) << "the field lost the keyboard";

  // A file is no folder: refused, with the system's word for it.
  ASSERT_NO_FATAL_FAILURE(typePath("\"C:\\Users\\me\\notes.txt\""));
  EXPECT_TRUE(driver_->find("Open C:\\Users\\me\\notes.txt: The directory name is invalid.", WidgetKind::DialogText));
  EXPECT_FALSE(driver_->find(message, WidgetKind::DialogText));

  // Another drive by its letter alone; the drive buttons go on working.
  ASSERT_NO_FATAL_FAILURE(typePath("d:"));
  EXPECT_TRUE(driver_->find("D:\\", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("data", WidgetKind::PickerItem));
  ASSERT_TRUE(driver_->click("C:/", WidgetKind::DialogButton));
  EXPECT_TRUE(driver_->find("C:\\", WidgetKind::DialogText));
  ASSERT_NO_FATAL_FAILURE(typePath("\\\\?\\C:\\Users\\me\\Pictures"));
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Pictures", WidgetKind::DialogText));
  ASSERT_TRUE(driver_->answer("Open"));
  EXPECT_EQ(lastAnswer(), "folder:C:/Users/me/Pictures") << "handed back as always";
}

TEST_F(PickerGui, TheSavePickerReportsAMissingFolderAndSavesToTheFolderTypedWithTheName) {
  ASSERT_TRUE(driver_->click("Save File…"));
  ASSERT_NO_FATAL_FAILURE(typePath("C:\\nope"));
  EXPECT_TRUE(driver_->find("Open C:\\nope: The system cannot find the file specified.", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("Documents", WidgetKind::PickerItem));

  ASSERT_TRUE(driver_->click("name", WidgetKind::Entry));
  driver_->key(ImGuiKey_A, true);
  driver_->type("C:\\nope\\list.txt");
  driver_->key(ImGuiKey_Enter);  // Enter in the name saves
  driver_->frames(2);
  EXPECT_TRUE(driver_->find("Save File", WidgetKind::DialogText)) << "the picker stays open";
  EXPECT_TRUE(driver_->find("Open C:\\nope: The system cannot find the file specified.", WidgetKind::DialogText));
  shoot("picker-save-missing-folder");
  EXPECT_TRUE(gallery_->answers.empty());

  ASSERT_TRUE(driver_->click("name", WidgetKind::Entry));
  driver_->key(ImGuiKey_A, true);
  driver_->type("C:/Users/me/Documents/list.txt");
  ASSERT_TRUE(driver_->answer("Save"));
  EXPECT_EQ(lastAnswer(), "save:C:/Users/me/Documents/list.txt");
  EXPECT_EQ(fs_.fileContents("C:\\Users\\me\\Documents\\list.txt"), "report\n");
}

// As a Windows save dialog: the keyboard starts in the name field with the name before its extension
// selected, so that typed letters name the file (they used to jump between folders in the list).
TEST_F(PickerGui, TheSavePickerOpensTypingTheNameBeforeItsExtension) {
  ASSERT_TRUE(driver_->click("Save File…"));
  driver_->frames(2);
  driver_->type("summary");
  EXPECT_TRUE(driver_->find("C:\\Users\\me", WidgetKind::DialogText)) << "the list did not move";
  shoot("picker-save-name-typed");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_EQ(lastAnswer(), "save:C:/Users/me/summary.txt");
}

// Where the path field's caret is drawn: the window x of the columns in the middle of the field that
// are the caret's colour (the underline below is the same colour, the text and selection are not).
float caretColumn(GuiDriver& driver, const Rect& field, Rgb caret) {
  if (!driver.screenshot(testing::screenshotFolder() / "picker-path-caret.png")) return -1;
  const Rect band{field.x, field.y + field.height * 0.3f, field.width, field.height * 0.4f};
  const auto pixels = driver.screenshotPixels(band);
  const int width = static_cast<int>(band.width);
  const int rows = width > 0 ? static_cast<int>(pixels.size()) / width : 0;
  float sum = 0;
  int columns = 0;
  for (int x = 0; x < width; ++x) {
    int hits = 0;
    for (int y = 0; y < rows; ++y) {
      const Rgb& p = pixels[static_cast<std::size_t>(y * width + x)];
      hits += std::abs(p.r - caret.r) + std::abs(p.g - caret.g) + std::abs(p.b - caret.b) < 60 ? 1 : 0;
    }
    if (hits * 2 > rows) {
      sum += static_cast<float>(x);
      ++columns;
    }
  }
  return columns > 0 ? field.x + sum / static_cast<float>(columns) : -1;
}

// "ab שלום" in the path line: Latin, then a Hebrew word drawn right to left at the right end. The keys
// move through the text in its logical order, the caret is drawn beside the character it passed, and
// what is selected and copied is always a piece of the text as typed.
TEST_F(PickerGui, ThePathLineEditsMixedDirectionsInTheirLogicalOrder) {
  ASSERT_TRUE(driver_->click("Open Folder…"));
  ASSERT_TRUE(driver_->click("path", WidgetKind::Entry));
  driver_->key(ImGuiKey_A, true);
  driver_->type("ab שלום");
  const auto field = driver_->find("path", WidgetKind::Entry);
  ASSERT_TRUE(field);
  const Rgb caret = app_->theme().primary;
  // A blinking caret may be off when the screenshot is taken (slow frames under a sanitizer).
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  auto caretAfter = [&](std::initializer_list<ImGuiKey> keys) {
    for (const ImGuiKey k : keys) driver_->key(k);
    return caretColumn(*driver_, field->rect, caret);
  };
  auto copied = [&] {
    driver_->key(ImGuiKey_C, true);
    const char* text = ImGui::GetClipboardText();
    return std::string(text != nullptr ? text : "");
  };

  // On screen: a b ␠ ם ו ל ש, each caret a few pixels (a letter's width) from the next.
  const float end = caretAfter({ImGuiKey_End});
  const float home = caretAfter({ImGuiKey_Home});
  ASSERT_GT(home, field->rect.x) << "no caret found";
  // Past "ab ": beside the space, not at the far right where ש (the next character) is drawn.
  const float afterSpace = caretAfter({ImGuiKey_RightArrow, ImGuiKey_RightArrow, ImGuiKey_RightArrow});
  // Past ש: at its left edge, inside the Hebrew word.
  const float afterShin = caretAfter({ImGuiKey_RightArrow});
  // Back over ש: at its leading (right) edge, the line's right end.
  const float backOverShin = caretAfter({ImGuiKey_LeftArrow});
  // Back from the end over ם: at its right edge, ם being the Hebrew word's leftmost letter.
  const float backOverFinalMem = caretAfter({ImGuiKey_End, ImGuiKey_LeftArrow});
  const std::vector<float> leftToRight = {home, afterSpace, backOverFinalMem, afterShin, end};
  for (std::size_t i = 1; i < leftToRight.size(); ++i) {
    EXPECT_GT(leftToRight[i], leftToRight[i - 1] + 3) << "home, after the space, back over ם, after ש, end: "
                                                      << home << " " << afterSpace << " " << backOverFinalMem << " "
                                                      << afterShin << " " << end;
  }
  EXPECT_NEAR(backOverShin, end, 2);

  // Shift+arrows select in logical order: from after the space, two characters are ש and ל.
  driver_->key(ImGuiKey_Home);
  for (int i = 0; i < 3; ++i) driver_->key(ImGuiKey_RightArrow);
  driver_->holdKey(ImGuiMod_Shift, true);
  driver_->key(ImGuiKey_RightArrow);
  driver_->key(ImGuiKey_RightArrow);
  driver_->holdKey(ImGuiMod_Shift, false);
  EXPECT_EQ(copied(), "של");
  driver_->holdKey(ImGuiMod_Shift, true);
  driver_->key(ImGuiKey_End);
  driver_->holdKey(ImGuiMod_Shift, false);
  EXPECT_EQ(copied(), "שלום");
  driver_->holdKey(ImGuiMod_Shift, true);
  driver_->key(ImGuiKey_Home);
  driver_->holdKey(ImGuiMod_Shift, false);
  EXPECT_EQ(copied(), "ab ");

  // A drag from the line's left end to the right half of ם (drawn leftmost of the word) selects from
  // the start up to ם: "ab שלו", though on screen the selection leaves ם out in the middle.
  const Rect r = field->rect;
  const float fromX = (home + 1 - r.x) / r.width;
  const float toX = (backOverFinalMem - 2 - r.x) / r.width;
  ASSERT_TRUE(driver_->drag("path", fromX, 0.5f, toX, 0.5f));
  EXPECT_EQ(copied(), "ab שלו");
  shoot("picker-path-mixed-selection");
}

TEST_F(PickerGui, TypeAheadArrowsEnterAndBackspaceBrowseTheOpenPicker) {
  ASSERT_TRUE(driver_->click("Open File…"));
  driver_->type("p");
  driver_->key(ImGuiKey_Enter);
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Pictures", WidgetKind::DialogText)) << "typed to Pictures and entered it";
  driver_->key(ImGuiKey_Backspace);
  EXPECT_TRUE(driver_->find("C:\\Users\\me", WidgetKind::DialogText)) << "Backspace goes up";
  driver_->type("re");
  driver_->key(ImGuiKey_UpArrow);
  shoot("picker-open-keyboard");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_EQ(lastAnswer(), "file:C:/Users/me/notes.txt") << "report.txt by its start, one up, Enter";

  // A file typed into the path field is opened as a double click opens it.
  ASSERT_TRUE(driver_->click("Open File…"));
  ASSERT_NO_FATAL_FAILURE(typePath("  \"C:\\Users\\me\\report.txt\"  "));
  EXPECT_EQ(lastAnswer(), "file:C:/Users/me/report.txt");
}

TEST_F(PickerGui, APickerOpenedByTheKeyboardGivesTheListTheKeyboard) {
  for (int step = 0; step < 40 && focused() != "Open Folder…"; ++step) driver_->key(ImGuiKey_Tab);
  ASSERT_EQ(focused(), "Open Folder…");
  driver_->key(ImGuiKey_Enter);
  ASSERT_TRUE(driver_->find("Open Folder", WidgetKind::DialogText));
  EXPECT_NE(focused(), "path") << "the field would take the letters";
  driver_->type("p");
  driver_->key(ImGuiKey_Enter);
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Pictures", WidgetKind::DialogText));
  ASSERT_TRUE(driver_->answer("Cancel"));
}

TEST_F(PickerGui, EscInThePathFieldTakesBackTheEditAndThenCancels) {
  ASSERT_TRUE(driver_->click("Open Folder…"));
  ASSERT_TRUE(driver_->click("path", WidgetKind::Entry));
  driver_->type("C:\\Users\\half-typed");
  driver_->key(ImGuiKey_Escape);
  EXPECT_TRUE(driver_->find("C:\\Users\\me", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("Open Folder", WidgetKind::DialogText)) << "still open";
  driver_->key(ImGuiKey_Escape);
  EXPECT_FALSE(driver_->find("Open Folder", WidgetKind::DialogText));
  EXPECT_EQ(lastAnswer(), "folder:");
}

TEST_F(PickerGui, TabGoesThroughThePickerInReadingOrder) {
  ASSERT_TRUE(driver_->click("Save File…"));
  // The save picker opens with the keyboard in the name field; round from there.
  const char* order[] = {"Cancel", "Save", "up", "C:/", "D:/", "path", "entries", "name", "Cancel"};
  for (const char* expected : order) {
    driver_->key(ImGuiKey_Tab);
    EXPECT_EQ(focused(), expected);
  }
  ASSERT_TRUE(driver_->answer("Cancel"));
}

TEST_F(PickerGui, EnterAndEscAnswerMessageDialogs) {
  const struct {
    const char* button;
    ImGuiKey key;
    const char* answer;
  } cases[] = {
      {"Show Confirm", ImGuiKey_Enter, "yes"},
      {"Show Confirm", ImGuiKey_KeypadEnter, "yes"},
      {"Show Confirm", ImGuiKey_Escape, "no"},
      {"Show Information", ImGuiKey_Enter, ""},
      {"Show Information", ImGuiKey_Escape, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + ImGui::GetKeyName(c.key));
    gallery_->answers.clear();
    ASSERT_TRUE(driver_->click(c.button));
    ASSERT_TRUE(driver_->find("OK", WidgetKind::DialogButton) || driver_->find("Yes", WidgetKind::DialogButton));
    driver_->key(c.key);
    driver_->frames(2);
    EXPECT_FALSE(driver_->find("OK", WidgetKind::DialogButton) || driver_->find("Yes", WidgetKind::DialogButton))
        << "the dialog closed";
    EXPECT_EQ(lastAnswer(), c.answer);
  }
}

TEST_F(PickerGui, AKeyHeldWhenADialogOpensDoesNotAnswerIt) {
  driver_->holdKey(ImGuiKey_Enter, true);
  gallery_->showConfirm.press();
  driver_->frames(3);
  driver_->holdKey(ImGuiKey_Enter, false);
  EXPECT_TRUE(driver_->find("Yes", WidgetKind::DialogButton)) << "still asking";
  EXPECT_TRUE(gallery_->answers.empty());
  shoot("dialog-confirm-default-focus");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_EQ(lastAnswer(), "yes");
}

TEST_F(PickerGui, EnterPressesTheButtonTheFocusWasMovedTo) {
  ASSERT_TRUE(driver_->click("Show Confirm"));
  for (int step = 0; step < 4 && focused() != "No"; ++step) driver_->key(ImGuiKey_Tab);
  ASSERT_EQ(focused(), "No");
  shoot("dialog-confirm-focus-no");
  driver_->key(ImGuiKey_Enter);
  driver_->frames(2);
  EXPECT_EQ(gallery_->answers, std::vector<std::string>{"no"}) << "answered once, by the focused button";
}

}  // namespace
}  // namespace tessvane::ui
