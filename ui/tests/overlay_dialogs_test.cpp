/*
 * Opens dialogs through OverlayDialogs, acts on them by id as the UI would, and checks the overlay
 * list and what the callbacks received. Each open dialog is one entry of overlays(), the newest
 * last, holding either a Message or a PickerOverlay. A callback's result travels through the
 * TaskQueue, so a test has to call tasks.runPending() before it looks at what the callback stored.
 * The browsed files live in an in-memory file system, while the remembered folder goes through a
 * Preferences path on the real disk.
 */
#include "ui/overlay_dialogs.h"

#include <gtest/gtest.h>

#include "platform/memory_file_system.h"

namespace tessvane::ui {
namespace {

using Kind = OverlayDialogs::MessageKind;

class OverlayDialogsTest : public ::testing::Test {
 protected:
  OverlayDialogsTest() {
    std::filesystem::remove_all(prefsFolder);
    // Documents is the only folder in the home folder, so it is entry 0 of a picker that starts
    // there.
    fs.addDirectory("C:\\Users\\me\\Documents");
    fs.addFileWithContents("C:\\Users\\me\\notes.txt", "old content");
    fs.setHomeFolder("C:\\Users\\me");
  }
  // What a test stored must not outlive it: the next one may expect that no folder is remembered
  // and that pickers start at home.
  ~OverlayDialogsTest() override { std::filesystem::remove_all(prefsFolder); }

  // at() throws for an index past the end and std::get for an overlay of the other kind, so a
  // wrong guess about the stack fails the test at once.
  const OverlayDialogs::Message& message(std::size_t index) {
    return std::get<OverlayDialogs::Message>(dialogs.overlays().at(index)->content);
  }
  // Returned without const, so that a test can browse, select and type in the picker as its user
  // would.
  OverlayDialogs::PickerOverlay& picker(std::size_t index) {
    return std::get<OverlayDialogs::PickerOverlay>(dialogs.overlays().at(index)->content);
  }
  std::uint64_t idOf(std::size_t index) { return dialogs.overlays().at(index)->id; }
  // Selects an entry of the topmost picker by name.
  void choose(const std::string& name) {
    // A name that is not listed changes nothing here and reports nothing; in an open picker it
    // shows up at the confirm, which is ignored while no file is chosen.
    auto& p = picker(dialogs.overlays().size() - 1).picker;
    for (std::size_t i = 0; i < p.items().size(); ++i) {
      if (p.items()[i].name == name) p.select(i);
    }
  }

