// The toolkit end to end: the gallery screen in a real window (Xvfb + Mesa here, Wine's opengl32 for the
// Windows build), driven by label, with screenshots under the build directory.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>

#include "platform/memory_file_system.h"
#include "ui/testing/gallery.h"
#include "ui/testing/gui_driver.h"

namespace tessvane::ui {
namespace {

using testing::Gallery;
using testing::GuiDriver;

// Each test gets its own window, gallery and driver over a file system in memory; only the
// preferences and the screenshots are real files.
class GalleryGui : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::filesystem::temp_directory_path() / "tessvane-gui-prefs";
    // Clears what an earlier run may have saved before the application is created with this
    // folder.
    std::filesystem::remove_all(prefs_);
    fs_.addDirectory("C:\\Users\\me\\Documents\\Reports");
    fs_.addDirectory("C:\\Users\\me\\Pictures");
    fs_.addFileWithContents("C:\\Users\\me\\notes.txt", "notes");
    fs_.addFileWithContents("C:\\Users\\me\\report.txt", "old");
    fs_.setHomeFolder("C:\\Users\\me");
    ApplicationOptions options;
    options.preferencesFile = prefs_ / "preferences";
    options.locale = "en_US.UTF-8";
    auto app = Application::create(fs_, options);
    // Skipping here returns before the gallery and the driver exist. Google Test then leaves out
    // the test's body but still calls TearDown, which copes with the empty pointers.
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << "); run under Xvfb with DISPLAY set";
    app_ = std::move(*app);
    gallery_ = std::make_unique<Gallery>(*app_);
    app_->setContent(gallery_->layout());
    driver_ = std::make_unique<GuiDriver>(*app_);
  }
  // The driver and the gallery were built on the application, so they go first. The folder is
  // removed last, when the application that was given it is gone.
  void TearDown() override {
    driver_.reset();
    gallery_.reset();
    app_.reset();
    std::filesystem::remove_all(prefs_);
  }
  // The first text-area row on screen that starts with `prefix`, if any.
  [[nodiscard]] bool rowStarting(const std::string& prefix) const {
    for (const auto& r : app_->widgets().records()) {
      if (r.kind == WidgetKind::TextRow && r.name.starts_with(prefix)) return true;
    }
    return false;
  }
  // A failed assertion here returns from this helper only; the test is marked as failed but goes
  // on.
  void shoot(const std::string& name) {
    ASSERT_TRUE(driver_->screenshot(testing::screenshotFolder() / (name + ".png")));
  }

  std::filesystem::path prefs_;
  platform::MemoryFileSystem fs_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<Gallery> gallery_;
  std::unique_ptr<GuiDriver> driver_;
};

TEST_F(GalleryGui, ButtonsPressOnlyWhenEnabled) {
  ASSERT_TRUE(driver_->click("Plain"));
  EXPECT_EQ(gallery_->status.text, "Plain pressed 1");
  const auto disabled = driver_->find("Disabled", WidgetKind::Button);
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->enabled);
  bool pressed = false;
  gallery_->disabled.onPress = [&] { pressed = true; };
  // The result is left unused on purpose for this check: what counts is that the callback did not
  // run, whether or not the click was sent.
  driver_->click("Disabled");
  EXPECT_FALSE(pressed);
  shoot("gallery");
}

// Equal widths and the same top edge show that the three buttons are cells of one row; the left
// edges of the first two show their order.
TEST_F(GalleryGui, GridCellsShareTheirRowEqually) {
  const auto plain = driver_->find("Plain");
  const auto search = driver_->find("Search");
  const auto emphasised = driver_->find("Emphasised");
  ASSERT_TRUE(plain && search && emphasised);
  EXPECT_FLOAT_EQ(plain->rect.width, search->rect.width);
  EXPECT_FLOAT_EQ(plain->rect.width, emphasised->rect.width);
  EXPECT_LT(plain->rect.x, search->rect.x);
  EXPECT_FLOAT_EQ(plain->rect.y, emphasised->rect.y);
}

