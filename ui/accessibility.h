// The window as a screen reader sees it: one tree of elements (roles, names, states, values,
// descriptions, actions), built on the UI thread from the controls' own state after a frame is drawn,
// and published as an immutable snapshot that platform adapters (AT-SPI, UI Automation) read from
// their own threads. Only actions and rows call back into the application, and they do so on the UI
// thread: an adapter asks through `Accessibility::perform` / `row` and waits, bounded, for the answer.
//
// A list exposes its count and the rows on screen; any other row is read by index when asked for, so
// that a million finds cost no element each. Nothing here calls ImGui.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "ui/controls.h"
#include "ui/layout.h"

namespace tessvane::ui {

class OverlayDialogs;

namespace access {

enum class Role : std::uint8_t {
  Window,
  Group,        // a card: its title names what it holds
  Banner,       // a notice across the window
  Button,
  Label,
  Status,       // the status line
  Entry,        // a one-line text field
  TextPanel,    // read-only multi-line text
  ProgressBar,
  List,
  Row,          // a list's row: checkable when the list has check boxes
  Dialog,
};

[[nodiscard]] std::string_view roleName(Role role);

// States as bits, so that a difference between two snapshots is one XOR.
inline constexpr std::uint32_t kEnabled = 1u << 0;
inline constexpr std::uint32_t kFocusable = 1u << 1;
inline constexpr std::uint32_t kFocused = 1u << 2;
inline constexpr std::uint32_t kCheckable = 1u << 3;
inline constexpr std::uint32_t kChecked = 1u << 4;
inline constexpr std::uint32_t kSelected = 1u << 5;
inline constexpr std::uint32_t kOffscreen = 1u << 6;
inline constexpr std::uint32_t kEditable = 1u << 7;
inline constexpr std::uint32_t kMultiLine = 1u << 8;
inline constexpr std::uint32_t kModal = 1u << 9;
inline constexpr std::uint32_t kBusy = 1u << 10;

enum Action : std::uint32_t {
  kPress = 1u << 0,
  kToggle = 1u << 1,
  kSetText = 1u << 2,
  kFocus = 1u << 3,
  kScrollIntoView = 1u << 4,
};

// How changes of an element's name or value are announced: not at all, or when the reader is idle.
enum class Live : std::uint8_t { Off, Polite };

struct ListInfo {
  std::size_t count = 0;
  std::size_t firstShown = 0;  // rows [firstShown, firstShown + shownCount) are on screen
  std::size_t shownCount = 0;
  std::optional<std::size_t> highlighted;
  bool checkable = true;
  std::uint64_t revision = 0;  // changes whenever the rows' content or count may have changed
};

struct Element {
  std::string id;  // stable while the control exists: adapters keep it as the element's identity
  Role role = Role::Label;
  std::string name;
  std::string description;
  // An entry's text; of a panel, whose text may run to hundreds of megabytes, only its beginning (what a
  // change announces): the whole is read through Handlers::text.
  std::string value;
  std::uint64_t textRevision = 0;  // changes with the text, however little of it `value` holds
  std::uint32_t states = kEnabled;
  std::uint32_t actions = 0;
  Live live = Live::Off;
  Rect bounds;  // window pixels, as last drawn
  int parent = -1;
  std::vector<int> children;
  std::optional<ListInfo> list;
};

// One row of a list, read by index.
struct RowInfo {
  std::size_t index = 0;
  std::size_t count = 0;   // rows in the list: the row is "index + 1 of count"
  std::string name;        // the row's text as written
  std::string description; // what its tooltip says
  std::uint32_t states = kEnabled;
};

// An immutable snapshot of the window. Element 0 is the window itself.
class Tree {
 public:
  [[nodiscard]] const std::vector<Element>& elements() const { return elements_; }
  [[nodiscard]] const Element* find(std::string_view id) const;
  [[nodiscard]] int indexOf(std::string_view id) const;
  // The focused element: the deepest one holding kFocused, or nothing.
  [[nodiscard]] const Element* focused() const;

 private:
  friend class Builder;
  std::vector<Element> elements_;
  std::unordered_map<std::string, int> byId_;
};

// What an element does when an adapter acts on it; runs on the UI thread only.
struct Handlers {
  std::function<void()> press;
  std::function<void()> toggle;
  std::function<void(const std::string&)> setText;
  std::function<void()> focus;
  std::function<void()> scrollIntoView;
  // Long text: characters [start, end) (end past the text: to its end), and how many there are.
  std::function<std::string(std::size_t start, std::size_t end)> text;
  std::function<std::size_t()> characterCount;
  // Lists: a row by index (nothing past the end), and the row actions.
  std::function<std::optional<RowInfo>(std::size_t)> row;
  std::function<void(std::size_t, bool checked)> setRowChecked;
  std::function<void(std::size_t)> selectRow;  // highlight: the row becomes the list's focus
  std::function<void(std::size_t)> revealRow;  // scrolled into view, nothing else
};

// Builds a tree on the UI thread: containers are opened and closed, leaves added, each to the
// container open at the time. Ids are made unique by their container's id, so two buttons of the
// same text in two dialogs differ.
class Builder {
 public:
  explicit Builder(std::string windowName);

  // The new element's index.
  int add(Element element, Handlers handlers = {});
  int open(Element element, Handlers handlers = {});
  void close();

  // The element last added or opened, to complete (a control's focus state is known only after it).
  Element& last() { return tree_->elements_.back(); }

  struct Built {
    std::shared_ptr<const Tree> tree;
    std::unordered_map<std::string, Handlers> handlers;
  };
  [[nodiscard]] Built finish();

