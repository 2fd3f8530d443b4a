/*
 * Turns the window's controls and dialogs into a tree of plain elements for a screen reader, and
 * carries its requests back to them. Builder gathers the tree and a map of handlers, and
 * Accessibility::publish swaps both in, compares the new tree with the last one and tells the
 * listener what changed. Other threads read the tree through snapshot, while perform, text,
 * characterCount and row queue work that serve runs on the UI thread, where the handlers may touch
 * live controls. Handlers refer to the controls rather than copy them, so a control must live
 * until a later publish replaces its handlers. A mutex guards the tree and the queue, and another
 * guards the listener.
 */
#include "ui/accessibility.h"

#include <algorithm>
#include <utility>

#include "ui/overlay_dialogs.h"
#include "ui/picker.h"

namespace tessvane::ui::access {

std::string_view roleName(Role role) {
  switch (role) {
    case Role::Window: return "window";
    case Role::Group: return "group";
    case Role::Banner: return "banner";
    case Role::Button: return "button";
    case Role::Label: return "label";
    case Role::Status: return "status";
    case Role::Entry: return "entry";
    case Role::TextPanel: return "text panel";
    case Role::ProgressBar: return "progress bar";
    case Role::List: return "list";
    case Role::Row: return "row";
    case Role::Dialog: return "dialog";
  }
  // Reached just for a value outside the enumeration. The switch has no default, so a compiler
  // that checks switches can point out a role added without a name here.
  return "";
}

// --- tree and builder ------------------------------------------------------------------------------

const Element* Tree::find(std::string_view id) const {
  // The pointer leads into the tree's own vector, so it is good only as long as the tree: hold the
  // shared pointer from snapshot while using it.
  const int index = indexOf(id);
  return index < 0 ? nullptr : &elements_[static_cast<std::size_t>(index)];
}

int Tree::indexOf(std::string_view id) const {
  const auto it = byId_.find(std::string(id));
  return it == byId_.end() ? -1 : it->second;
}

const Element* Tree::focused() const {
  // Elements are in pre-order: the last focused one is the deepest.
  const Element* found = nullptr;
  for (const auto& element : elements_) {
    if ((element.states & kFocused) != 0) found = &element;
  }
  return found;
}

// The window is element 0 and the bottom of open_, so add finds a parent even when no container
// has been opened.
Builder::Builder(std::string windowName) : tree_(std::make_shared<Tree>()) {
  Element window;
  window.id = "window";
  window.role = Role::Window;
  window.name = std::move(windowName);
  window.states = kEnabled;
  tree_->elements_.push_back(std::move(window));
  tree_->byId_.emplace("window", 0);
  open_.push_back(0);
}

// Appends the element below the innermost open container and returns its index. Ids become paths,
// as in "window/dialog1/button:OK", and differences matches elements between two trees by them, so
// an id has to come out the same from one frame to the next.
int Builder::add(Element element, Handlers handlers) {
  const int parent = open_.back();
  auto& elements = tree_->elements_;
  // Unique within the container: a second "OK" in one dialog becomes "OK#2".
  std::string base = elements[static_cast<std::size_t>(parent)].id + "/" + element.id;
  // Repeats are numbered in the order they are added: two buttons "OK" directly in the window
  // become "window/button:OK" and "window/button:OK#2". Controls that share an id must therefore
  // be described in the same order each time, or they trade identities.
  std::string id = base;
  for (int n = 2; tree_->byId_.count(id) != 0; ++n) id = base + "#" + std::to_string(n);
  element.id = id;
  element.parent = parent;
  // The index is taken before push_back, so it is the slot the element is about to fill. Links are
  // indexes and not pointers because the vector may move its elements as it grows.
  const int index = static_cast<int>(elements.size());
  elements[static_cast<std::size_t>(parent)].children.push_back(index);
  tree_->byId_.emplace(id, index);
  elements.push_back(std::move(element));
  // An element with no handler at all gets no entry, so act answers "no such element" for it
  // although the tree shows it.
  if (handlers.press || handlers.toggle || handlers.setText || handlers.focus || handlers.scrollIntoView ||
      handlers.row || handlers.setRowChecked || handlers.selectRow || handlers.revealRow || handlers.text ||
      handlers.characterCount) {
    handlers_.emplace(std::move(id), std::move(handlers));
  }
  return index;
}

// Elements added from here until the matching close become children of this one. That keeps the
// vector in pre-order, which Tree::focused relies on.
int Builder::open(Element element, Handlers handlers) {
  const int index = add(std::move(element), std::move(handlers));
  open_.push_back(index);
  return index;
}

void Builder::close() {
  // The window itself is never popped, so an extra close does no harm and add still has a parent.
  if (open_.size() > 1) open_.pop_back();
}

// The tree and the handlers leave as separate parts because they go separate ways: the tree is
// shared with other threads, while the handlers stay with the thread that runs the controls.
Builder::Built Builder::finish() {
  Built built{std::move(tree_), std::move(handlers_)};
  tree_ = std::make_shared<Tree>();
  handlers_.clear();
  open_.assign(1, 0);
  return built;
}

// --- controls ----------------------------------------------------------------------------------------

namespace {

// A disabled control gets no state bits at all, not even kFocused, so Tree::focused passes over it
// even if the caller says it has the focus.
std::uint32_t focusStates(bool enabled, bool focused) {
  std::uint32_t states = enabled ? (kEnabled | kFocusable) : 0;
  if (enabled && focused) states |= kFocused;
  return states;
}

}  // namespace

void describeButton(Builder& builder, const Button& button, const Rect& bounds, bool focused,
                    std::function<void()> focus) {
  Element element;
  // The caption is part of the id, so a button whose caption changes counts as one element gone
  // and another come: differences reports ChildrenChanged on its container, not NameChanged.
  element.id = "button:" + button.text;
  element.role = Role::Button;
  element.name = button.text;
  element.states = focusStates(button.enabled, focused);
  element.actions = kPress | kFocus;
  element.bounds = bounds;
  Handlers handlers;
  // Pressed as a click would: nothing while disabled.
  handlers.press = [&button] { const_cast<Button&>(button).press(); };
  handlers.focus = std::move(focus);
  builder.add(std::move(element), std::move(handlers));
}

void describeLabel(Builder& builder, const Label& label, const Rect& bounds, bool status) {
  if (label.text.empty() && !status) return;  // an empty cell says nothing
  Element element;
  // The status line keeps one id whatever it says, so new text is a NameChanged, which
  // Live::Polite then sends through the spacing in publish. Other labels carry their text in the
  // id and show up as new elements instead.
  element.id = status ? "status" : "label:" + label.text;
  element.role = status ? Role::Status : Role::Label;
  element.name = label.text;
  element.live = status ? Live::Polite : Live::Off;
  element.bounds = bounds;
  builder.add(std::move(element));
}

void describeEntry(Builder& builder, TextEntry& entry, const Rect& bounds, bool focused, std::function<void()> focus) {
  Element element;
  // Named after the placeholder and not the content, so typing leaves the id alone and is reported
  // as ValueChanged.
  element.id = "entry:" + entry.placeholder;
  element.role = Role::Entry;
  element.name = entry.placeholder;
  element.value = entry.text();
  element.states = focusStates(true, focused) | kEditable;
  element.actions = kSetText | kFocus;
  element.bounds = bounds;
  Handlers handlers;
  handlers.setText = [&entry](const std::string& text) { entry.setText(text); };
  handlers.focus = std::move(focus);
  builder.add(std::move(element), std::move(handlers));
}

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character. All others start one, so counting those
// counts code points.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// The byte where character `index` starts (the text's size past its end).
std::size_t byteOfCharacter(std::string_view text, std::size_t index) {
  // Only starting bytes are counted. In "aéb", whose bytes are a, C3, A9 and b, index 2 passes a
  // and C3, skips A9 and returns 3, the byte of b.
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if (continuationByte(text[at])) continue;
    if (seen++ == index) return at;
  }
  return text.size();
}

}  // namespace