TEST_F(GalleryGui, EntryReportsEveryChange) {
  // The placeholder is the name by which the driver finds the field, and it stays so after text
  // has been typed.
  ASSERT_TRUE(driver_->click("Type here...", WidgetKind::Entry));
  driver_->type("ab");
  EXPECT_EQ(gallery_->entry.text(), "ab");
  EXPECT_EQ(gallery_->echo.text, "Typed: ab");
  driver_->key(ImGuiKey_Backspace);
  EXPECT_EQ(gallery_->entry.text(), "a");
  shoot("gallery-entry");
}

// The check box and the rest of the row are separate targets: the first changes `checked` and
// leaves the highlight empty, the second sets the highlight and leaves `checked` at 0.
TEST_F(GalleryGui, CheckBoxTogglesWithoutHighlightingAndARowClickHighlights) {
  CheckList::Row third;
  // Asking the list's own callback for the row gives the exact label that the driver must look for
  // on screen.
  gallery_->list.updateRow(2, third);
  ASSERT_TRUE(driver_->toggleRow(third.label));
  EXPECT_EQ(gallery_->checked[2], 1);
  EXPECT_FALSE(gallery_->list.highlighted().has_value());
  EXPECT_EQ(gallery_->count.text, "1 checked");

  CheckList::Row row;
  gallery_->list.updateRow(4, row);
  ASSERT_TRUE(driver_->click(row.label, WidgetKind::Row));
  EXPECT_EQ(gallery_->list.highlighted(), 4u);
  EXPECT_EQ(gallery_->checked[4], 0);
  EXPECT_EQ(gallery_->status.text, "Highlighted row 4");
  shoot("gallery-list");
}