  // The order of these members matters: preferences is built from prefsFolder, and dialogs takes
  // fs, tasks and preferences, so it has to come last and is destroyed first.
  std::filesystem::path prefsFolder = std::filesystem::temp_directory_path() / "tessvane-ui-dialogs";
  platform::MemoryFileSystem fs;
  TaskQueue tasks;
  Preferences preferences{prefsFolder / "preferences"};
  OverlayDialogs dialogs{fs, tasks, preferences, Language::English};
};

TEST_F(OverlayDialogsTest, DialogsStackAndAnswersRunAfterTheDialogClosed) {
  dialogs.showInformation("Scan", "Done.");
  std::vector<bool> answers;
  // 99 is a count that cannot occur here, so it tells a callback that never ran from one that saw
  // the stack.
  std::size_t openWhenAnswered = 99;
  dialogs.showConfirm("Delete?", "Really?", [&](bool yes) {
    answers.push_back(yes);
    openWhenAnswered = dialogs.overlays().size();
  });
  ASSERT_EQ(dialogs.overlays().size(), 2u);
  EXPECT_EQ(message(1).kind, Kind::Confirm);
  EXPECT_EQ(message(1).title, "Delete?");

  dialogs.answer(idOf(1), true);
  EXPECT_EQ(dialogs.overlays().size(), 1u);
  EXPECT_TRUE(answers.empty()) << "the answer waits for the UI queue";
  tasks.runPending();
  EXPECT_EQ(answers, std::vector<bool>{true});
  // One dialog is left, the information below: the confirm dialog had already gone when its
  // callback ran, so a callback can open further dialogs without finding its own in the way.
  EXPECT_EQ(openWhenAnswered, 1u);

  dialogs.showConfirm("Again?", "", [&](bool yes) { answers.push_back(yes); });
  // The upper dialog is answered first, so that index 0 still means the information dialog on the
  // next line. Both answers wait for the same runPending(), and only the confirm dialog adds to
  // the list.
  dialogs.answer(idOf(1), false);
  dialogs.answer(idOf(0), true);  // the information dialog's "OK"
  tasks.runPending();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(OverlayDialogsTest, AnsweringTwiceRunsTheAnswerOnce) {
  int runs = 0;
  dialogs.showConfirm("t", "m", [&](bool) { ++runs; });
  // The id is kept because the first answer empties the stack, after which idOf(0) would throw.
  // The second answer then names a dialog that is gone, as a double click could, and must not
  // queue the callback again.
  const auto id = idOf(0);
  dialogs.answer(id, true);
  dialogs.answer(id, true);
  tasks.runPending();
  EXPECT_EQ(runs, 1);
}

TEST_F(OverlayDialogsTest, ErrorsAreTitledErrorAndCapitalised) {
  dialogs.showError(Error{"cannot access folder: Z:/x: Access is denied.", 5});
  EXPECT_EQ(message(0).kind, Kind::Error);
  EXPECT_EQ(message(0).title, "Error");
  // Only the first letter is raised; the drive, the path and the system's own words stay as they
  // came.
  EXPECT_EQ(message(0).message, "Cannot access folder: Z:/x: Access is denied.");

  OverlayDialogs german(fs, tasks, preferences, Language::German);
  // In UTF-8 "ü" takes two bytes, so capitalising has to work on the whole character; raising a
  // single ASCII byte would leave it small.
  german.showError(Error{"über alles"});
  const auto& shown = std::get<OverlayDialogs::Message>(german.overlays().at(0)->content);
  EXPECT_EQ(shown.title, "Fehler");
  EXPECT_EQ(shown.message, "Über alles");
}

TEST_F(OverlayDialogsTest, PickersAreTitledWithTranslatedWords) {
  OverlayDialogs french(fs, tasks, preferences, Language::French);
  // The callbacks may be empty, since none of these pickers is confirmed or cancelled. They stack
  // in the order of the calls, which gives the indexes 0 to 2 below.
  french.showFolderOpen({});
  french.showFileOpen({});
  french.showFileSave("x.txt", {});
  EXPECT_EQ(std::get<OverlayDialogs::PickerOverlay>(french.overlays()[0]->content).title, "Ouvrir Dossier");
  EXPECT_EQ(std::get<OverlayDialogs::PickerOverlay>(french.overlays()[1]->content).title, "Ouvrir Fichier");
  EXPECT_EQ(std::get<OverlayDialogs::PickerOverlay>(french.overlays()[2]->content).title, "Enregistrer Fichier");
}

TEST_F(OverlayDialogsTest, FolderPickerReturnsTheShownFolderAndRemembersItAcrossRuns) {
  std::optional<Dialogs::FolderResult> got;
  dialogs.showFolderOpen([&](Dialogs::FolderResult r) { got.emplace(std::move(r)); });
  EXPECT_EQ(picker(0).picker.shownFolder(), "C:/Users/me");  // nothing remembered: home
  picker(0).picker.activate(0);                               // Documents
  dialogs.confirmPicker(idOf(0));
  tasks.runPending();
  // The optional tells "callback not run" from "run with an error"; both are ruled out before
  // value() is read.
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ(got->value(), "C:/Users/me/Documents");

  // A new instance, as at the next start of the program.
  Preferences reread(prefsFolder / "preferences");
  // The second Preferences uses the same path, so it sees the folder only if confirming has
  // already written it. The folder was chosen in a folder picker and is found by a file picker:
  // the two kinds share one remembered folder.
  OverlayDialogs next(fs, tasks, reread, Language::English);
  next.showFileOpen({});
  EXPECT_EQ(std::get<OverlayDialogs::PickerOverlay>(next.overlays()[0]->content).picker.shownFolder(),
            "C:/Users/me/Documents");
}

TEST_F(OverlayDialogsTest, RememberedFolderThatIsGoneFallsBackToHome) {
  // Stores the folder directly under the key, since a picker could not confirm a folder that does
  // not exist.
  ASSERT_TRUE(preferences.set(OverlayDialogs::kLastFolderKey, "C:/Gone/Away"));
  dialogs.showFolderOpen({});
  EXPECT_EQ(picker(0).picker.shownFolder(), "C:/Users/me");
}

TEST_F(OverlayDialogsTest, CancelGivesNoResultAndNoError) {
  std::optional<Dialogs::FolderResult> folder;
  std::optional<Dialogs::OpenResult> opened;
  std::optional<Dialogs::SaveResult> saved;
  dialogs.showFolderOpen([&](Dialogs::FolderResult r) { folder.emplace(std::move(r)); });
  dialogs.showFileOpen([&](Dialogs::OpenResult r) { opened.emplace(std::move(r)); });
  dialogs.showFileSave("x.txt", [&](Dialogs::SaveResult r) { saved.emplace(std::move(r)); });
  // Cancelled from the top down, so that the lower indexes stay valid while the stack shrinks.
  dialogs.cancelPicker(idOf(2));
  dialogs.cancelPicker(idOf(1));
  dialogs.cancelPicker(idOf(0));
  tasks.runPending();
  ASSERT_TRUE(folder && opened && saved);
  // A cancel runs the callback with a successful result that holds nothing: an empty path for a
  // folder, a null stream for a file. Callers therefore have to check the value as well as ok().
  ASSERT_TRUE(folder->ok());
  EXPECT_EQ(folder->value(), "");
  ASSERT_TRUE(opened->ok());
  EXPECT_EQ(opened->value(), nullptr);
  ASSERT_TRUE(saved->ok());
  EXPECT_EQ(saved->value(), nullptr);
  EXPECT_FALSE(fs.exists("C:\\Users\\me\\x.txt"));
}

TEST_F(OverlayDialogsTest, OpenPickerHandsOverAStreamNamedWithForwardSlashes) {
  std::optional<Dialogs::OpenResult> got;
  dialogs.showFileOpen([&](Dialogs::OpenResult r) { got.emplace(std::move(r)); });
  dialogs.confirmPicker(idOf(0));  // nothing chosen: ignored
  EXPECT_EQ(dialogs.overlays().size(), 1u);
  choose("notes.txt");
  dialogs.confirmPicker(idOf(0));
  tasks.runPending();
  ASSERT_TRUE(got && got->ok() && got->value());
  EXPECT_EQ(got->value()->path(), "C:/Users/me/notes.txt");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(OverlayDialogsTest, OpenPickerHandsOverTheErrorOfAFileThatCannotBeOpened) {
  // The file is still listed and can be chosen; the fault strikes only when the confirm opens it.
  fs.addFault("C:\\Users\\me\\notes.txt", platform::Fault::OpenDenied);
  std::optional<Dialogs::OpenResult> got;
  dialogs.showFileOpen([&](Dialogs::OpenResult r) { got.emplace(std::move(r)); });
  choose("notes.txt");
  dialogs.confirmPicker(idOf(0));
  tasks.runPending();
  ASSERT_TRUE(got);
  ASSERT_FALSE(got->ok());
  // The message carries the path with backslashes, as the system was asked for it, whereas a
  // stream's path() uses forward slashes.
  EXPECT_EQ(got->error().text, "open C:\\Users\\me\\notes.txt: Access is denied.");
}

TEST_F(OverlayDialogsTest, SavingOverAFileAsksFirstAndNoGoesBackToThePicker) {
  std::optional<Dialogs::SaveResult> got;
  dialogs.showFileSave("notes.txt", [&](Dialogs::SaveResult r) { got.emplace(std::move(r)); });
  // The file exists, so confirming puts a question on top and leaves the picker open below it,
  // with its callback still waiting.
  dialogs.confirmPicker(idOf(0));
  ASSERT_EQ(dialogs.overlays().size(), 2u);
  EXPECT_EQ(message(1).kind, Kind::Confirm);
  EXPECT_EQ(message(1).title, "Overwrite?");
  EXPECT_EQ(message(1).message, "Are you sure you want to overwrite the file\nnotes.txt?");

  dialogs.answer(idOf(1), false);
  tasks.runPending();
  EXPECT_FALSE(got);
  ASSERT_EQ(dialogs.overlays().size(), 1u);  // back at the picker
  EXPECT_EQ(fs.fileContents("C:\\Users\\me\\notes.txt"), "old content");

  dialogs.confirmPicker(idOf(0));
  dialogs.answer(idOf(1), true);
  tasks.runPending();  // the answer creates the file ...
  tasks.runPending();  // ... and hands the stream over
  ASSERT_TRUE(got && got->ok() && got->value());
  EXPECT_EQ(got->value()->path(), "C:/Users/me/notes.txt");
  // The file is emptied when it is opened, before the caller has written a byte. That is why the
  // question has to come before the opening.
  EXPECT_EQ(fs.fileContents("C:\\Users\\me\\notes.txt"), "") << "truncated";
  ASSERT_TRUE(got->value()->write("new"));
  EXPECT_EQ(fs.fileContents("C:\\Users\\me\\notes.txt"), "new");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(OverlayDialogsTest, SavingOverADirectoryIsRefused) {
  std::optional<Dialogs::SaveResult> got;
  // The suggested name is that of an existing folder. No answer could allow this, so the dialog is
  // an Information instead of a Confirm, and closing it leads back to the picker without a result.
  dialogs.showFileSave("Documents", [&](Dialogs::SaveResult r) { got.emplace(std::move(r)); });
  dialogs.confirmPicker(idOf(0));
  ASSERT_EQ(dialogs.overlays().size(), 2u);
  EXPECT_EQ(message(1).kind, Kind::Information);
  EXPECT_EQ(message(1).title, "Cannot overwrite");
  EXPECT_EQ(message(1).message, "Files cannot replace a directory,\ncheck the file name and try again");
  dialogs.answer(idOf(1), true);
  tasks.runPending();
  EXPECT_FALSE(got);
  EXPECT_EQ(dialogs.overlays().size(), 1u);
}

TEST_F(OverlayDialogsTest, SavingANewNameCreatesTheFile) {
  std::optional<Dialogs::SaveResult> got;
  dialogs.showFileSave("report.txt", [&](Dialogs::SaveResult r) { got.emplace(std::move(r)); });
  dialogs.confirmPicker(idOf(0));
  // No file of that name exists, so no question comes between, and one round of the queue delivers
  // the stream.
  tasks.runPending();
  ASSERT_TRUE(got && got->ok() && got->value());
  EXPECT_EQ(got->value()->path(), "C:/Users/me/report.txt");
  EXPECT_TRUE(fs.exists("C:\\Users\\me\\report.txt"));
}

TEST_F(OverlayDialogsTest, ANameWithItsFolderSavesThereAndAMissingFolderStaysInThePicker) {
  std::optional<Dialogs::SaveResult> got;
  // The folder in the name is missing, so nothing is created, the callback stays silent and the
  // picker remains in its old folder.
  dialogs.showFileSave("C:\\nope\\list.txt", [&](Dialogs::SaveResult r) { got.emplace(std::move(r)); });
  dialogs.confirmPicker(idOf(0));
  tasks.runPending();
  EXPECT_FALSE(got);
  ASSERT_EQ(dialogs.overlays().size(), 1u) << "the picker stays, showing why";
  ASSERT_TRUE(picker(0).picker.pathError().has_value());
  EXPECT_NE(picker(0).picker.pathError()->text.find("C:\\nope"), std::string::npos);
  EXPECT_EQ(picker(0).picker.folder(), "C:\\Users\\me");

  // The same picker is used again after the refusal. The quotes are dropped and the folder is
  // split from the name before the file is created.
  picker(0).picker.name = "\"C:/Users/me/Documents/list.txt\"";
  dialogs.confirmPicker(idOf(0));
  tasks.runPending();
  ASSERT_TRUE(got && got->ok() && got->value());
  EXPECT_EQ(got->value()->path(), "C:/Users/me/Documents/list.txt");
  EXPECT_TRUE(fs.exists("C:\\Users\\me\\Documents\\list.txt"));
}

}  // namespace
}  // namespace tessvane::ui