// Takes the characters from `start` up to but not including `end`, counted in code points. An
// empty or reversed range gives an empty string, and an end past the text stops at its last
// character.
std::string characters(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end) return {};
  const std::size_t from = byteOfCharacter(text, start);
  // Counts on from `from` rather than from the beginning again. For characters 1 to 2 of "aéb",
  // `from` is 1, the rest is "éb" whose character 1 starts at byte 2, so `to` is 3 and the two
  // bytes of é are returned.
  const std::size_t to = from + byteOfCharacter(text.substr(from), end - start);
  return std::string(text.substr(from, to - from));
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continuationByte(c); }));
}

void describeTextArea(Builder& builder, const TextArea& area, std::string name, const Rect& bounds, bool focused) {
  Element element;
  element.id = "text:" + name;
  element.role = Role::TextPanel;
  element.name = std::move(name);
  // Empty, it reads as what it will hold, as it is drawn. Never copied whole: a summary of a million
  // finds is hundreds of megabytes, and a tree is built per frame.
  const std::string_view shown = area.text().empty() ? std::string_view(area.placeholder) : std::string_view(area.text());
  // The cut is first made by bytes and may fall inside a character. While the first byte left out
  // continues a character, the cut moves back, so the excerpt ends on a whole one and stays valid
  // UTF-8.
  std::size_t excerpt = std::min(shown.size(), kValueExcerpt);
  while (excerpt < shown.size() && excerpt > 0 && continuationByte(shown[excerpt])) --excerpt;
  element.value = std::string(shown.substr(0, excerpt));
  // The excerpt alone would hide a change further down the text. differences compares this
  // revision as well, so such a change is still reported as ValueChanged.
  element.textRevision = area.revision();
  element.states = kEnabled | kMultiLine | (focused ? kFocused : 0);
  element.live = Live::Polite;
  element.bounds = bounds;
  Handlers handlers;
  // Read when the handler is called, not when the tree is built, so text and characterCount answer
  // from what the area holds at that moment, while the element's value stays as it was at the last
  // publish.
  const auto whole = [&area] { return area.text().empty() ? std::string_view(area.placeholder) : std::string_view(area.text()); };
  handlers.text = [whole](std::size_t start, std::size_t end) { return characters(whole(), start, end); };
  handlers.characterCount = [whole] { return characterCount(whole()); };
  builder.add(std::move(element), std::move(handlers));
}

