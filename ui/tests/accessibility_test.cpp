/*
 * Builds trees of accessible elements from real controls and dialogs and checks three layers in
 * turn. First a Builder turns controls into elements with ids, states and handlers; then
 * differences() compares two such trees and yields events; last an Accessibility hub publishes
 * trees to a listener and carries requests from another thread to the one that calls serve(). A
 * tree is a snapshot, so a test that changes a control describes it again before it looks at the
 * result. Handlers lie beside the tree, keyed by the same ids, and reach the live control.
 */
#include "ui/accessibility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/memory_file_system.h"
#include "ui/overlay_dialogs.h"

namespace tessvane::ui::access {
namespace {

using namespace std::chrono_literals;

// An element names its children by index into the tree's elements(), so each index is looked up
// there. The children's order is kept, which lets a test check the order of a dialog's buttons as
// well as their presence.
std::vector<std::string> childIds(const Tree& tree, const Element& element) {
  std::vector<std::string> ids;
  for (const int c : element.children) ids.push_back(tree.elements()[static_cast<std::size_t>(c)].id);
  return ids;
}

// A list of `count` rows named by their index, checked where the index is a multiple of 3; checks
// are kept in `checked`. As the window's list does, a row's label puts a mark before its path and its
// tooltip repeats the path before the facts.
struct FakeList {
  // Every row starts unchecked, because the vector fills itself with zeros; a test that wants
  // checks writes them into `checked`. The callbacks capture `this`, so a FakeList has to stay
  // where it was built: a copy's callbacks would still use the first object.
  explicit FakeList(std::size_t count) : checked(count) {
    list.rowCount = [this] { return checked.size(); };
    list.updateRow = [this](std::ptrdiff_t i, CheckList::Row& row) {
      // Counting the fetches lets a test prove that building a tree reads no row.
      ++rowsFetched;
      const auto index = static_cast<std::size_t>(i);
      // The spoken label is the bare path and the label has a mark in front. The tests expect the
      // bare path as a row's name, so a tree that took the label instead would fail.
      row.spokenLabel = "C:/data/item" + std::to_string(index) + ".txt";
      row.label = "[n chars] " + row.spokenLabel;
      row.checked = checked[index] != 0;
      // The index is captured by value, so the callback still writes the right row after updateRow
      // has returned.
      row.onCheckedChanged = [this, index](bool on) { checked[index] = on ? 1 : 0; };
    };
    // The length is worked out from the index: "C:/data/item" and ".txt" make 16 characters and
    // the digits add the rest, so row 40 gives 16 + 2 = 18.
    list.rowDetails = [](std::ptrdiff_t i) {
      return "C:/data/item" + std::to_string(i) + ".txt\nLength: " + std::to_string(16 + std::to_string(i).size());
    };
  }
  CheckList list;
  std::vector<char> checked;
  std::size_t rowsFetched = 0;
};

Button named(std::string text) {
  Button button;
  button.text = std::move(text);
  return button;
}

// Ten controls are described and eight elements must come out, each compared in full. States are
// compared as a whole mask, so a bit too many fails as surely as a missing one.
TEST(AccessibilityTree, ControlsBecomeElementsWithTheirOwnState) {
  Button enabled = named("Scan Folder");
  Button disabled = named("Delete All");
  disabled.disable();
  Label empty{};
  Label status{"Scanning C:/data…"};
  Label count{"3 items"};
  TextEntry filter;
  filter.placeholder = "Filter results...";
  filter.setText("report");
  TextArea panel;
  panel.placeholder = "Scan results will appear here...";
  Banner hidden;
  hidden.label.text = "View only";
  hidden.visible = false;
  Banner shown;
  shown.label.text = "Requires Administrator.";
  ProgressBar bar;
  bar.start();

  // The builder's argument does not enter the ids: they start with "window" here and in the tests
  // that pass "w".
  Builder builder("Tessvane");
  // The hidden banner goes first on purpose for the ids: it must not use up "window/banner", or
  // the shown one would get a numbered id.
  describeBanner(builder, hidden, {});
  describeBanner(builder, shown, {});
  describeButton(builder, enabled, Rect{10, 20, 100, 30}, true, {});
  describeButton(builder, disabled, {}, true, {});  // a disabled control never has the keyboard
  describeLabel(builder, empty, {}, false);
  describeLabel(builder, count, {}, false);
  // The last argument makes this label a status: it is announced politely and its id is plain
  // "window/status" without the text. The id thus survives a change of wording, while the other
  // label's id contains its text.
  describeLabel(builder, status, {}, true);
  describeEntry(builder, filter, {}, false, {});
  // The panel is empty, so its placeholder is expected as the value; the entry above has text, and
  // there the placeholder gives the name instead.
  describeTextArea(builder, panel, "Results", {}, false);
  describeProgressBar(builder, bar, {});
  const auto built = builder.finish();
  const Tree& tree = *built.tree;

  struct Case {
    std::string id;
    Role role;
    std::string name;
    std::string value;
    std::uint32_t states;
    Live live;
  };
  const Case cases[] = {
      {"window/banner", Role::Banner, "Requires Administrator.", "", kEnabled, Live::Off},
      {"window/button:Scan Folder", Role::Button, "Scan Folder", "", kEnabled | kFocusable | kFocused, Live::Off},
      {"window/button:Delete All", Role::Button, "Delete All", "", 0, Live::Off},
      {"window/label:3 items", Role::Label, "3 items", "", kEnabled, Live::Off},
      {"window/status", Role::Status, "Scanning C:/data…", "", kEnabled, Live::Polite},
      {"window/entry:Filter results...", Role::Entry, "Filter results...", "report", kEnabled | kFocusable | kEditable,
       Live::Off},
      {"window/text:Results", Role::TextPanel, "Results", "Scan results will appear here...", kEnabled | kMultiLine,
       Live::Polite},
      {"window/progress", Role::ProgressBar, "Progress", "", kEnabled | kBusy, Live::Off},
  };
  // The extra one is the window itself, element 0, which is also the parent expected of each
  // control below.
  EXPECT_EQ(tree.elements().size(), std::size(cases) + 1) << "the hidden banner and the empty label are left out";
  for (const auto& c : cases) {
    const Element* e = tree.find(c.id);
    // The assertion ends the test on a missing id, so the lines after it, and the unchecked find()
    // calls after the loop, have an element to read.
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->role, c.role) << c.id;
    EXPECT_EQ(e->name, c.name) << c.id;
    EXPECT_EQ(e->value, c.value) << c.id;
    EXPECT_EQ(e->states, c.states) << c.id;
    EXPECT_EQ(e->live, c.live) << c.id;
    EXPECT_EQ(e->parent, 0) << c.id;
  }
  EXPECT_EQ(tree.find("window/button:Scan Folder")->bounds.width, 100);
  EXPECT_EQ(tree.focused()->id, "window/button:Scan Folder");
}

// The element carries only an excerpt of the text, and the rest is read through the handlers by
// character position. Positions count characters, not bytes: "Zeile 0 ä漢" with its line break is
// 11 characters but 8 + 2 + 3 + 1 = 14 bytes, so range 8 to 11 must give "ä漢" and the break.
TEST(AccessibilityTree, APanelsLongTextIsReadInPiecesAndNeverCopiedWhole) {
  TextArea panel;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Zeile " + std::to_string(i) + " ä漢\n";  // 2- and 3-byte characters
  panel.setText(text);
  Builder builder("w");
  describeTextArea(builder, panel, "Scan results", {}, false);
  const auto built = builder.finish();
  const Element& element = built.tree->elements()[1];
  EXPECT_LE(element.value.size(), kValueExcerpt);
  EXPECT_EQ(text.compare(0, element.value.size(), element.value), 0) << "the excerpt is the text's beginning";
  // A round trip: as many characters as the excerpt has, taken from the full text, must give the
  // same bytes.
  EXPECT_EQ(characters(text, 0, characterCount(element.value)), element.value) << "cut between characters";
  EXPECT_EQ(element.textRevision, panel.revision());

  const Handlers& h = built.handlers.at(element.id);
  const std::size_t count = characterCount(text);
  EXPECT_EQ(h.characterCount(), count);
  struct Case {
    std::size_t start, end;
    std::string expected;
  };
  // The last cases cover the edges: an end past the text is cut back to it, a start at the very
  // end gives nothing, and so does an empty range.
  const Case cases[] = {
      {0, 8, "Zeile 0 "},
      {8, 11, "ä漢\n"},
      {count - 3, count + 100, "ä漢\n"},
      {count, count + 5, ""},
      {5, 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(h.text(c.start, c.end), c.expected) << c.start << ".." << c.end;

  // The excerpt holds the text's beginning, so words added at the end leave it as it was. The
  // element's textRevision is there to tell the two trees apart.
  panel.append("more");
  Builder again("w");
  describeTextArea(again, panel, "Scan results", {}, false);
  const auto appended = again.finish();
  const auto events = differences(built.tree.get(), *appended.tree);
  ASSERT_EQ(events.size(), 1u) << "an append past the excerpt is a change all the same";
  EXPECT_EQ(events[0].kind, Event::Kind::ValueChanged);
}

// An id is the path of its containers plus the element's own part, and a number is added only when
// that full path is taken.
TEST(AccessibilityTree, IdsStayUniqueAndFollowTheirContainer) {
  Builder builder("w");
  Element group;
  group.id = "group:Actions";
  group.role = Role::Group;
  // Elements added from here until close() become children of the group; without the matching
  // close() the last button would land in the group too.
  builder.open(group);
  Element ok;
  ok.id = "button:OK";
  builder.add(ok);
  // The same element a second time in the same container: its path is taken, so it becomes
  // "button:OK#2".
  builder.add(ok);
  builder.close();
  // Same part again, but directly under the window, where the path is free and needs no number.
  builder.add(ok);
  const auto built = builder.finish();
  const Element* g = built.tree->find("window/group:Actions");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(childIds(*built.tree, *g),
            (std::vector<std::string>{"window/group:Actions/button:OK", "window/group:Actions/button:OK#2"}));
  EXPECT_NE(built.tree->find("window/button:OK"), nullptr);
}

// The list is a single element that knows its count, the range on screen and the highlight; a row
// is made only when the handler is asked for its index.
TEST(AccessibilityTree, AMillionRowsAreOneElementAndAnyRowIsReadByIndex) {
  FakeList rows(1'000'000);
  rows.list.highlight(999'998);
  Builder builder("w");
  // The numbers are the first row on screen and how many are shown: 40 and 25 mean rows 40 to 64,
  // so 65 is the first one below that counts as off screen.
  describeCheckList(builder, rows.list, "Finds", {}, true, 40, 25, {}, {});
  auto built = builder.finish();
  ASSERT_EQ(built.tree->elements().size(), 2u) << "no element per row";
  EXPECT_EQ(rows.rowsFetched, 0u) << "building the tree reads no row";
  const Element& list = built.tree->elements()[1];
  ASSERT_TRUE(list.list);
  EXPECT_EQ(list.list->count, 1'000'000u);
  EXPECT_EQ(list.list->firstShown, 40u);
  EXPECT_EQ(list.list->shownCount, 25u);
  EXPECT_EQ(list.list->highlighted, 999'998u);

  const auto& rowOf = built.handlers.at(list.id).row;
  struct Case {
    std::size_t index;
    std::string name;
    std::uint32_t states;
  };
  const std::uint32_t base = kEnabled | kFocusable | kCheckable;
  const Case cases[] = {
      {0, "C:/data/item0.txt", base | kChecked | kOffscreen},
      {40, "C:/data/item40.txt", base},
      {64, "C:/data/item64.txt", base},
      {65, "C:/data/item65.txt", base | kOffscreen},
      {999'998, "C:/data/item999998.txt", base | kSelected | kOffscreen},
      {999'999, "C:/data/item999999.txt", base | kChecked | kOffscreen},
  };
  // The checks are set after the tree was finished, so the row handler must read them when asked.
  // Of the six indexes only 0 and 999,999 are multiples of 3, which matches the two cases that
  // expect kChecked.
  for (auto& c : cases) rows.checked[c.index] = c.index % 3 == 0 ? 1 : 0;
  for (const auto& c : cases) {
    const auto row = rowOf(c.index);
    ASSERT_TRUE(row) << c.index;
    EXPECT_EQ(row->index, c.index);
    EXPECT_EQ(row->count, 1'000'000u);
    EXPECT_EQ(row->name, c.name);
    // The details begin with the path, which is already the row's name, so only what follows the
    // first line is expected as the description.
    EXPECT_EQ(row->description, "Length: " + std::to_string(16 + std::to_string(c.index).size()));
    EXPECT_EQ(row->states, c.states) << c.index;
  }
  EXPECT_FALSE(rowOf(1'000'000)) << "past the end";
}

// From row 8 the window has room for 25, but the list ends after 10 rows, so 10 - 8 = 2 are shown.
TEST(AccessibilityTree, AShortListClampsWhatIsOnScreen) {
  FakeList rows(10);
  Builder builder("w");
  describeCheckList(builder, rows.list, "Finds", {}, false, 8, 25, {}, {});
  const auto built = builder.finish();
  EXPECT_EQ(built.tree->elements()[1].list->firstShown, 8u);
  EXPECT_EQ(built.tree->elements()[1].list->shownCount, 2u);
}

// Dialogs over a file system in memory, with a real preferences folder in the temporary directory.
// The dialogs are built from the file system, the queue and the preferences, so `dialogs` must
// stay declared after these three.
class AccessibilityDialogsTest : public ::testing::Test {
 protected:
  AccessibilityDialogsTest() {
    std::filesystem::remove_all(prefsFolder);
    fs.addDirectory("C:\\Users\\me\\Documents");
    fs.addDirectory("C:\\Users\\me\\Music");
    fs.setHomeFolder("C:\\Users\\me");
  }
  ~AccessibilityDialogsTest() override { std::filesystem::remove_all(prefsFolder); }

  // Each call describes the overlays as they are now; a tree from an earlier call does not follow
  // later changes.
  Builder::Built describe() {
    Builder builder("w");
    describeOverlays(builder, dialogs, Rect{0, 0, 800, 600});
    return builder.finish();
  }

  std::filesystem::path prefsFolder = std::filesystem::temp_directory_path() / "tessvane-ui-accessibility";
  platform::MemoryFileSystem fs;
  TaskQueue tasks;
  Preferences preferences{prefsFolder / "preferences"};
  OverlayDialogs dialogs{fs, tasks, preferences, Language::English};
};

// Two overlays are open so that the order can be seen: the confirmation was shown last and must be
// the window's last child. Answering it closes it alone and leaves the information dialog.
TEST_F(AccessibilityDialogsTest, AConfirmationIsAModalDialogAnsweredByItsButtons) {
  std::vector<bool> answers;
  dialogs.showInformation("Scan", "Done.");
  dialogs.showConfirm("Confirm Delete", "Delete 2 items?", [&](bool yes) { answers.push_back(yes); });
  auto built = describe();
  const Tree& tree = *built.tree;
  const Element& window = tree.elements()[0];
  ASSERT_EQ(window.children.size(), 2u) << "one dialog element per overlay, topmost last";
  const Element& confirm = tree.elements()[static_cast<std::size_t>(window.children[1])];
  EXPECT_EQ(confirm.role, Role::Dialog);
  EXPECT_EQ(confirm.name, "Confirm Delete");
  EXPECT_EQ(confirm.description, "Delete 2 items?");
  EXPECT_NE(confirm.states & kModal, 0u);
  EXPECT_EQ(childIds(tree, confirm), (std::vector<std::string>{confirm.id + "/message", confirm.id + "/button:No",
                                                                confirm.id + "/button:Yes"}));
  built.handlers.at(confirm.id + "/button:Yes").press();
  // Runs what the press has queued, on this thread, before the answer is looked at.
  tasks.runPending();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(dialogs.overlays().size(), 1u);
}

// The picker opens in the home folder, so its list holds the two folders made by the fixture. The
// path is then typed through the entry's handler and confirmed through the button's, with no mouse
// or keyboard.
TEST_F(AccessibilityDialogsTest, AFolderPickerTakesATypedPathAndOpensIt) {
  std::optional<Dialogs::FolderResult> chosen;
  dialogs.showFolderOpen([&](Dialogs::FolderResult r) { chosen = std::move(r); });
  auto built = describe();
  const Tree& tree = *built.tree;
  const Element& picker = tree.elements()[static_cast<std::size_t>(tree.elements()[0].children.at(0))];
  EXPECT_EQ(picker.role, Role::Dialog);
  const Element* entries = tree.find(picker.id + "/list:entries");
  ASSERT_NE(entries, nullptr);
  ASSERT_TRUE(entries->list);
  const auto rowOf = built.handlers.at(entries->id).row;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries->list->count; ++i) names.push_back(rowOf(i)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Documents", "Music"}));
  EXPECT_EQ(rowOf(0)->description, "Folder");

  built.handlers.at(picker.id + "/entry:path").setText("C:\\Users\\me\\Music");
  // The handler changed the live entry, so a new tree is needed to see the typed path in it.
  const auto after = describe();
  EXPECT_EQ(after.tree->find(picker.id + "/entry:path")->value, "C:\\Users\\me\\Music");
  after.handlers.at(picker.id + "/button:Open").press();
  tasks.runPending();
  // `chosen` is set once the callback has run, and `*chosen` tells whether a folder was picked.
  // The path comes back with forward slashes though it was typed with backslashes.
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ(**chosen, "C:/Users/me/Music");
}

// The label is a status, so its id is the same for each text and a new text shows up as a change
// of name. The controls end with this function, so the result serves for comparing and publishing,
// not for running its handlers.
Builder::Built oneLabel(const std::string& status, bool buttonFocused, bool buttonEnabled = true) {
  Builder builder("w");
  Label label{status};
  Button button = named("Scan Folder");
  button.enabled = buttonEnabled;
  describeLabel(builder, label, {}, true);
  describeButton(builder, button, {}, buttonFocused, {});
  return builder.finish();
}

TEST(AccessibilityDifferences, NamesStatesAndFocusChangesAreEvents) {
  using Kind = Event::Kind;
  const auto a = oneLabel("Ready", false);
  const auto b = oneLabel("Scanning", true);
  const auto c = oneLabel("Scanning", false, false);
  const auto first = differences(nullptr, *a.tree);
  EXPECT_TRUE(first.empty()) << "a first tree has nothing to compare with";

  // The focused bit is set in the new tree too, yet only FocusChanged is expected for it, with no
  // state event beside it.
  const auto ab = differences(a.tree.get(), *b.tree);
  ASSERT_EQ(ab.size(), 2u);
  EXPECT_EQ(ab[0].kind, Kind::NameChanged);
  EXPECT_EQ(ab[0].text, "Scanning");
  EXPECT_EQ(ab[1].kind, Kind::FocusChanged);
  EXPECT_EQ(ab[1].id, "window/button:Scan Folder");

  const auto bc = differences(b.tree.get(), *c.tree);
  std::vector<std::pair<std::uint32_t, bool>> flips;
  for (const auto& e : bc) {
    EXPECT_EQ(e.kind, Kind::StateChanged);
    flips.emplace_back(e.state, e.on);
  }
  // The button was focused and is now disabled without focus. Two state bits are reported as going
  // off; the lost focus gives no event, since nothing else gained it.
  EXPECT_EQ(flips, (std::vector<std::pair<std::uint32_t, bool>>{{kEnabled, false}, {kFocusable, false}}));
}

TEST(AccessibilityDifferences, AListsHighlightIsItsFocusAndItsRowsChangingAreChildrenChanging) {
  FakeList rows(100);
  // The range on screen is the same in each call, so the trees differ only by what the test did to
  // the list in between.
  const auto build = [&] {
    Builder builder("w");
    describeCheckList(builder, rows.list, "Finds", {}, true, 0, 10, {}, {});
    return builder.finish();
  };
  const auto a = build();
  rows.list.highlight(7);
  const auto b = build();
  rows.list.refresh();
  const auto c = build();
  const auto ab = differences(a.tree.get(), *b.tree);
  ASSERT_EQ(ab.size(), 1u);
  EXPECT_EQ(ab[0].kind, Event::Kind::FocusChanged);
  EXPECT_EQ(ab[0].row, 7u);
  const auto bc = differences(b.tree.get(), *c.tree);
  ASSERT_EQ(bc.size(), 1u);
  EXPECT_EQ(bc[0].kind, Event::Kind::ChildrenChanged);
}

// Keeps the events of each call in one sequence, so a test can look at what was told over a whole
// run of publishes.
struct Recorder final : Listener {
  void changed(const std::vector<Event>& events) override { all.insert(all.end(), events.begin(), events.end()); }
  std::vector<std::string> announced() const {
    std::vector<std::string> out;
    for (const auto& e : all) {
      if (e.kind == Event::Kind::NameChanged) out.push_back(e.text);
    }
    return out;
  }
  std::vector<Event> all;
};

// The test passes its own times to publish(), so three seconds of scanning take no waiting. There
// are 187 frames (187 × 16 ms = 2,992 ms) and only two or three announcements may come of them.
TEST(AccessibilityLive, AStatusThatChangesEveryFrameIsAnnouncedNowAndThenWithItsLatestText) {
  Accessibility hub({});
  Recorder recorder;
  hub.setListener(&recorder);
  const auto t0 = Accessibility::Clock::time_point{} + 100s;
  EXPECT_FALSE(hub.publish(oneLabel("Ready", false), t0));
  std::optional<Accessibility::Clock::duration> due;
  // A scan: a new status line every 16 ms for three seconds.
  int frame = 0;
  for (auto t = t0 + 16ms; t < t0 + 3s; t += 16ms) due = hub.publish(oneLabel("Scanned " + std::to_string(++frame), false), t);
  const auto during = recorder.announced();
  ASSERT_GE(during.size(), 2u);
  EXPECT_LE(during.size(), 3u) << "about one announcement per interval, not one per frame";
  EXPECT_EQ(during[0], "Scanned 1");
  ASSERT_TRUE(due) << "the last change is held back, and the window is told when it is due";
  // The scan ends; the window draws again when told to, with the status settled.
  const auto settled = t0 + 3s + *due;
  // `due` counts from the last frame at 2,992 ms, so this moment lies 8 ms beyond it. The status
  // has changed meanwhile, and the new text is announced rather than the one held back.
  hub.publish(oneLabel("Ready", false), settled);
  EXPECT_EQ(recorder.announced().back(), "Ready");
  EXPECT_FALSE(hub.publish(oneLabel("Ready", false), settled + 5s)) << "nothing held any more";
}

// A second thread plays the assistive side. Each perform() or row() waits there until serve() runs
// on this thread, so the controls are touched only by the thread that owns them.
TEST(AccessibilityRequests, ActionsAndRowsRunOnTheUiThreadThatServesThem) {
  std::atomic<int> wakes{0};
  Accessibility hub([&] { ++wakes; });
  FakeList rows(10'000);
  int presses = 0;
  Button button = named("Scan Folder");
  const auto uiThread = std::this_thread::get_id();
  std::thread::id ranOn;
  button.onPress = [&] {
    ++presses;
    ranOn = std::this_thread::get_id();
  };
  Recorder recorder;
  hub.setListener(&recorder);
  int focusCalls = 0;
  std::optional<std::size_t> revealed;
  Builder builder("w");
  describeButton(builder, button, {}, false, {});
  describeCheckList(builder, rows.list, "Finds", {}, false, 0, 20, [&] { ++focusCalls; },
                    [&](std::size_t index) { revealed = index; });
  hub.publish(builder.finish());

  std::atomic<bool> finished{false};
  // The adapter thread writes these and the test reads them after join(), which makes its writes
  // visible here.
  Status pressed;
  Status toggled;
  Status missing;
  Status shown;
  std::optional<std::size_t> highlightedAfterShow;
  std::optional<std::size_t> revealedAfterShow;
  Status focused;
  Result<RowInfo> row = Error{"not read"};
  std::thread adapter([&] {
    pressed = hub.perform("window/button:Scan Folder", kPress);
    row = hub.row("window/list:Finds", 9'999);
    toggled = hub.perform("window/list:Finds", kToggle, 9'998);
    missing = hub.perform("window/button:Gone", kPress);
    shown = hub.perform("window/list:Finds", kScrollIntoView, 500);
    // Read between two requests, while the UI thread has nothing to do for this one. The next
    // request moves both values, so the state after kScrollIntoView has to be copied now.
    highlightedAfterShow = rows.list.highlighted();
    revealedAfterShow = revealed;
    focused = hub.perform("window/list:Finds", kFocus, 42);
    finished = true;
  });
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Serving in a loop is what lets the adapter go on: each of its requests stays open until a
  // serve() takes it.
  while (!finished && std::chrono::steady_clock::now() < until) {
    hub.serve();
    std::this_thread::sleep_for(1ms);
  }
  adapter.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(ranOn, uiThread);
  ASSERT_TRUE(row) << row.error().text;
  EXPECT_EQ(row->name, "C:/data/item9999.txt");
  EXPECT_EQ(row->count, 10'000u);
  ASSERT_TRUE(toggled) << toggled.error().text;
  EXPECT_EQ(rows.checked[9'998], 1);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(shown);
  EXPECT_EQ(revealedAfterShow, 500u);
  EXPECT_FALSE(highlightedAfterShow) << "scrolled into view, not highlighted";
  ASSERT_TRUE(focused);
  EXPECT_EQ(rows.list.highlighted(), 42u);
  EXPECT_EQ(focusCalls, 1) << "a row given the focus gives its list the keyboard";
  EXPECT_EQ(revealed, 42u) << "and is scrolled into view";
  EXPECT_GE(wakes.load(), 4);
  // The first tree has nothing to compare with and no second one is published, so the toggled row
  // is the only event. The highlight moved by kFocus would show up with the next tree.
  ASSERT_EQ(recorder.all.size(), 1u) << "the toggled row's new state is told";
  EXPECT_EQ(recorder.all[0].kind, Event::Kind::RowStateChanged);
  EXPECT_EQ(recorder.all[0].row, 9'998u);
  EXPECT_TRUE(recorder.all[0].on);
}

// Covers both sides of shutDown(): a request made before it must be let go, and one made after it
// must fail without waiting, since nobody calls serve() here.
TEST(AccessibilityRequests, ARequestFailsAtOnceOnceTheWindowIsGoing) {
  Accessibility hub({});
  std::atomic<bool> started{false};
  Status waiting;
  std::thread adapter([&] {
    started = true;
    waiting = hub.perform("window/button:Scan Folder", kPress);
  });
  while (!started) std::this_thread::yield();
  // `started` is set just before the request is made, so seeing it does not prove that the request
  // waits yet; the pause gives it time to get there.
  std::this_thread::sleep_for(20ms);
  hub.shutDown();
  adapter.join();
  EXPECT_FALSE(waiting);
  EXPECT_FALSE(hub.perform("window/button:Scan Folder", kPress));
}

}  // namespace
}  // namespace tessvane::ui::access
