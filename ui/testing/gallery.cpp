/*
 * Fills in the controls' texts, connects them to the application's dialogs and to each other, and
 * arranges them in one node tree. The constructor sets the handlers, which write what happened to
 * member labels, `checked` and `answers`; `layout` builds the tree from the same members. The
 * handlers change members only and never rebuild the tree. They hold `this` and the application's
 * dialogs, so both must still exist whenever a handler or a dialog's answer runs.
 */
#include "ui/testing/gallery.h"

#include <algorithm>

namespace tessvane::ui::testing {

Gallery::Gallery(Application& app, std::size_t listRows) : checked(listRows, 0) {
  banner.fill = Rgb{255, 230, 230};
  banner.label.text = "Gallery banner – a centred label that is never cut ✓ ⚠ ✗ 🔒 📁 📄 —";
  entry.placeholder = "Type here...";
  entry.onChanged = [this](const std::string& text) { echo.text = "Typed: " + text; };
  area.placeholder = "Scan results will appear here...";
  count.text = "0 checked";

  plain.onPress = [this] { status.text = "Plain pressed " + std::to_string(++plainPresses); };
  startProgress.onPress = [this] { progress.start(); };
  stopProgress.onPress = [this] { progress.stop(); };
  // The handlers capture this by reference and so refer to the application's own object, not to
  // the local name: they stay valid after the constructor returns.
  Dialogs& dialogs = app.dialogs();
  showInformation.onPress = [&dialogs] { dialogs.showInformation("Scan complete", "Nothing long was found in\nC:/Users/me"); };
  showError.onPress = [&dialogs] {
    dialogs.showError(Error{"cannot access folder: C:/Windows/System32/config: Access is denied.", 5});
  };
  showConfirm.onPress = [this, &dialogs] {
    dialogs.showConfirm("Delete Selected", "Delete 3 selected items?\nThis cannot be undone.",
                        [this](bool yes) { answers.push_back(yes ? "yes" : "no"); });
  };
  openFolder.onPress = [this, &dialogs] {
    dialogs.showFolderOpen([this](Dialogs::FolderResult r) {
      // A success with an empty path is recorded as a bare "folder:" and leaves the `picked` label
      // as it was.
      answers.push_back(r ? "folder:" + *r : "error:" + r.error().text);
      if (r && !r->empty()) picked.text = *r;
    });
  };
  openFile.onPress = [this, &dialogs] {
    dialogs.showFileOpen([this](Dialogs::OpenResult r) {
      if (!r) {
        answers.push_back("error:" + r.error().text);
        return;
      }
      // `r` tells failure from success, `*r` whether there is a file; without one the answer is a
      // bare "file:".
      answers.push_back(*r ? "file:" + (*r)->path() : "file:");
      if (*r) {
        picked.text = (*r)->path();
        (void)(*r)->close();
      }
    });
  };
  saveFile.onPress = [this, &dialogs] {
    dialogs.showFileSave("report.txt", [this](Dialogs::SaveResult r) {
      if (!r) {
        answers.push_back("error:" + r.error().text);
        return;
      }
      // Recorded before the write, whose outcome is dropped: the entry tells which file was
      // picked, not that the report reached it.
      answers.push_back(*r ? "save:" + (*r)->path() : "save:");
      if (*r) {
        (void)(*r)->write("report\n");
        (void)(*r)->close();
      }
    });
  };

  list.rowCount = [this] { return checked.size(); };
  // `index` must be at least 0 and below `rowCount`: nothing here checks it.
  list.updateRow = [this](std::ptrdiff_t index, CheckList::Row& row) {
    const auto i = static_cast<std::size_t>(index);
    // The run of 40 to 99 x's varies the label's length: row 125 gets 40 + 5 = 45.
    row.label = "Row " + std::to_string(i) + " — C:/Users/me/Projects/archive/" + std::string(40 + i % 60, 'x') +
                "/file-" + std::to_string(i) + ".txt";
    row.checked = checked[i] != 0;
    // `i` is held by value, so the handler marks the row it was set for; filling `row` for another
    // index replaces the handler too.
    row.onCheckedChanged = [this, i](bool on) {
      checked[i] = on ? 1 : 0;
      // Goes through the whole vector at each change and counts entries equal to 1, so `checked`
      // may hold only 0 and 1.
      count.text = std::to_string(std::count(checked.begin(), checked.end(), 1)) + " checked";
    };
  };
  list.onHighlighted = [this](std::ptrdiff_t index) { status.text = "Highlighted row " + std::to_string(index); };
}

NodePtr Gallery::layout() {
  std::vector<NodePtr> buttons;
  buttons.push_back(button(plain));
  buttons.push_back(button(search));
  buttons.push_back(button(disabled));
  buttons.push_back(button(emphasised));
  std::vector<NodePtr> dialogButtons;
  dialogButtons.push_back(button(showInformation));
  dialogButtons.push_back(button(showError));
  dialogButtons.push_back(button(showConfirm));
  dialogButtons.push_back(button(openFolder));
  dialogButtons.push_back(button(openFile));
  dialogButtons.push_back(button(saveFile));
  std::vector<NodePtr> buttonCard;
  buttonCard.push_back(grid(4, std::move(buttons)));
  buttonCard.push_back(grid(3, std::move(dialogButtons)));
  buttonCard.push_back(label(picked));

  std::vector<NodePtr> labels;
  labels.push_back(label(leading));
  labels.push_back(label(centred));
  labels.push_back(label(trailing));

  std::vector<NodePtr> entryCard;
  entryCard.push_back(textEntry(entry));
  entryCard.push_back(label(echo));

  std::vector<NodePtr> left;
  left.push_back(card("Buttons", "Every look and every dialog", vbox(std::move(buttonCard))));
  left.push_back(card("Labels", "Three alignments", vbox(std::move(labels))));
  left.push_back(card("Entry", "One line with a placeholder", vbox(std::move(entryCard))));
  left.push_back(textArea(area, "area"));

  std::vector<NodePtr> progressButtons;
  progressButtons.push_back(button(startProgress));
  progressButtons.push_back(button(stopProgress));
  std::vector<NodePtr> rightTop;
  rightTop.push_back(label(count));
  rightTop.push_back(grid(2, std::move(progressButtons)));

  // `ui::` is needed: inside the class the plain name `banner` finds the member, not the function.
  return border(ui::banner(banner), border(nullptr, nullptr, progressBar(progress), nullptr, label(status)), nullptr, nullptr,
                horizontalSplit(vbox(std::move(left)),
                                border(vbox(std::move(rightTop)), nullptr, nullptr, nullptr, checkList(list, "list")),
                                0.48f));
}

}  // namespace tessvane::ui::testing