void describeProgressBar(Builder& builder, const ProgressBar& bar, const Rect& bounds) {
  Element element;
  element.id = "progress";
  element.role = Role::ProgressBar;
  element.name = "Progress";
  // An idle bar stays in the tree, marked off screen. Starting it therefore gives StateChanged
  // events for kBusy and kOffscreen, and the container's children stay the same.
  element.states = kEnabled | (bar.running ? kBusy : kOffscreen);
  element.bounds = bounds;
  builder.add(std::move(element));
}

void describeBanner(Builder& builder, const Banner& banner, const Rect& bounds) {
  // A hidden banner is left out altogether, so showing or hiding it is told as ChildrenChanged on
  // its container.
  if (!banner.visible) return;
  Element element;
  element.id = "banner";
  element.role = Role::Banner;
  element.name = banner.label.text;
  element.bounds = bounds;
  builder.add(std::move(element));
}

// Builds one row on request by asking the list's own updateRow, which is why the tree need not
// hold the rows. Gives nothing when the index is past the end or the list has no rowCount.
std::optional<RowInfo> checkListRow(CheckList& list, std::size_t index, std::optional<std::size_t> firstShown,
                                    std::size_t shownCount) {
  const std::size_t count = list.rowCount ? list.rowCount() : 0;
  if (index >= count) return std::nullopt;
  CheckList::Row row;
  if (list.updateRow) list.updateRow(static_cast<std::ptrdiff_t>(index), row);
  RowInfo info;
  info.index = index;
  info.count = count;
  // The spoken label wins over the drawn one when the list supplies it. The chosen string is moved
  // out of `row`, so neither label may be read from it afterwards.
  info.name = row.spokenLabel.empty() ? std::move(row.label) : std::move(row.spokenLabel);
  if (list.rowDetails) {
    // With the name "a.txt" and the details "a.txt\nToo long", the six characters up to and
    // including the line break go and "Too long" is left. The size is tested first so that the
    // character after the name exists.
    info.description = list.rowDetails(static_cast<std::ptrdiff_t>(index));
    // A tooltip that starts with the row's whole text says it again: the name has said it.
    if (info.description.size() > info.name.size() && info.description.compare(0, info.name.size(), info.name) == 0 &&
        info.description[info.name.size()] == '\n') {
      info.description.erase(0, info.name.size() + 1);
    }
  }
  info.states = kEnabled | kFocusable | kCheckable | (row.checked ? kChecked : 0);
  if (list.highlighted() == index) info.states |= kSelected;
  // The lower bound is tested before subtracting, since an unsigned difference would wrap round to
  // a huge number. With a first row of 10 and 5 shown, rows 10 to 14 count as on screen. Without a
  // first row, no row does.
  const bool shown = firstShown && index >= *firstShown && index - *firstShown < shownCount;
  if (!shown) info.states |= kOffscreen;
  return info;
}

void describeCheckList(Builder& builder, CheckList& list, std::string name, const Rect& bounds, bool focused,
                       std::size_t firstShown, std::size_t shownCount, std::function<void()> focus,
                       std::function<void(std::size_t)> scrollTo) {
  Element element;
  element.id = "list:" + name;
  element.role = Role::List;
  element.name = std::move(name);
  element.states = focusStates(true, focused);
  element.actions = kFocus;
  element.bounds = bounds;
  ListInfo info;
  info.count = list.rowCount ? list.rowCount() : 0;
  // Clamped in this order so that the subtraction on the next line cannot go below zero. With 100
  // rows, a first row of 90 and 20 shown, 10 are reported; a first row of 120 becomes 100, with
  // none shown.
  info.firstShown = std::min(firstShown, info.count);
  info.shownCount = std::min(shownCount, info.count - info.firstShown);
  info.highlighted = list.highlighted();
  info.revision = list.revision();
  element.list = info;
  Handlers handlers;
  handlers.focus = std::move(focus);
  // The visible range is the one from when the tree was built, but the row's content and the count
  // are read from the list at the time of the call.
  handlers.row = [&list, first = info.firstShown, shown = info.shownCount](std::size_t index) {
    return checkListRow(list, index, first, shown);
  };
  handlers.setRowChecked = [&list](std::size_t index, bool checked) {
    // The list may have shrunk since the tree was built, so the index is checked again against its
    // present count.
    if (!list.rowCount || index >= list.rowCount() || !list.updateRow) return;
    CheckList::Row row;
    list.updateRow(static_cast<std::ptrdiff_t>(index), row);
    // Calls the row's callback only when the state would really change, so asking twice for the
    // same state has no second effect.
    if (row.onCheckedChanged && row.checked != checked) row.onCheckedChanged(checked);
  };
  // Copied here because the next handler moves scrollTo away, so these two assignments must keep
  // their order. An empty scrollTo leaves revealRow empty, and act then answers that the list
  // cannot do that.
  handlers.revealRow = scrollTo;
  handlers.selectRow = [&list, scrollTo = std::move(scrollTo)](std::size_t index) {
    if (!list.rowCount || index >= list.rowCount()) return;
    list.highlight(index);
    if (scrollTo) scrollTo(index);
  };
  builder.add(std::move(element), std::move(handlers));
}

