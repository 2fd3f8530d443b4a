// A test screen made of every kind of control and layout, for the GUI tests and for people to look at.
#pragma once

#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/controls.h"
#include "ui/layout.h"

namespace tessvane::ui::testing {

// Leaves `onPress` unset: the Gallery constructor adds it where a button has something to do.
inline Button makeButton(std::string text, Icon icon = Icon::None, bool enabled = true, bool emphasised = false) {
  Button b;
  b.text = std::move(text);
  b.icon = icon;
  b.enabled = enabled;
  b.emphasised = emphasised;
  return b;
}

inline Label makeLabel(std::string text, Align align = Align::Leading) {
  Label l;
  l.text = std::move(text);
  l.align = align;
  return l;
}

// Don't copy or move one: the handlers keep the address of the object they were made in. Take its
// layout out of the application before it is destroyed, as main does with `setContent(nullptr)`.
struct Gallery {
  // Each row costs one byte in `checked` and its label is made only when the list asks for the
  // row, so a million rows take about 1 MB.
  explicit Gallery(Application& app, std::size_t listRows = 1'000'000);

  Banner banner;
  Label status = makeLabel("Ready");
  ProgressBar progress;
  Button plain = makeButton("Plain");
  Button search = makeButton("Search", Icon::Search);
  Button disabled = makeButton("Disabled", Icon::Delete, false);
  Button emphasised = makeButton("Emphasised", Icon::Check, true, true);
  Button showInformation = makeButton("Show Information", Icon::Info);
  Button showError = makeButton("Show Error", Icon::Error);
  Button showConfirm = makeButton("Show Confirm", Icon::Question);
  Button openFolder = makeButton("Open Folder…", Icon::Folder);
  Button openFile = makeButton("Open File…", Icon::File);
  Button saveFile = makeButton("Save File…", Icon::Warning);
  Button startProgress = makeButton("Start Progress");
  Button stopProgress = makeButton("Stop Progress", Icon::Cancel);
  Label leading = makeLabel("Leading label", Align::Leading);
  Label centred = makeLabel("Centred label", Align::Center);
  Label trailing = makeLabel("Trailing label", Align::Trailing);
  // Empty until a folder or a file to open is picked; saving leaves it alone.
  Label picked;
  TextEntry entry;
  Label echo;
  TextArea area;
  CheckList list;
  Label count;

  // One entry per row, 1 when checked and 0 when not; its size is also the list's row count.
  std::vector<char> checked;
  std::vector<std::string> answers;  // what dialogs and pickers answered, in order
  int plainPresses = 0;

  [[nodiscard]] NodePtr layout();
};

}  // namespace tessvane::ui::testing