TEST_F(GalleryGui, MillionRowListScrollsToItsEnd) {
  // Negative amounts scroll down. This one is meant to run past the end, so the list has to stop
  // with its last row in view.
  ASSERT_TRUE(driver_->scroll("list", -2000000.0f));
  CheckList::Row last;
  gallery_->list.updateRow(999'999, last);
  EXPECT_TRUE(driver_->find(last.label, WidgetKind::Row)) << "the last row is on screen";
  // Hitting the check box also tests the row's position this far down. A float holds each whole
  // number only up to 16,777,216, and a million rows pass that at 17 pixels each.
  ASSERT_TRUE(driver_->toggleRow(last.label));
  EXPECT_EQ(gallery_->checked[999'999], 1);
  shoot("gallery-list-end");
}

// Names in the scripts of the world, in the list, a row's tooltip and the text area: each is drawn
// (its glyphs by index reach the atlas and the screen) and every record keeps the logical text whole.
TEST_F(GalleryGui, NamesInEveryScriptAreDrawnShaped) {
  const std::vector<std::string> names = {
      "C:\\Users\\me\\مشروع\\2024\\تقرير نهائي.txt",
      "C:\\Users\\me\\פרויקט\\גרסה 2\\סיכום final.docx",
      "C:\\Users\\me\\परियोजना\\हिन्दी रिपोर्ट.txt",
      "C:\\Users\\me\\திட்டம்\\கோப்பு இல்லை.txt",
      "C:\\Users\\me\\โครงการ\\ภาษาไทย ที่นี่.txt",
      "C:\\Users\\me\\项目\\报告 第二版.txt",
      "C:\\Users\\me\\Projects\\archive\\a folder name long enough to be cut in the middle\\and deeper still"
      "\\every row of a scan starts alike\\مشروع\\the end that tells rows apart.txt",
  };
  // The callbacks refer to this test's own `names`, so they can serve the list only while the
  // test's body runs.
  gallery_->list.rowCount = [&names] { return names.size(); };
  gallery_->list.updateRow = [&names](std::ptrdiff_t index, CheckList::Row& row) {
    row.label = names[static_cast<std::size_t>(index)];
  };
  gallery_->list.rowDetails = [&names](std::ptrdiff_t index) {
    return names[static_cast<std::size_t>(index)] + "\nLength: 300 characters\nType: File";
  };
  // The callbacks were exchanged behind the list's back; this tells it that its rows are different
  // now.
  gallery_->list.refresh();
  std::string all;
  for (const auto& name : names) all += "Deleted: " + name + "\n";
  gallery_->area.setText(all);
  driver_->frames(6);
  ASSERT_TRUE(driver_->screenshot(testing::screenshotFolder() / "gallery-scripts.png"));
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto row = driver_->find(name, WidgetKind::Row);
    ASSERT_TRUE(row.has_value()) << "the row's record holds the whole path";
    // Ink where the name is drawn, right of the check box: light pixels on the dark row.
    const Rect text{row->rect.x + 60, row->rect.y + 2, row->rect.width - 80, row->rect.height - 4};
    // The area starts 60 pixels into the row and ends 20 before its right edge, since 60 + (width
    // - 80) = width - 20. A pixel counts as ink when its three channels add up to more than 450,
    // an average above 150.
    std::size_t ink = 0;
    for (const Rgb& p : driver_->screenshotPixels(text)) ink += (p.r + p.g + p.b > 450) ? 1 : 0;
    EXPECT_GT(ink, 100u);
  }
  // The tooltip of the Arabic row, whole, as drawn rows put together again.
  const auto first = driver_->find(names[0], WidgetKind::Row);
  ASSERT_TRUE(first.has_value());
  const ImVec2 pointer(first->rect.x + 200, first->rect.y + first->rect.height * 0.5f);
  std::optional<WidgetRecord> tooltip;
  // The tooltip takes some real time of hovering to appear, so frames are drawn with the pointer
  // held on the row until it does. The five seconds only keep a tooltip that does not come from
  // hanging the test.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !tooltip && std::chrono::steady_clock::now() < until;) {
    driver_->moveMouse(pointer.x, pointer.y);
    driver_->frames(1);
    for (const auto& record : app_->widgets().records()) {
      // The details given above contain line breaks, so a tooltip record without one is not the
      // text waited for.
      if (record.kind == WidgetKind::Tooltip && record.name.find('\n') != std::string::npos) tooltip = record;
    }
  }
  ASSERT_TRUE(tooltip.has_value());
  EXPECT_EQ(tooltip->name, names[0] + "\nLength: 300 characters\nType: File");
  driver_->frames(2);
  ASSERT_TRUE(driver_->screenshot(testing::screenshotFolder() / "gallery-scripts-tooltip.png"));
  std::size_t ink = 0;
  for (const Rgb& p : driver_->screenshotPixels(tooltip->rect)) ink += (p.r + p.g + p.b > 450) ? 1 : 0;
  EXPECT_GT(ink, 300u);
}

// The field draws its text shaped and in visual order while editing stays logical: a click lands where
// the pointer is on the drawn line, and selecting and copying take the text as stored.
TEST_F(GalleryGui, EntryEditsMixedDirectionTextWhereItIsDrawn) {
  const std::string typed = "ab \u05E9\u05DC\u05D5\u05DD 12";  // "ab שלום 12": the Hebrew word and the number read right to left
  ASSERT_TRUE(driver_->click("Type here...", WidgetKind::Entry));
  driver_->type(typed);
  driver_->frames(2);
  ASSERT_EQ(gallery_->entry.text(), typed);
  // Selects the whole text and copies it with Ctrl+A and Ctrl+C. The line is drawn as "ab 12"
  // followed by the Hebrew word, so a copy taken in drawing order would differ from what was
  // typed.
  driver_->key(ImGuiKey_A, true);
  driver_->key(ImGuiKey_C, true);
  driver_->frames(1);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), typed) << "copied in logical order";

  // The Hebrew word's first letter is drawn rightmost: a click just inside the ink's right end puts
  // the caret before it (Dear ImGui's own reading, left to right, would put it at the text's end).
  const auto field = driver_->find("Type here...", WidgetKind::Entry);
  ASSERT_TRUE(field.has_value());
  ASSERT_TRUE(driver_->screenshot(testing::screenshotFolder() / "gallery-entry-bidi.png"));
  // Four pixels are left out at the top and four at the bottom, so that the field's edges there
  // are not taken for ink. The left edge stays the field's own, which the sum below relies on.
  const Rect inside{field->rect.x, field->rect.y + 4, field->rect.width, field->rect.height - 8};
  const auto pixels = driver_->screenshotPixels(inside);
  // The pixels come row after row, so the remainder of an index by the row's width is its column.
  const auto columns = static_cast<std::size_t>(inside.width);
  std::size_t rightmost = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i].r + pixels[i].g + pixels[i].b > 450) rightmost = std::max(rightmost, i % columns);
  }
  // With no ink found the column would stay 0 and the position below would fall outside the field.
  ASSERT_GT(rightmost, 10u);
  // Two pixels left of the last ink, as a fraction of the field's width, which is how drag() takes
  // positions. That lies within the right part of the word's first letter.
  const float at = (static_cast<float>(rightmost) - 2.0f) / field->rect.width;
  // A drag that ends where it starts is a click at a chosen spot. It also drops the selection made
  // by Ctrl+A, or the X would replace the whole text.
  ASSERT_TRUE(driver_->drag("Type here...", at, 0.5f, at, 0.5f));
  driver_->type("X");
  driver_->frames(2);
  // The X stands before the first Hebrew letter in the stored text, at offset 3, though the click
  // was at the right end of the drawn line.
  EXPECT_EQ(gallery_->entry.text(), "ab X\u05E9\u05DC\u05D5\u05DD 12");
}