// --- dialogs and pickers -----------------------------------------------------------------------------

namespace {

Handlers pressing(std::function<void()> press) {
  Handlers handlers;
  handlers.press = std::move(press);
  return handlers;
}

// These buttons offer pressing alone: no focus state and no focus action. One that is disabled
// still appears in the tree, without kEnabled.
Element dialogButton(std::string text, bool enabled) {
  Element element;
  element.id = "button:" + text;
  element.role = Role::Button;
  element.name = std::move(text);
  element.states = focusStates(enabled, false);
  element.actions = kPress;
  return element;
}

void describeMessage(Builder& builder, OverlayDialogs& dialogs, std::uint64_t id, const OverlayDialogs::Message& message,
                     const Rect& window) {
  Element dialog;
  // The overlay's number goes into the id, so two messages with the same title and buttons remain
  // separate elements.
  dialog.id = "dialog" + std::to_string(id);
  dialog.role = Role::Dialog;
  dialog.name = message.title;
  dialog.description = message.message;
  dialog.states = kEnabled | kModal;
  dialog.bounds = window;
  builder.open(std::move(dialog));
  Element text;
  text.id = "message";
  text.role = Role::Label;
  text.name = message.message;
  builder.add(std::move(text));
  // The handlers hold the overlay's id and not the message, so the answer is looked up by number
  // in the dialogs when the button is pressed.
  const auto answer = [&dialogs, id](bool yes) { return [&dialogs, id, yes] { dialogs.answer(id, yes); }; };
  if (message.kind == OverlayDialogs::MessageKind::Confirm) {
    builder.add(dialogButton(std::string(dialogs.word(Word::No)), true), pressing(answer(false)));
    builder.add(dialogButton(std::string(dialogs.word(Word::Yes)), true), pressing(answer(true)));
  } else {
    builder.add(dialogButton(std::string(dialogs.word(Word::Ok)), true), pressing(answer(true)));
  }
  builder.close();
}

void describePicker(Builder& builder, OverlayDialogs& dialogs, std::uint64_t id, OverlayDialogs::PickerOverlay& overlay,
                    const Rect& window) {
  Picker& picker = overlay.picker;
  Element dialog;
  dialog.id = "picker" + std::to_string(id);
  dialog.role = Role::Dialog;
  dialog.name = overlay.title;
  dialog.description = picker.folder();
  dialog.states = kEnabled | kModal;
  dialog.bounds = window;
  builder.open(std::move(dialog));

  Element up = dialogButton("Up", picker.canGoUp());
  Handlers upHandlers;
  upHandlers.press = [&picker] {
    // Checked again at the press, because the picker may have reached the top folder since this
    // tree was built.
    if (picker.canGoUp()) picker.goUp();
  };
  builder.add(std::move(up), std::move(upHandlers));

  Element path;
  path.id = "entry:path";
  path.role = Role::Entry;
  path.name = "Path";
  path.value = picker.pathField;
  if (picker.pathError()) path.description = picker.pathError()->text;
  path.states = kEnabled | kFocusable | kEditable;
  path.actions = kSetText;
  Handlers pathHandlers;
  // A path set from outside is opened as one typed and ended with Enter: a screen reader's user
  // types into the field and the picker goes there, as for a sighted one.
  pathHandlers.setText = [&dialogs, &overlay, id](const std::string& text) {
    overlay.picker.pathField = text;
    const Picker::Typed outcome = overlay.picker.openTyped(text);
    // Typing the path of a file completes the dialog only when a file is being opened. In the
    // other modes the picker stays open for its confirm button. Confirming comes last, after the
    // final use of `overlay`.
    if (outcome == Picker::Typed::File && overlay.picker.mode() == PickerMode::OpenFile) dialogs.confirmPicker(id);
  };
  builder.add(std::move(path), std::move(pathHandlers));

  Element entries;
  entries.id = "list:entries";
  entries.role = Role::List;
  entries.name = std::string(dialogs.word(picker.mode() == PickerMode::Folder ? Word::Folder : Word::File));
  entries.states = kEnabled | kFocusable;
  ListInfo info;
  info.count = picker.items().size();
  // All items are reported as shown, and rows here never carry kOffscreen. With checkable off,
  // rows lack kCheckable too, so act refuses to toggle them.
  info.shownCount = info.count;
  info.highlighted = picker.selected();
  info.checkable = false;
  // Tells one listing from the next even when both folders hold the same number of items, so
  // differences reports the rows as changed.
  info.revision = static_cast<std::uint64_t>(picker.listingNumber());
  entries.list = info;
  Handlers listHandlers;
  listHandlers.row = [&dialogs, &picker](std::size_t index) -> std::optional<RowInfo> {
    // Items are read live, so an index from an older listing may be past the end by now; it yields
    // no row.
    if (index >= picker.items().size()) return std::nullopt;
    const auto& item = picker.items()[index];
    RowInfo row;
    row.index = index;
    row.count = picker.items().size();
    row.name = item.name;
    row.description = std::string(dialogs.word(item.isDirectory ? Word::Folder : Word::File));
    row.states = kEnabled | kFocusable | (picker.selected() == index ? kSelected : 0);
    return row;
  };
  listHandlers.selectRow = [&picker](std::size_t index) {
    if (index < picker.items().size()) picker.select(index);
  };
  builder.add(std::move(entries), std::move(listHandlers));

  // The name field exists only while saving. It writes straight into the picker, and the confirm
  // button's enabled state follows at the next tree.
  if (picker.mode() == PickerMode::SaveFile) {
    Element name;
    name.id = "entry:name";
    name.role = Role::Entry;
    name.name = std::string(dialogs.word(Word::File));
    name.value = picker.name;
    name.states = kEnabled | kFocusable | kEditable;
    name.actions = kSetText;
    Handlers nameHandlers;
    nameHandlers.setText = [&picker](const std::string& text) { picker.name = text; };
    builder.add(std::move(name), std::move(nameHandlers));
  }
  builder.add(dialogButton(std::string(dialogs.word(Word::Cancel)), true),
              pressing([&dialogs, id] { dialogs.cancelPicker(id); }));
  const Word confirm = picker.mode() == PickerMode::SaveFile ? Word::Save : Word::Open;
  builder.add(dialogButton(std::string(dialogs.word(confirm)), picker.canConfirm()),
              pressing([&dialogs, &picker, id] {
                // The button may have been enabled when the tree was built and no longer be valid
                // now, so the picker is asked once more.
                if (picker.canConfirm()) dialogs.confirmPicker(id);
              }));
  builder.close();
}

}  // namespace