 private:
  std::shared_ptr<Tree> tree_;
  std::unordered_map<std::string, Handlers> handlers_;
  std::vector<int> open_;
};

// What the window's controls look like to a screen reader; the drawing code calls these with what it
// knows only after drawing (where, and whether the control has the keyboard).
void describeButton(Builder& builder, const Button& button, const Rect& bounds, bool focused,
                    std::function<void()> focus);
void describeLabel(Builder& builder, const Label& label, const Rect& bounds, bool status);
void describeEntry(Builder& builder, TextEntry& entry, const Rect& bounds, bool focused, std::function<void()> focus);
void describeTextArea(Builder& builder, const TextArea& area, std::string name, const Rect& bounds, bool focused);
void describeProgressBar(Builder& builder, const ProgressBar& bar, const Rect& bounds);
void describeBanner(Builder& builder, const Banner& banner, const Rect& bounds);
// The rows on screen are [firstShown, firstShown + shownCount).
void describeCheckList(Builder& builder, CheckList& list, std::string name, const Rect& bounds, bool focused,
                       std::size_t firstShown, std::size_t shownCount, std::function<void()> focus,
                       std::function<void(std::size_t)> scrollTo);
// The UTF-8 text's characters [start, end), end clamped to the text; and its length in characters.
[[nodiscard]] std::string characters(std::string_view text, std::size_t start, std::size_t end);
[[nodiscard]] std::size_t characterCount(std::string_view text);
// How much of a long text an element's value holds.
inline constexpr std::size_t kValueExcerpt = 4096;

// A row of a check list by index, as a screen reader reads it.
[[nodiscard]] std::optional<RowInfo> checkListRow(CheckList& list, std::size_t index,
                                                  std::optional<std::size_t> firstShown = std::nullopt,
                                                  std::size_t shownCount = 0);
// Every dialog and picker open, topmost last; their buttons answer through `dialogs`.
void describeOverlays(Builder& builder, OverlayDialogs& dialogs, const Rect& window);

// A change between two snapshots, as adapters raise it.
struct Event {
  enum class Kind : std::uint8_t {
    NameChanged,      // live elements: announced
    ValueChanged,     // live elements: announced (the panel's text)
    StateChanged,     // `state` flipped to `on`
    FocusChanged,     // `id` now has the keyboard; for a list, `row` is the highlighted row
    ChildrenChanged,  // the element's children came or went
    RowStateChanged,  // a list's row `row` changed `state` (checked by an action)
  };
  Kind kind = Kind::NameChanged;
  std::string id;
  std::uint32_t state = 0;
  bool on = false;
  std::optional<std::size_t> row;
  std::string text;
};

// The differences from `before` to `after`, in the order adapters raise them; live announcements
// are left to `Accessibility`, which spaces them.
[[nodiscard]] std::vector<Event> differences(const Tree* before, const Tree& after);

class Listener {
 public:
  virtual ~Listener() = default;
  // On the UI thread, right after a snapshot was published (the snapshot is already the current one).
  virtual void changed(const std::vector<Event>& events) = 0;
};

// The meeting point of the UI thread and the adapters' threads.
class Accessibility {
 public:
  using Clock = std::chrono::steady_clock;
  // Two announcements of one live element are at least this far apart: a status line that changes
  // every few milliseconds during a scan is read out now and then, not once per entry.
  static constexpr std::chrono::milliseconds kLiveInterval{1500};
  static constexpr std::chrono::milliseconds kRequestWait{3000};

  // `wake` makes the UI thread run serve() soon (from any thread).
  explicit Accessibility(std::function<void()> wake);

  // Any adapter wants the tree: the window builds and publishes it after its frames. Without one
  // nothing is built, so an idle window with no screen reader costs nothing.
  void setActive(bool active);
  [[nodiscard]] bool active() const;
  void setListener(Listener* listener);

  // UI thread: the tree of the frame just drawn. Returns how long until an announcement held back
  // is due (the window draws again then), if one is.
  std::optional<Clock::duration> publish(Builder::Built built, Clock::time_point now = Clock::now());
  // UI thread: runs what adapters asked for. Returns how many requests ran an action (the window
  // draws a frame after those).
  std::size_t serve();

  // Any thread.
  [[nodiscard]] std::shared_ptr<const Tree> snapshot() const;
  // Adapter threads: an action on an element (row: on the list's row of that index), carried out on
  // the UI thread; waits for it, at most kRequestWait.
  Status perform(const std::string& id, Action action, std::optional<std::size_t> row = std::nullopt,
                 std::string text = {});
  // Adapter threads: a list's row by index.
  Result<RowInfo> row(const std::string& id, std::size_t index);
  // Adapter threads: an element's text, characters [start, end), at most kTextChunk of them, and its
  // length in characters.
  static constexpr std::size_t kTextChunk = 1u << 20;
  Result<std::string> text(const std::string& id, std::size_t start, std::size_t end);
  Result<std::size_t> characterCount(const std::string& id);
  // The UI thread is going away: requests waiting or to come fail at once.
  void shutDown();

 private:
  struct Request {
    std::function<bool()> work;  // true: it acted (the window must draw)
    bool done = false;
  };
  Status runOnUi(std::function<bool()> work);
  bool act(const std::string& id, Action action, std::optional<std::size_t> row, const std::string& text, Status& status);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Request>> requests_;
  bool down_ = false;
  bool active_ = false;
  std::shared_ptr<const Tree> tree_;
  // Held while the listener is called, so that it cannot go away in the middle of a call.
  std::mutex listenerMutex_;
  Listener* listener_ = nullptr;
  // UI thread only.
  std::unordered_map<std::string, Handlers> handlers_;
  struct Announcement {
    Clock::time_point last{};
    std::optional<Event> held;
  };
  std::unordered_map<std::string, Announcement> announcements_;
};

}  // namespace access
}  // namespace tessvane::ui