TEST_F(GalleryGui, InformationErrorAndConfirmDialogs) {
  ASSERT_TRUE(driver_->click("Show Information"));
  EXPECT_TRUE(driver_->find("Scan complete", WidgetKind::DialogText));
  shoot("dialog-information");
  // A click outside the dialog does nothing.
  ASSERT_TRUE(driver_->click("Plain", WidgetKind::Button));
  // The click was carried out at the button's place, but the dialog's layer took it, so the
  // button's counter has not moved.
  EXPECT_EQ(gallery_->plainPresses, 0);
  ASSERT_TRUE(driver_->answer("OK"));
  EXPECT_FALSE(driver_->find("Scan complete", WidgetKind::DialogText));

  ASSERT_TRUE(driver_->click("Show Error"));
  EXPECT_TRUE(driver_->find("Error", WidgetKind::DialogText));
  // The title and the message are separate records, so each is looked for under its full text.
  EXPECT_TRUE(driver_->find("Cannot access folder: C:/Windows/System32/config: Access is denied.", WidgetKind::DialogText));
  shoot("dialog-error");
  ASSERT_TRUE(driver_->answer("OK"));

  ASSERT_TRUE(driver_->click("Show Confirm"));
  const auto no = driver_->find("No", WidgetKind::DialogButton);
  const auto yes = driver_->find("Yes", WidgetKind::DialogButton);
  ASSERT_TRUE(no && yes);
  EXPECT_LT(no->rect.x, yes->rect.x) << "No on the left, Yes on the right";
  shoot("dialog-confirm");
  ASSERT_TRUE(driver_->answer("Yes"));
  EXPECT_EQ(gallery_->answers, std::vector<std::string>{"yes"});
  EXPECT_FALSE(driver_->find("Yes", WidgetKind::DialogButton));
}

// Two dialogs are open at once. The buttons of the lower one can be seen by the driver but not
// reached until the upper one is closed.
TEST_F(GalleryGui, DialogsStackAndTheTopmostAnswersFirst) {
  ASSERT_TRUE(driver_->click("Show Confirm"));
  // Called directly, because a mouse click on this button would be stopped by the confirmation
  // already on screen.
  gallery_->showInformation.press();  // opened by the program while the confirmation is up
  driver_->frames(3);
  driver_->answer("Yes");  // under the information dialog: the click meets its scrim
  EXPECT_TRUE(gallery_->answers.empty()) << "the confirmation lies underneath";
  ASSERT_TRUE(driver_->answer("OK"));
  // The same confirmation now takes the click. The answer is the only one recorded, so the earlier
  // try on "Yes" left nothing behind.
  ASSERT_TRUE(driver_->answer("No"));
  EXPECT_EQ(gallery_->answers, std::vector<std::string>{"no"});
}