void describeOverlays(Builder& builder, OverlayDialogs& dialogs, const Rect& window) {
  // Each overlay becomes a container of its own below whatever the builder has open, in the order
  // the dialogs keep them.
  for (const auto& overlay : dialogs.overlays()) {
    if (auto* message = std::get_if<OverlayDialogs::Message>(&overlay->content)) {
      describeMessage(builder, dialogs, overlay->id, *message, window);
    } else if (auto* picker = std::get_if<OverlayDialogs::PickerOverlay>(&overlay->content)) {
      describePicker(builder, dialogs, overlay->id, *picker, window);
    }
  }
}

// --- differences -------------------------------------------------------------------------------------

std::vector<Event> differences(const Tree* before, const Tree& after) {
  // Matches elements by id and collects name, value, state and children changes in the order of
  // the new tree, with the focus change last. An element present in just one of the trees shows up
  // only through its parent's ChildrenChanged.
  std::vector<Event> events;
  const Element* focusBefore = before ? before->focused() : nullptr;
  for (const auto& element : after.elements()) {
    const Element* old = before ? before->find(element.id) : nullptr;
    if (old == nullptr) continue;  // new: its container's ChildrenChanged says so
    if (old->name != element.name) events.push_back({Event::Kind::NameChanged, element.id, 0, false, {}, element.name});
    if (old->value != element.value || old->textRevision != element.textRevision) events.push_back({Event::Kind::ValueChanged, element.id, 0, false, {}, element.value});
    // Exclusive or leaves the bits that differ. kFocused is masked out because a focus move is
    // told once, as FocusChanged, at the end rather than as two state changes.
    const std::uint32_t flipped = (old->states ^ element.states) & ~kFocused;
    // Each differing bit gives its own event carrying its new value. The test for 0 ends the loop
    // once the highest bit has been shifted out; without it, 0 <= flipped would hold for ever.
    for (std::uint32_t bit = 1; bit != 0 && bit <= flipped; bit <<= 1) {
      if ((flipped & bit) != 0) events.push_back({Event::Kind::StateChanged, element.id, bit, (element.states & bit) != 0, {}, {}});
    }
    // Children are compared by id because their indexes shift whenever something is inserted
    // earlier in the tree. The sizes are compared first, since std::equal is given no end for the
    // second range.
    const bool sameChildren =
        old->children.size() == element.children.size() &&
        std::equal(old->children.begin(), old->children.end(), element.children.begin(), [&](int a, int b) {
          return before->elements()[static_cast<std::size_t>(a)].id == after.elements()[static_cast<std::size_t>(b)].id;
        });
    // Rows are not elements, so a list's count and revision stand in for them. Rows replaced
    // without a change in number are noticed only if the revision moves.
    const bool rowsChanged = old->list && element.list &&
                             (old->list->count != element.list->count || old->list->revision != element.list->revision);
    if (!sameChildren || rowsChanged) events.push_back({Event::Kind::ChildrenChanged, element.id, 0, false, {}, {}});
  }
  // The first tree has nothing to be compared with and yields no events at all, not even for the
  // focus.
  if (before == nullptr) return events;
  for (const auto& element : before->elements()) {
    if (after.find(element.id) != nullptr) continue;
    // A container that went: its parent, if still there, has other children now.
    if (element.parent >= 0) {
      const auto& parentId = before->elements()[static_cast<std::size_t>(element.parent)].id;
      // Keeps a parent from being told twice. When a dialog closes, its buttons are passed over
      // because their parent is gone too, and the window already has its event from the first
      // loop, so a single ChildrenChanged remains.
      const bool noted = std::any_of(events.begin(), events.end(), [&](const Event& e) {
        return e.kind == Event::Kind::ChildrenChanged && e.id == parentId;
      });
      if (!noted && after.find(parentId) != nullptr) events.push_back({Event::Kind::ChildrenChanged, parentId, 0, false, {}, {}});
    }
  }
  // New children of elements that did not change otherwise.
  for (const auto& element : after.elements()) {
    if (before->find(element.id) != nullptr || element.parent < 0) continue;
    const auto& parentId = after.elements()[static_cast<std::size_t>(element.parent)].id;
    const bool noted = std::any_of(events.begin(), events.end(), [&](const Event& e) {
      return e.kind == Event::Kind::ChildrenChanged && e.id == parentId;
    });
    if (!noted && before->find(parentId) != nullptr) events.push_back({Event::Kind::ChildrenChanged, parentId, 0, false, {}, {}});
  }
  const Element* focusAfter = after.focused();
  if (focusAfter != nullptr) {
    std::optional<std::size_t> highlighted;
    if (focusAfter->list) highlighted = focusAfter->list->highlighted;
    // Inside a list the focus also moves when the highlight does: going from row 3 to row 4 of the
    // same focused list gives a FocusChanged with row 4. Gaining or losing a highlight counts as
    // well.
    const bool sameElement = focusBefore != nullptr && focusBefore->id == focusAfter->id;
    bool moved = !sameElement;
    if (sameElement && focusBefore->list) moved = highlighted.has_value() != focusBefore->list->highlighted.has_value() ||
                                               (highlighted && *highlighted != *focusBefore->list->highlighted);
    if (moved) {
      events.push_back({Event::Kind::FocusChanged, focusAfter->id, kFocused, true, highlighted, {}});
    }
  }
  return events;
}

// --- the meeting point ---------------------------------------------------------------------------------

Accessibility::Accessibility(std::function<void()> wake) : wake_(std::move(wake)) {}

// The lock is let go before wake_ is called, so whatever that sets going can take mutex_ itself.
void Accessibility::setActive(bool active) {
  {
    std::lock_guard lock(mutex_);
    active_ = active;
  }
  // The window builds its first tree at once rather than at the next input.
  if (active && wake_) wake_();
}

bool Accessibility::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

// Waits for the lock that is held while the listener is being called. Once setListener(nullptr)
// returns, no call to the former listener is running or will start. For the same reason a listener
// must not call this from inside changed.
void Accessibility::setListener(Listener* listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = listener;
}

// The caller shares ownership, so its tree stays whole and unchanged while later publishes put new
// ones in place.
std::shared_ptr<const Tree> Accessibility::snapshot() const {
  std::lock_guard lock(mutex_);
  return tree_;
}

// Returns how long until the earliest held announcement is due, or nothing when none is held. The
// caller has to publish again by then, since held announcements go out only from here.
std::optional<Accessibility::Clock::duration> Accessibility::publish(Builder::Built built, Clock::time_point now) {
  std::shared_ptr<const Tree> before;
  {
    std::lock_guard lock(mutex_);
    // Both steps happen under one lock, so snapshot never sees the moment when tree_ has been
    // emptied.
    before = std::move(tree_);
    tree_ = built.tree;
  }
  // Replaced without a lock: handlers_ belongs to the UI thread, so publish must run on the thread
  // that calls serve.
  handlers_ = std::move(built.handlers);
  auto events = differences(before.get(), *built.tree);

  // Live elements: a change is announced at once when the last announcement is old enough, and
  // otherwise held; a held one is replaced by later changes and announced when its time comes, with
  // the text of that moment.
  std::vector<Event> out;
  std::optional<Clock::duration> due;
  for (auto& event : events) {
    const bool announcing = event.kind == Event::Kind::NameChanged || event.kind == Event::Kind::ValueChanged;
    const Element* element = built.tree->find(event.id);
    if (!announcing || element == nullptr || element->live == Live::Off) {
      out.push_back(std::move(event));
      continue;
    }
    // Names and values of one element are timed apart, so a new name does not hold back a new
    // value.
    Announcement& a = announcements_[event.id + (event.kind == Event::Kind::NameChanged ? "#name" : "#value")];
    if (now - a.last >= kLiveInterval) {
      a.last = now;
      a.held.reset();
      out.push_back(std::move(event));
    } else {
      a.held = std::move(event);
    }
  }
  // Goes over announcements held from earlier publishes as well as those held just now. One whose
  // element has left the tree is dropped.
  for (auto& [key, a] : announcements_) {
    if (!a.held) continue;
    const Element* element = built.tree->find(a.held->id);
    if (element == nullptr) {
      a.held.reset();
      continue;
    }
    if (now - a.last >= kLiveInterval) {
      a.held->text = a.held->kind == Event::Kind::NameChanged ? element->name : element->value;
      out.push_back(std::move(*a.held));
      // Moving the event out does not empty the optional. Without this reset it would be announced
      // again after the next interval.
      a.held.reset();
      a.last = now;
    } else {
      const auto left = a.last + kLiveInterval - now;
      // Keeps the shortest wait: with 300 ms left for one and 120 ms for another, the caller is
      // told 120 ms.
      due = due ? std::min(*due, left) : left;
    }
  }
  if (!out.empty()) {
    std::lock_guard lock(listenerMutex_);
    // mutex_ is free by now, so the listener may call snapshot and gets the new tree. It must not
    // call perform, text or row from here, as those wait for the very thread that is calling it.
    if (listener_ != nullptr) listener_->changed(out);
  }
  return due;
}