// Goes through the three pickers in a row, because each depends on the one before: the second
// opens in the folder the first one chose, and the third follows on from the second.
TEST_F(GalleryGui, PickersBrowseChooseAndRemember) {
  ASSERT_TRUE(driver_->click("Open Folder…"));
  EXPECT_TRUE(driver_->find("Open Folder", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("C:\\Users\\me", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("Documents", WidgetKind::PickerItem));
  EXPECT_FALSE(driver_->find("notes.txt", WidgetKind::PickerItem)) << "folders only";
  // A double click enters the folder. "Open" then answers with the folder being shown, so nothing
  // needs to be selected in it.
  ASSERT_TRUE(driver_->doubleClick("Documents", WidgetKind::PickerItem));
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Documents", WidgetKind::DialogText));
  shoot("picker-folder");
  ASSERT_TRUE(driver_->answer("Open"));
  EXPECT_EQ(gallery_->answers.back(), "folder:C:/Users/me/Documents");

  ASSERT_TRUE(driver_->click("Open File…"));
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Documents", WidgetKind::DialogText)) << "opens where the last picker was";
  // From Documents up to the home folder, where the files lie.
  ASSERT_TRUE(driver_->click("up", WidgetKind::DialogButton));
  ASSERT_TRUE(driver_->click("notes.txt", WidgetKind::PickerItem));
  shoot("picker-open");
  ASSERT_TRUE(driver_->answer("Open"));
  EXPECT_EQ(gallery_->answers.back(), "file:C:/Users/me/notes.txt");

  ASSERT_TRUE(driver_->click("Save File…"));
  // No name is typed, so the question about overwriting shows that the name the picker proposes
  // exists already.
  ASSERT_TRUE(driver_->answer("Save"));
  EXPECT_TRUE(driver_->find("Overwrite?", WidgetKind::DialogText));
  shoot("picker-save-overwrite");
  ASSERT_TRUE(driver_->answer("No"));
  EXPECT_TRUE(driver_->find("Save File", WidgetKind::DialogText)) << "back at the picker";
  ASSERT_TRUE(driver_->answer("Cancel"));
  // An answer without a path stands for a cancelled picker. The old content checked next shows
  // that neither "Save" nor "No" touched the file.
  EXPECT_EQ(gallery_->answers.back(), "save:");
  EXPECT_EQ(fs_.fileContents("C:\\Users\\me\\report.txt"), "old");
}

TEST_F(GalleryGui, AFolderEnteredFromFarDownAListStartsAtItsFirstEntry) {
  // Starting at 100 gives each name three digits, so the order by name is the order by number and
  // folder159 comes last.
  for (int i = 0; i < 60; ++i) fs_.addDirectory("C:\\Users\\me\\Many\\folder" + std::to_string(100 + i));
  // Long enough itself that the offset it would inherit is not simply clamped away.
  for (int i = 0; i < 60; ++i) fs_.addDirectory("C:\\Users\\me\\Many\\folder159\\sub" + std::to_string(100 + i));
  ASSERT_TRUE(driver_->click("Open Folder…"));
  ASSERT_TRUE(driver_->doubleClick("Many", WidgetKind::PickerItem));
  // Scrolls three steps at a time until the last folder is in view. The pointer is put on the
  // entry in the middle of those shown, so the wheel meets the list wherever it has got to; the
  // limit of 100 ends the loop if the list does not move.
  for (int step = 0; step < 100 && !driver_->find("folder159", WidgetKind::PickerItem); ++step) {
    std::vector<std::string> shown;
    for (const auto& record : app_->widgets().records()) {
      if (record.kind == WidgetKind::PickerItem) shown.push_back(record.name);
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_TRUE(driver_->scroll(shown[shown.size() / 2], -3.0f));
  }
  // With the first folder out of view the list has a real offset, without which the check after
  // entering folder159 would prove nothing.
  EXPECT_FALSE(driver_->find("folder100", WidgetKind::PickerItem)) << "the list was not scrolled down";
  ASSERT_TRUE(driver_->doubleClick("folder159", WidgetKind::PickerItem));
  driver_->frames(2);
  EXPECT_TRUE(driver_->find("C:\\Users\\me\\Many\\folder159", WidgetKind::DialogText));
  EXPECT_TRUE(driver_->find("sub100", WidgetKind::PickerItem)) << "the new listing does not start at its top";
  // The last entry is out of view, so the new list is longer than its area and an inherited offset
  // would have shown.
  EXPECT_FALSE(driver_->find("sub159", WidgetKind::PickerItem));
  ASSERT_TRUE(driver_->answer("Cancel"));
}

TEST_F(GalleryGui, ProgressBarAnimatesOnlyWhileRunning) {
  EXPECT_FALSE(app_->animating());
  ASSERT_TRUE(driver_->click("Start Progress"));
  EXPECT_TRUE(app_->animating());
  shoot("gallery-progress");
  ASSERT_TRUE(driver_->click("Stop Progress"));
  // The state is read after two more frames, so the stop has been through drawing by then.
  driver_->frames(2);
  EXPECT_FALSE(app_->animating());
}

TEST_F(GalleryGui, WindowNeverGoesBelowTheContent) {
  const Size minimum = app_->minimumSize();
  EXPECT_GT(minimum.width, 0);
  // The banner's whole text counts.
  const auto bannerRecord = driver_->find(gallery_->banner.label.text, WidgetKind::Banner);
  ASSERT_TRUE(bannerRecord);
  // Lengthens the text of a banner already laid out, so the minimum has to be worked out again
  // while the window is open.
  gallery_->banner.label.text += " and a good deal more text that widens the banner beyond the window's width";
  driver_->frames(3);
  EXPECT_GT(app_->minimumSize().width, minimum.width);
  // The minimum is known first and the window follows; these frames give the new size time to
  // arrive from the window system.
  driver_->frames(3);
  EXPECT_GE(app_->windowSize().width, app_->minimumSize().width);
}

TEST_F(GalleryGui, TextAreaKeepsItsViewWhenTextIsAppended) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Line " + std::to_string(i) + ": found C:/Users/me/some/long/path/name.txt\n";
  gallery_->area.setText(text);
  driver_->frames(3);
  ASSERT_TRUE(driver_->scroll("area", -20.0f));
  shoot("gallery-area-scrolled");
  const auto before = driver_->find("area");
  ASSERT_TRUE(before);
  gallery_->area.append("appended line\n");
  driver_->frames(3);
  // Selecting and copying: drag over the top of the area, then Ctrl+C.
  ASSERT_TRUE(driver_->drag("area", 0.002f, 0.02f, 0.6f, 0.02f));
  driver_->key(ImGuiKey_C, true);
  const char* copied = ImGui::GetClipboardText();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(std::string(copied).find("Line "), std::string::npos) << copied;
  EXPECT_EQ(std::string(copied).find("Line 0:"), std::string::npos) << "the view did not jump back to the top";
  shoot("gallery-area-selected");
}

TEST_F(GalleryGui, MillionLineTextScrollsToItsEndAndKeepsItsPlaceOnAppend) {
  // About 300 MB: a million lines of some 300 bytes, a path with spaces so that rows wrap at words.
  std::string text;
  const std::string tail(240, 'p');
  // The longest line takes 6 + 6 + 21 + 240 + 1 = 274 bytes, so 320 for each is enough and the
  // text is not moved to a larger block while it grows.
  text.reserve(1'000'000 * 320);
  for (int i = 0; i < 1'000'000; ++i) text += "found " + std::to_string(i) + " C:/data/some folder/" + tail + "\n";
  gallery_->area.setText(std::move(text));
  const auto started = std::chrono::steady_clock::now();
  driver_->frames(2);
  const auto firstFrames = std::chrono::steady_clock::now() - started;
  // The first line is on screen after two frames, although most of the text has no layout yet.
  EXPECT_TRUE(rowStarting("found 0 C:/data/"));

  ASSERT_TRUE(driver_->scroll("area", -2e6f));
  driver_->frames(200);  // the rest of the layout, a slice per frame
  // The first scroll could only reach the end of what was laid out by then. The frames in between
  // finish the rest, so the second scroll reaches the real end.
  ASSERT_TRUE(driver_->scroll("area", -2e6f));
  // A line is wrapped over several rows, and the last of them holds only the long run of letters.
  EXPECT_TRUE(rowStarting("ppppppp")) << "the end of the last line is on screen";
  ASSERT_TRUE(driver_->scroll("area", 1.0f));
  EXPECT_TRUE(rowStarting("found 999999 C:/data/")) << "the last line starts just above the end";
  shoot("gallery-area-million-end");

  // Appending leaves the view where it is: the line that was at the top stays at the top.
  ASSERT_TRUE(driver_->scroll("area", 30.0f));
  // The first text row among the records is the one at the top of the area. An empty string means
  // that none was drawn, which the assertion below rules out.
  const auto topBefore = [&] {
    for (const auto& r : app_->widgets().records()) {
      if (r.kind == WidgetKind::TextRow) return r.name;
    }
    return std::string();
  }();
  ASSERT_FALSE(topBefore.empty());
  const auto appendStarted = std::chrono::steady_clock::now();
  gallery_->area.append("one more line\n");
  // One frame only: the view has to hold its place in the very frame that takes in the new line.
  driver_->frames(1);
  const auto appendFrame = std::chrono::steady_clock::now() - appendStarted;
  std::string topAfter;
  for (const auto& r : app_->widgets().records()) {
    if (r.kind == WidgetKind::TextRow) {
      topAfter = r.name;
      break;
    }
  }
  EXPECT_EQ(topAfter, topBefore);
  // The times are printed for the reader and not checked, so a slow machine does not fail the
  // test.
  std::printf("million-line text: first two frames %lld ms, frame after an append %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(firstFrames).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(appendFrame).count()));
}

// The toolkit's words in scripts the embedded fonts lack come from the system's fonts, baked into the
// atlas once they are needed.
TEST(TranslatedDialogs, ShowTheWordsOfTheLocale) {
  // `file` ends the screenshot's name, as in "dialog-confirm-zh.png", so that the locales do not
  // overwrite each other's picture.
  const struct {
    const char* locale;
    const char* yes;
    const char* no;
    const char* file;
  } cases[] = {
      {"zh_CN.UTF-8", "是", "否", "zh"},
      {"ta_IN.UTF-8", "ஆம்", "இல்லை", "ta"},
      {"el_GR.UTF-8", "Ναι", "Όχι", "el"},
      {"uk_UA.UTF-8", "Так", "Ні", "uk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Each locale gets a whole application of its own, because the locale is given when it is
    // created. The file system is declared first and so outlives the application that uses it.
    platform::MemoryFileSystem fs;
    ApplicationOptions options;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tessvane-gui-translated" / "preferences";
    options.locale = c.locale;
    auto app = Application::create(fs, options);
    if (!app) GTEST_SKIP() << "no display for GUI tests (" << app.error().text << ")";
    GuiDriver driver(**app);
    (*app)->dialogs().showConfirm("Delete Selected", "Delete 3 selected items?", [](bool) {});
    // The title and the question are passed in English and stay so; only the two buttons take
    // their words from the locale.
    driver.frames(3);
    EXPECT_TRUE(driver.find(c.yes, WidgetKind::DialogButton));
    EXPECT_TRUE(driver.find(c.no, WidgetKind::DialogButton));
    ASSERT_TRUE(driver.screenshot(testing::screenshotFolder() / (std::string("dialog-confirm-") + c.file + ".png")));
    std::filesystem::remove_all(options.preferencesFile.parent_path());
  }
}

}  // namespace
}  // namespace tessvane::ui