// Runs the queued work on the UI thread and returns how many requests acted on a control. Those
// that only read return false and are not counted.
std::size_t Accessibility::serve() {
  std::deque<std::shared_ptr<Request>> pending;
  {
    std::lock_guard lock(mutex_);
    // The whole queue is taken at once so that the work runs without mutex_. Requests that arrive
    // meanwhile wait for the next serve, and a missing entry tells runOnUi that its request is
    // already under way.
    pending.swap(requests_);
  }
  std::size_t acted = 0;
  for (auto& request : pending) {
    if (request->work()) ++acted;
    std::lock_guard lock(mutex_);
    request->done = true;
  }
  if (!pending.empty()) answered_.notify_all();
  return acted;
}

// Drops what is queued without running it; the waiting callers wake, find their request not done
// and report that the window is closing. Waiters return as soon as down_ is set, so this must not
// run while serve is inside a request's work, which refers to their variables.
void Accessibility::shutDown() {
  std::deque<std::shared_ptr<Request>> pending;
  {
    std::lock_guard lock(mutex_);
    down_ = true;
    pending.swap(requests_);
  }
  answered_.notify_all();
}

// Hands work to the UI thread and blocks until it has run, so it is for other threads: on the UI
// thread it would wait for itself. Success means the work ran, not that it achieved anything;
// callers bring the result out through captured variables.
Status Accessibility::runOnUi(std::function<bool()> work) {
  auto request = std::make_shared<Request>();
  request->work = std::move(work);
  std::unique_lock lock(mutex_);
  if (down_) return Error{"the window is closing"};
  requests_.push_back(request);
  // Unlocked so that the UI thread can take the queue as soon as it is woken. If it finishes
  // before the wait below begins, the condition is already true and nothing is missed.
  lock.unlock();
  if (wake_) wake_();
  lock.lock();
  if (!answered_.wait_for(lock, kRequestWait, [&] { return request->done || down_; })) {
    // Taken back, so that it never runs after its caller gave up on it: the work refers to the
    // caller's own variables. One the UI thread has already taken is under way, and is waited for.
    const auto queued = std::find(requests_.begin(), requests_.end(), request);
    if (queued != requests_.end()) {
      requests_.erase(queued);
      return Error{"the window did not answer in time"};
    }
    answered_.wait(lock, [&] { return request->done || down_; });
  }
  // Tests done rather than down_, so work that finished just before the window closed still counts
  // as a success.
  if (!request->done) return Error{"the window is closing"};
  return {};
}

// Runs on the UI thread through serve. `status` is written only on failure, so the caller passes
// in one that already means success; the return value says whether a handler was called.
bool Accessibility::act(const std::string& id, Action action, std::optional<std::size_t> row, const std::string& text,
                        Status& status) {
  const auto it = handlers_.find(id);
  if (it == handlers_.end()) {
    status = Error{"no such element: " + id};
    return false;
  }
  // Refers into handlers_, so a handler called from here must not lead to publish, which replaces
  // that map.
  const Handlers& h = it->second;
  const auto missing = [&] {
    status = Error{"the element cannot do that: " + id};
    return false;
  };
  // With a row given, the request is about that row and the element's own press, toggle or text
  // handlers are not used.
  if (row) {
    if (!h.row) return missing();
    const auto info = h.row(*row);
    if (!info) {
      status = Error{"no row " + std::to_string(*row) + " in " + id};
      return false;
    }
    switch (action) {
      case kToggle:
        if (!h.setRowChecked || (info->states & kCheckable) == 0) return missing();
        // The new state is the opposite of the one just read from the list, not of what the
        // requester last saw.
        h.setRowChecked(*row, (info->states & kChecked) == 0);
        break;
      case kFocus:
      case kPress:
        if (!h.selectRow) return missing();
        h.selectRow(*row);
        if (h.focus) h.focus();
        break;
      case kScrollIntoView:
        if (!h.revealRow) return missing();
        h.revealRow(*row);
        break;
      // Setting text ends up here, as rows take none.
      default: return missing();
    }
    // The row's new state, told at once: its list's snapshot holds no rows to compare.
    const auto now = h.row(*row);
    // The row was read again after the toggle, so the event carries the state the list really has,
    // even if it did not take the change.
    if (now && action == kToggle) {
      std::lock_guard lock(listenerMutex_);
      if (listener_ != nullptr) {
        listener_->changed({Event{Event::Kind::RowStateChanged, id, kChecked, (now->states & kChecked) != 0, *row, {}}});
      }
    }
    return true;
  }
  switch (action) {
    case kPress:
      if (!h.press) return missing();
      h.press();
      return true;
    case kToggle:
      if (!h.toggle) return missing();
      h.toggle();
      return true;
    case kSetText:
      if (!h.setText) return missing();
      h.setText(text);
      return true;
    case kFocus:
      if (!h.focus) return missing();
      h.focus();
      return true;
    case kScrollIntoView:
      if (!h.scrollIntoView) return missing();
      h.scrollIntoView();
      return true;
  }
  return missing();
}

Status Accessibility::perform(const std::string& id, Action action, std::optional<std::size_t> row, std::string text) {
  Status outcome;
  // Two results are kept apart: `ran` tells whether the UI thread got to the request, `outcome`
  // what act made of it. The first is returned only when the request never ran.
  const Status ran = runOnUi([this, &id, action, row, &text, &outcome] { return act(id, action, row, text, outcome); });
  if (!ran) return ran;
  return outcome;
}

// `start` and `end` count characters as `characters` does, not bytes. At most kTextChunk of them
// come back at once, so a caller after more has to ask again from where the answer stopped.
Result<std::string> Accessibility::text(const std::string& id, std::size_t start, std::size_t end) {
  std::optional<std::string> out;
  const Status ran = runOnUi([this, &id, start, end, &out] {
    const auto it = handlers_.find(id);
    if (it != handlers_.end() && it->second.text) {
      out = it->second.text(start, std::min(end, start + kTextChunk));
    }
    return false;
  });
  if (!ran) return ran.error();
  // `out` stays empty when the id is unknown or its element has no text handler, while an empty
  // range of a real text area gives an empty string and no error.
  if (!out) return Error{"no long text in " + id};
  return std::move(*out);
}

Result<std::size_t> Accessibility::characterCount(const std::string& id) {
  std::optional<std::size_t> out;
  const Status ran = runOnUi([this, &id, &out] {
    const auto it = handlers_.find(id);
    if (it != handlers_.end() && it->second.characterCount) out = it->second.characterCount();
    return false;
  });
  if (!ran) return ran.error();
  if (!out) return Error{"no long text in " + id};
  return *out;
}

// Reads a row that the snapshot does not hold. The failure text is chosen on the UI thread, where
// an unknown list and an index past the end can be told apart.
Result<RowInfo> Accessibility::row(const std::string& id, std::size_t index) {
  std::optional<RowInfo> info;
  std::string failure;
  const Status ran = runOnUi([this, &id, index, &info, &failure] {
    const auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second.row) {
      failure = "no list " + id;
    } else {
      info = it->second.row(index);
      if (!info) failure = "no row " + std::to_string(index) + " in " + id;
    }
    return false;
  });
  if (!ran) return ran.error();
  if (!info) return Error{failure};
  return std::move(*info);
}

}  // namespace tessvane::ui::access
