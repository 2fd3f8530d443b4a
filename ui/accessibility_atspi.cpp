// AT-SPI, the protocol Orca and the other Linux screen readers speak, answered over D-Bus with GDBus
// from the tree's snapshots, on a thread of its own: a screen reader reading rows is answered within a
// millisecond or so, not once per drawn frame, and an idle window keeps sleeping.
//
// The thread first asks the session bus whether assistive technology is on (org.a11y.Status). Until
// it is, it only listens for that to change: no accessibility bus, no tree, nothing built per frame.
// Objects are served by one subtree handler, so that a list's rows exist only as paths: row N of a
// list is answered from the window when a reader asks for it.
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ui/accessibility_adapter.h"

namespace tessvane::ui::access {
namespace {

// Object paths hang off this base: the application is "root", an element is "e" and its number, a
// row adds "_" and its index to its list's path. So "e12_7" is row 7 of the list numbered 12.
// `pathOf` writes these forms and `resolve` parses them, so the two must change together.
constexpr const char* kBase = "/org/a11y/atspi/accessible";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// What a reference points to when there is no object to name: a child index out of range, or the
// application's parent before the registry has given one.
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// GDBus checks incoming calls against these declarations, argument types included, which is why
// `answer` unpacks parameters without testing their types. The replies built there must match the
// out arguments given here. The order of the interfaces matters as well: `Interface` holds their
// positions.
constexpr const char* kIntrospection = R"(<node>
<interface name='org.a11y.atspi.Accessible'>
 <property name='Name' type='s' access='read'/><property name='Description' type='s' access='read'/>
 <property name='Parent' type='(so)' access='read'/><property name='ChildCount' type='i' access='read'/>
 <property name='Locale' type='s' access='read'/><property name='AccessibleId' type='s' access='read'/>
 <property name='HelpText' type='s' access='read'/>
 <method name='GetChildAtIndex'><arg direction='in' type='i'/><arg direction='out' type='(so)'/></method>
 <method name='GetChildren'><arg direction='out' type='a(so)'/></method>
 <method name='GetIndexInParent'><arg direction='out' type='i'/></method>
 <method name='GetRelationSet'><arg direction='out' type='a(ua(so))'/></method>
 <method name='GetRole'><arg direction='out' type='u'/></method>
 <method name='GetRoleName'><arg direction='out' type='s'/></method>
 <method name='GetLocalizedRoleName'><arg direction='out' type='s'/></method>
 <method name='GetState'><arg direction='out' type='au'/></method>
 <method name='GetAttributes'><arg direction='out' type='a{ss}'/></method>
 <method name='GetApplication'><arg direction='out' type='(so)'/></method>
 <method name='GetInterfaces'><arg direction='out' type='as'/></method>
</interface>
<interface name='org.a11y.atspi.Application'>
 <property name='ToolkitName' type='s' access='read'/><property name='Version' type='s' access='read'/>
 <property name='AtspiVersion' type='s' access='read'/><property name='Id' type='i' access='readwrite'/>
 <method name='GetLocale'><arg direction='in' type='u'/><arg direction='out' type='s'/></method>
</interface>
<interface name='org.a11y.atspi.Action'>
 <property name='NActions' type='i' access='read'/>
 <method name='GetDescription'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
 <method name='GetName'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
 <method name='GetLocalizedName'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
 <method name='GetKeyBinding'><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
 <method name='GetActions'><arg direction='out' type='a(sss)'/></method>
 <method name='DoAction'><arg direction='in' type='i'/><arg direction='out' type='b'/></method>
</interface>
<interface name='org.a11y.atspi.Text'>
 <property name='CharacterCount' type='i' access='read'/><property name='CaretOffset' type='i' access='read'/>
 <method name='GetText'><arg direction='in' type='i'/><arg direction='in' type='i'/><arg direction='out' type='s'/></method>
</interface>
<interface name='org.a11y.atspi.EditableText'>
 <method name='SetTextContents'><arg direction='in' type='s'/><arg direction='out' type='b'/></method>
</interface>
<interface name='org.a11y.atspi.Component'>
 <method name='GetExtents'><arg direction='in' type='u'/><arg direction='out' type='(iiii)'/></method>
 <method name='GrabFocus'><arg direction='out' type='b'/></method>
</interface>
</node>)";

// Indexes into the parsed `info_->interfaces`, so the values must follow the order of the
// interfaces in `kIntrospection`. An interface inserted in the middle there shifts the ones after
// it.
enum Interface : unsigned { kAccessible = 0, kApplication = 1, kActionIface = 2, kText = 3, kEditableText = 4, kComponent = 5 };

// There is no default case, so that a compiler can warn when a `Role` is added without a mapping;
// the return after the switch covers a value outside the enum.
AtspiRole atspiRole(Role role) {
  switch (role) {
    case Role::Window: return ATSPI_ROLE_FRAME;
    case Role::Group: return ATSPI_ROLE_PANEL;
    case Role::Banner: return ATSPI_ROLE_INFO_BAR;
    case Role::Button: return ATSPI_ROLE_PUSH_BUTTON;
    case Role::Label: return ATSPI_ROLE_LABEL;
    case Role::Status: return ATSPI_ROLE_STATUS_BAR;
    case Role::Entry: return ATSPI_ROLE_ENTRY;
    case Role::TextPanel: return ATSPI_ROLE_TEXT;
    case Role::ProgressBar: return ATSPI_ROLE_PROGRESS_BAR;
    case Role::List: return ATSPI_ROLE_LIST;
    case Role::Row: return ATSPI_ROLE_LIST_ITEM;
    case Role::Dialog: return ATSPI_ROLE_DIALOG;
  }
  return ATSPI_ROLE_UNKNOWN;
}

// Covers the roles that `atspiRole` yields plus the application's own. A role added there without
// a case here is spoken of as "unknown".
const char* atspiRoleName(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_APPLICATION: return "application";
    case ATSPI_ROLE_FRAME: return "frame";
    case ATSPI_ROLE_PANEL: return "panel";
    case ATSPI_ROLE_INFO_BAR: return "info bar";
    case ATSPI_ROLE_PUSH_BUTTON: return "push button";
    case ATSPI_ROLE_LABEL: return "label";
    case ATSPI_ROLE_STATUS_BAR: return "status bar";
    case ATSPI_ROLE_ENTRY: return "entry";
    case ATSPI_ROLE_TEXT: return "text";
    case ATSPI_ROLE_PROGRESS_BAR: return "progress bar";
    case ATSPI_ROLE_LIST: return "list";
    case ATSPI_ROLE_LIST_ITEM: return "list item";
    case ATSPI_ROLE_DIALOG: return "dialog";
    default: return "unknown";
  }
}

// Turns the tree's bits into a 64-bit set in which bit n stands for the AT-SPI state numbered n.
// Part comes from the element's own bits, part from its role alone. For example, a button with
// kEnabled and kFocusable gives visible, enabled, sensitive, showing and focusable.
std::uint64_t atspiStates(std::uint32_t states, Role role) {
  std::uint64_t out = 1ull << ATSPI_STATE_VISIBLE;
  const auto set = [&](AtspiStateType s) { out |= 1ull << s; };
  if ((states & kEnabled) != 0) {
    set(ATSPI_STATE_ENABLED);
    set(ATSPI_STATE_SENSITIVE);
  }
  // The tree records the opposite of what AT-SPI asks: showing is set when kOffscreen is absent.
  if ((states & kOffscreen) == 0) set(ATSPI_STATE_SHOWING);
  if ((states & kFocusable) != 0) set(ATSPI_STATE_FOCUSABLE);
  if ((states & kFocused) != 0) set(ATSPI_STATE_FOCUSED);
  if ((states & kCheckable) != 0) set(ATSPI_STATE_CHECKABLE);
  if ((states & kChecked) != 0) set(ATSPI_STATE_CHECKED);
  if ((states & kSelected) != 0) set(ATSPI_STATE_SELECTED);
  if ((states & kEditable) != 0) set(ATSPI_STATE_EDITABLE);
  if ((states & kModal) != 0) set(ATSPI_STATE_MODAL);
  if ((states & kBusy) != 0) set(ATSPI_STATE_BUSY);
  if ((states & kMultiLine) != 0) set(ATSPI_STATE_MULTI_LINE);
  if (role == Role::Entry) set(ATSPI_STATE_SINGLE_LINE);
  if (role == Role::Row) set(ATSPI_STATE_SELECTABLE);
  // Tells readers that the list looks after its own rows, which fits the ActiveDescendantChanged
  // event sent when the highlighted row moves.
  if (role == Role::List) set(ATSPI_STATE_MANAGES_DESCENDANTS);
  if (role == Role::Window) set(ATSPI_STATE_ACTIVE);
  return out;
}

// Expects exactly one bit, as `Event::state` carries it. Zero or a combination of bits falls to
// the default, and the caller then sends no event.
const char* stateName(std::uint32_t state) {
  switch (state) {
    case kEnabled: return "enabled";
    case kFocusable: return "focusable";
    case kFocused: return "focused";
    case kCheckable: return "checkable";
    case kChecked: return "checked";
    case kSelected: return "selected";
    case kOffscreen: return "showing";  // told inverted below
    case kEditable: return "editable";
    case kMultiLine: return "multi-line";
    case kModal: return "modal";
    case kBusy: return "busy";
    default: return nullptr;
  }
}

// AT-SPI carries the set as two 32-bit words, low word first: state number 35 travels as bit 3 of
// the second word.
GVariant* stateVariant(std::uint64_t states) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
  g_variant_builder_add(&b, "u", static_cast<guint32>(states & 0xffffffffu));
  g_variant_builder_add(&b, "u", static_cast<guint32>(states >> 32));
  return g_variant_new("(au)", &b);
}

// A UTF-8 text's characters [start, end) (end -1: to the end), as AT-SPI counts offsets.
std::string utf8Range(const std::string& text, int start, int end) {
  // Offsets count characters while the string is stored in bytes, so the length has to be counted
  // rather than taken from size().
  const glong length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  // Clamping both ends first keeps the pointer walk below inside the text. An end of -1 and an end
  // past the text both become the length, and an empty or reversed range gives an empty string.
  if (end < 0 || end > length) end = static_cast<int>(length);
  if (start < 0) start = 0;
  if (start >= end) return {};
  // The offsets become byte positions here. In "naïve", characters [1, 3) start at byte 1 and stop
  // at byte 4, because "ï" takes two bytes, and the result is "aï".
  const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
  const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
  return std::string(from, static_cast<std::size_t>(to - from));
}

// What a path names: the application, an element of the snapshot, or a list's row.
struct Target {
  // None means the path names nothing in this snapshot; `element` may still be set then, so
  // callers test the kind first. `row` has a meaning for Row only.
  enum class Kind { None, Root, Element, Row } kind = Kind::None;
  // Points into the snapshot that `resolve` was given, so it is valid only while that tree is
  // held; `Read` keeps both together for this reason.
  const Element* element = nullptr;  // the element, or the row's list
  std::size_t row = 0;
};

// Two threads meet here. The adapter's own thread runs `run`, the status signal and the D-Bus
// callbacks, and it waits for the UI thread whenever it calls `perform`, `row` or `text` on the
// hub. The UI thread enters through `changed` and takes `mutex_`. The adapter thread must
// therefore not hold `mutex_` while it waits for the hub, or each would wait for the other until
// the request times out.
class AtspiAdapter final : public PlatformAdapter, public Listener {
 public:
  AtspiAdapter(Accessibility& hub, std::string applicationName)
      : hub_(hub), applicationName_(std::move(applicationName)), context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    // Started in the body, not in the initializer list: `thread_` is declared before the mutex,
    // the bus and the number tables, and `run` may touch those at once.
    thread_ = std::thread([this] { run(); });
  }

  ~AtspiAdapter() override {
    // The hub holds its listener lock during a call, so once this returns no `changed` is still
    // running on this object. The adapter thread may yet switch on again before it sees the quit;
    // the `switchOff` at the end of `run` undoes that before the join returns.
    hub_.setListener(nullptr);
    hub_.setActive(false);
    // Quit from inside the loop's own context, so that a quit that comes before the loop runs is not lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit, [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // The thread uses the loop and its context to the end of `run`, so they are released only
    // after the join. When there was no session bus the loop never ran and the thread may have
    // ended already; joining it is still required.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The thread, the hub and the D-Bus registrations hold this object's address, so it can be
  // neither copied nor moved.
  AtspiAdapter(const AtspiAdapter&) = delete;
  AtspiAdapter& operator=(const AtspiAdapter&) = delete;

  // UI thread: the snapshot's differences as AT-SPI events. Emitting is safe from any thread.
  void changed(const std::vector<Event>& events) override {
    // Held for the whole batch: `pathOf` and `reference` need it, and it keeps `switchOff` from
    // taking the connection away between two signals.
    std::lock_guard lock(mutex_);
    // The adapter is off, or has not finished switching on. The events are dropped, as a reader
    // that arrives later reads the current snapshot.
    if (bus_ == nullptr) return;
    const auto tree = hub_.snapshot();
    for (const auto& event : events) {
      // An element met here for the first time gets its number now, and a later read of that path
      // finds the same element.
      const std::string path = pathOf(event.id);
      switch (event.kind) {
        case Event::Kind::NameChanged:
          emit(path, "PropertyChange", "accessible-name", 0, 0, g_variant_new_string(event.text.c_str()));
          break;
        case Event::Kind::ValueChanged: {
          // The text replaced: what a reader announces of a live region.
          const auto length = static_cast<int>(g_utf8_strlen(event.text.c_str(), -1));
          // AT-SPI wants offset and length in characters, hence the UTF-8 count and not the byte
          // size. The offset is 0 because the event carries the announced text from its start.
          emit(path, "TextChanged", "insert", 0, length, g_variant_new_string(event.text.c_str()));
          break;
        }
        case Event::Kind::StateChanged: {
          const char* name = stateName(event.state);
          if (name == nullptr) break;
          // kOffscreen goes out under the name "showing", so its value is flipped: an element that
          // scrolls out of view (kOffscreen on) is sent as showing 0.
          const bool on = event.state == kOffscreen ? !event.on : event.on;
          emit(path, "StateChanged", name, on ? 1 : 0, 0, g_variant_new_int32(0));
          break;
        }
        case Event::Kind::FocusChanged:
          // In a list the keyboard stays with the list while the highlight moves, so the reader
          // hears of it twice: the list names its new active descendant, then the row itself
          // reports focus. Without a row, the element alone reports it.
          if (event.row) {
            const std::string rowPath = path + "_" + std::to_string(*event.row);
            emit(path, "ActiveDescendantChanged", "", 0, 0, reference(rowPath));
            emit(rowPath, "StateChanged", "focused", 1, 0, g_variant_new_int32(0));
          } else {
            emit(path, "StateChanged", "focused", 1, 0, g_variant_new_int32(0));
          }
          break;
        case Event::Kind::ChildrenChanged: {
          const Element* element = tree ? tree->find(event.id) : nullptr;
          const int count = element == nullptr ? 0 : static_cast<int>(element->children.size());
          GVariant* child = count > 0 ? reference(pathOf(tree->elements()[static_cast<std::size_t>(element->children.back())].id))
                                      : g_variant_new("(so)", "", kNullPath);
          emit(path, "ChildrenChanged", "add", count > 0 ? count - 1 : 0, 0, child);
          break;
        }
        case Event::Kind::RowStateChanged:
          if (event.row) emit(path + "_" + std::to_string(*event.row), "StateChanged", "checked", event.on ? 1 : 0, 0,
                              g_variant_new_int32(0));
          break;
      }
    }
  }

 private:
  // --- the thread ------------------------------------------------------------------------------------

  void run() {
    // GDBus delivers signals and calls to the thread-default context in force when they are
    // subscribed or registered. Pushing this one first is what brings `statusChanged` and the
    // object callbacks to this thread.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // No session bus named: nothing to ask, and GLib's fallbacks would start one.
    if (address != nullptr && *address != '\0') session_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (session_ != nullptr) {
      // Subscribed before the first question is asked, so that a change falling between the two
      // still arrives as a signal once the loop runs.
      g_dbus_connection_signal_subscribe(session_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                         "/org/a11y/bus", "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, &statusChanged,
                                         this, nullptr);
      if (screenReaderOn()) switchOn();
      // Blocks until the destructor's quit source runs. Until then, everything this thread does
      // happens in callbacks dispatched from here.
      g_main_loop_run(loop_);
    } else if (error != nullptr) {
      g_error_free(error);
    }
    // Runs on every way out, including the one where no session bus was found; with nothing
    // switched on it only clears the listener and the active flag again. It has to come before the
    // session connection is closed and the context popped.
    switchOff();
    if (session_ != nullptr) {
      g_dbus_connection_close_sync(session_, nullptr, nullptr);
      g_object_unref(session_);
    }
    g_main_context_pop_thread_default(context_);
  }

  // Whether the session says assistive technology is on. Never starts the bus launcher to find out.
  bool screenReaderOn() {
    // Either property is enough to switch on. The first call that fails ends the search with
    // "off", so a session without the service costs one wait of at most 2000 ms, not two.
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
      GVariant* reply = g_dbus_connection_call_sync(
          session_, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
          g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
          2000, nullptr, nullptr);
      if (reply == nullptr) return false;
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // The type is checked first, as the value comes from another process and
      // g_variant_get_boolean accepts only a boolean.
      const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
      if (on) return true;
    }
    return false;
  }

  // The signal's contents are ignored and both properties are asked for again, since one going
  // false says nothing about the other. `switchOn` and `switchOff` do nothing harmful when
  // repeated, so a signal that changes nothing overall is harmless too.
  static void statusChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
    auto* adapter = static_cast<AtspiAdapter*>(self);
    if (adapter->screenReaderOn()) {
      adapter->switchOn();
    } else {
      adapter->switchOff();
    }
  }

  // Each step up to setting `bus_` undoes itself on failure and leaves `bus_` null, so the next
  // status change tries again from the start. Only when the objects can be served does the hub
  // learn of the adapter, and the registry comes last.
  void switchOn() {
    // Read without the lock because only this thread writes `bus_`.
    if (bus_ != nullptr) return;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(session_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                                                  nullptr, &error);
    if (reply == nullptr) {
      std::fprintf(stderr, "Tessvane: no accessibility bus: %s\n", error->message);
      g_error_free(error);
      return;
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // A connection of its own, not GLib's shared one, so `switchOff` can close it without
    // affecting another user in the process.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // `address` was borrowed from the reply by "&s", so the reply can go only now that the
    // connection has been made.
    g_variant_unref(reply);
    if (bus == nullptr) {
      std::fprintf(stderr, "Tessvane: cannot join the accessibility bus: %s\n", error->message);
      g_error_free(error);
      return;
    }
    // Parsed once for each time the adapter is switched on; a registration that fails leaves it in
    // place for the next attempt.
    if (info_ == nullptr) info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusSubtreeVTable subtree = {&enumerate, &introspect, &dispatch, {}};
    // The flag makes GDBus ask `introspect` about any node below the base, although `enumerate`
    // lists none. Without it, calls to elements and rows would be refused.
    subtreeId_ = g_dbus_connection_register_subtree(bus, kBase, &subtree, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                    this, nullptr, &error);
    if (subtreeId_ == 0) {
      std::fprintf(stderr, "Tessvane: cannot serve the accessibility tree: %s\n", error->message);
      g_error_free(error);
      g_object_unref(bus);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // From here on `changed` may emit and `reference` gives the connection's name. It is set
      // after the registration, so that no event names a path that is not served yet.
      bus_ = bus;
    }
    // The tree comes first, so that a reader told of the window can read it at once.
    hub_.setListener(this);
    // Makes the window build and publish trees. Until the first is published `hub_.snapshot()` may
    // be empty, and `read` answers such requests as an unknown object.
    hub_.setActive(true);
    // Hands the registry this connection's name and root path, and gets back the desktop object
    // that becomes the application's parent.
    GVariant* socket = g_dbus_connection_call_sync(
        bus, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed",
        g_variant_new("((so))", g_dbus_connection_get_unique_name(bus), kRootPath), G_VARIANT_TYPE("((so))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // The objects stay registered and `bus_` stays set, so `switchOff` still takes everything
    // down; only the desktop reference is missing.
    if (socket == nullptr) {
      std::fprintf(stderr, "Tessvane: the accessibility registry did not take the window: %s\n", error->message);
      g_error_free(error);
      return;
    }
    const char* name = nullptr;
    const char* path = nullptr;
    g_variant_get(socket, "((&s&o))", &name, &path);
    {
      std::lock_guard lock(mutex_);
      // The strings belong to `socket`, so they are copied before it is released. The lock is
      // needed because `parent` reads them under it.
      desktopName_ = name;
      desktopPath_ = path;
    }
    g_variant_unref(socket);
  }

  void switchOff() {
    // Must be called without `mutex_`: the hub holds its listener lock while `changed` waits for
    // `mutex_`, so taking the two in the opposite order here could lock both threads up.
    hub_.setListener(nullptr);
    hub_.setActive(false);
    GDBusConnection* bus = nullptr;
    {
      std::lock_guard lock(mutex_);
      // The pointer is taken out under the lock, so an event arriving now finds null and is
      // dropped. The slow close below then runs without blocking the UI thread on `mutex_`.
      bus = bus_;
      bus_ = nullptr;
    }
    if (bus == nullptr) return;
    g_dbus_connection_unregister_subtree(bus, subtreeId_);
    subtreeId_ = 0;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (info_ != nullptr) {
      g_dbus_node_info_unref(info_);
      info_ = nullptr;
    }
  }

  // --- paths ------------------------------------------------------------------------------------------

  // Element ids are any text; a path takes a number for each, kept for as long as the adapter lives,
  // so that a reader's reference to a control stays good across frames.
  std::string pathOf(const std::string& id) {
    // The id "app" is reserved for the application object; an element with that id would share the
    // root's path and could not be told from it.
    if (id == "app") return kRootPath;
    // Call with `mutex_` held, since both threads hand out numbers. The size is taken before the
    // insertion, so a new id gets the index at which it is then appended to `ids_`: the third
    // distinct id gets 2 and the path ending in "/e2". Entries are not removed, which is what
    // keeps old paths meaning the same id.
    auto [it, added] = numbers_.try_emplace(id, numbers_.size());
    if (added) ids_.push_back(id);
    return std::string(kBase) + "/e" + std::to_string(it->second);
  }

  GVariant* reference(const std::string& path) {
    // The pair names the connection and the object on it. `bus_` is why this needs the lock as
    // well; with the adapter off the name is empty.
    return g_variant_new("(so)", bus_ == nullptr ? "" : g_dbus_connection_get_unique_name(bus_), path.c_str());
  }

  // Under mutex_.
  Target resolve(const Tree& tree, const char* node) {
    // Parses only and asks the window for nothing, which is what lets it run under the lock. A row
    // is checked against the count in the snapshot; `rowOf` reads its content afterwards, with the
    // lock released.
    Target target;
    if (node == nullptr) return target;
    if (std::strcmp(node, "root") == 0) {
      target.kind = Target::Kind::Root;
      return target;
    }
    if (node[0] != 'e') return target;
    char* end = nullptr;
    const unsigned long number = std::strtoul(node + 1, &end, 10);
    // Refuses "e" without digits and numbers not handed out yet.
    if (end == node + 1 || number >= ids_.size()) return target;
    // The number outlives the control. A path whose element is absent from this snapshot resolves
    // to None, and works again if an element with the same id returns.
    target.element = tree.find(ids_[number]);
    if (target.element == nullptr) return target;
    if (*end == '\0') {
      target.kind = Target::Kind::Element;
      return target;
    }
    // After the number may come only "_" and a row index, and only on a list. For "e12_7" `end`
    // stops at the underscore and the row is 7; "e12x" or "e12_7x" names nothing.
    if (*end != '_' || !target.element->list) return {};
    char* rowEnd = nullptr;
    const unsigned long long row = std::strtoull(end + 1, &rowEnd, 10);
    if (rowEnd == end + 1 || *rowEnd != '\0' || row >= target.element->list->count) return {};
    target.kind = Target::Kind::Row;
    target.row = static_cast<std::size_t>(row);
    return target;
  }

  // A row as the window has it now; read once per snapshot and row, since a reader asks for its name,
  // states and description one after the other.
  std::optional<RowInfo> rowOf(const std::shared_ptr<const Tree>& tree, const Element& list, std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      // Comparing the tree's address is sound because `rowCacheTree_` keeps that snapshot alive,
      // so no new tree can take the same address while the entry stands.
      if (rowCache_ && rowCacheTree_ == tree && rowCacheList_ == list.id && rowCache_->index == index) return rowCache_;
    }
    // Waits for the UI thread, which may itself be in `changed` waiting for `mutex_`; that is why
    // the lock is released above and taken again afterwards.
    auto row = hub_.row(list.id, index);
    if (!row) return std::nullopt;
    std::lock_guard lock(mutex_);
    rowCache_ = std::move(*row);
    rowCacheTree_ = tree;
    rowCacheList_ = list.id;
    return rowCache_;
  }

  // An action can change a row before the next snapshot is published, and until then the cache key
  // still matches. Without this the reader would be told the row's state from before its own
  // action.
  void forgetRow() {
    std::lock_guard lock(mutex_);
    rowCache_.reset();
  }

  // --- D-Bus -----------------------------------------------------------------------------------------

  static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    // Nothing is listed: every object exists only when asked for.
    return g_new0(gchar*, 1);
  }

  // Decides which interfaces an object has at the moment of a call; GDBus looks the called
  // interface up in this answer, so `answer` is reached only for interfaces listed by
  // `interfacesOf`. GDBus frees the null-terminated array and drops one reference for each entry,
  // hence the reference taken for each.
  static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer self) {
    auto* adapter = static_cast<AtspiAdapter*>(self);
    const auto tree = adapter->hub_.snapshot();
    if (!tree || node == nullptr) return nullptr;
    Target target;
    {
      std::lock_guard lock(adapter->mutex_);
      target = adapter->resolve(*tree, node);
    }
    if (target.kind == Target::Kind::None) return nullptr;
    GPtrArray* list = g_ptr_array_new();
    for (const unsigned i : adapter->interfacesOf(target)) g_ptr_array_add(list, g_dbus_interface_info_ref(adapter->info_->interfaces[i]));
    g_ptr_array_add(list, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(list, FALSE));
  }

  // Every object shares one table and gets the adapter as its user data; the callbacks work out
  // which object is meant from the path. A null node is the base path itself, where nothing is
  // served.
  static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* node,
                                              gpointer* userData, gpointer self) {
    static const GDBusInterfaceVTable table = {&methodCall, &getProperty, &setProperty, {}};
    if (node == nullptr) return nullptr;
    *userData = self;
    return &table;
  }

  // Also the source for GetInterfaces, so what a reader is told and what GDBus lets through agree.
  // Needs a target whose kind is not None, since for the rest it reads `element`.
  std::vector<unsigned> interfacesOf(const Target& target) const {
    std::vector<unsigned> out{kAccessible};
    if (target.kind == Target::Kind::Root) {
      out.push_back(kApplication);
      return out;
    }
    if (target.kind == Target::Kind::Row) {
      out.push_back(kActionIface);
      out.push_back(kComponent);
      return out;
    }
    const Element& e = *target.element;
    if ((e.actions & kPress) != 0) out.push_back(kActionIface);
    // The status line is included because its text lives in its name; `textOf` makes the same
    // exception.
    if (e.role == Role::Entry || e.role == Role::TextPanel || e.role == Role::Status) out.push_back(kText);
    if ((e.actions & kSetText) != 0) out.push_back(kEditableText);
    out.push_back(kComponent);
    return out;
  }

  // A row's actions: toggling its check (where it has one), then selecting it.
  static std::vector<std::string> actionNames(const Target& target) {
    if (target.kind == Target::Kind::Row) {
      // The position in this list is the action's index on the bus. With check boxes 0 is "toggle"
      // and 1 is "select"; without them "select" is 0, so `DoAction` goes by the name and not by
      // the number.
      if (target.element->list->checkable) return {"toggle", "select"};
      return {"select"};
    }
    if (target.kind == Target::Kind::Element && (target.element->actions & kPress) != 0) return {"click"};
    return {};
  }

  // Keeps what follows the last slash, the part `resolve` understands: a path ending in "/e12_7"
  // gives "e12_7".
  static std::string nodeOf(const gchar* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(slash + 1);
  }

  static void methodCall(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<AtspiAdapter*>(self)->answer(nodeOf(path), iface, method, parameters, invocation);
  }

  // The interface is dropped because no two interfaces declared here share a property name. A null
  // value must come with an error set, as GDBus needs one or the other.
  static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                               GError** error, gpointer self) {
    GVariant* value = static_cast<AtspiAdapter*>(self)->property(nodeOf(path), property);
    if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such object or property");
    return value;
  }

  // Application.Id is the only property declared writable, so no other write gets here. The value
  // is discarded, and reading it back gives 0.
  static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, GError**,
                              gpointer) {
    return TRUE;  // the registry sets Application.Id; nothing here depends on it
  }

  // One request's view of the window: the snapshot is held here so that `target.element` stays
  // valid and name, parent and siblings all come from the same frame.
  struct Read {
    std::shared_ptr<const Tree> tree;
    Target target;
    std::optional<RowInfo> row;
  };

  // The entry for calls and property reads alike. An empty result covers no snapshot yet, a path
  // that names nothing, and a row the window could not supply in time; callers report each as an
  // unknown object. For a row, `row` is set whenever this succeeds.
  std::optional<Read> read(const std::string& node) {
    Read r;
    r.tree = hub_.snapshot();
    if (!r.tree) return std::nullopt;
    {
      std::lock_guard lock(mutex_);
      r.target = resolve(*r.tree, node.c_str());
    }
    if (r.target.kind == Target::Kind::None) return std::nullopt;
    if (r.target.kind == Target::Kind::Row) {
      r.row = rowOf(r.tree, *r.target.element, r.target.row);
      if (!r.row) return std::nullopt;
    }
    return r;
  }

  // Takes the lock itself, so it must not be called with `mutex_` already held: the mutex is not
  // recursive.
  GVariant* referenceTo(const Tree& tree, int index) {
    std::lock_guard lock(mutex_);
    return reference(pathOf(tree.elements()[static_cast<std::size_t>(index)].id));
  }

  // The application has the window as its one child. A list reports its full row count although
  // its rows are not elements, cut to INT32_MAX because the protocol's count is a signed 32-bit
  // number.
  int childCount(const Read& r) const {
    if (r.target.kind == Target::Kind::Root) return 1;
    if (r.target.kind == Target::Kind::Row) return 0;
    const Element& e = *r.target.element;
    if (e.list) return static_cast<int>(std::min<std::size_t>(e.list->count, INT32_MAX));
    return static_cast<int>(e.children.size());
  }

  GVariant* child(const Read& r, int index) {
    std::lock_guard lock(mutex_);
    // An index out of range gives the null reference and not an error. `childCount` takes no lock,
    // so it can be called here with the mutex held.
    if (index < 0 || index >= childCount(r)) return g_variant_new("(so)", "", kNullPath);
    if (r.target.kind == Target::Kind::Root) return reference(pathOf(r.tree->elements()[0].id));
    const Element& e = *r.target.element;
    // A row's reference is made from its index alone, without reading the row, so handing out
    // references into a very long list costs the UI thread nothing.
    if (e.list) return reference(pathOf(e.id) + "_" + std::to_string(index));
    return reference(pathOf(r.tree->elements()[static_cast<std::size_t>(e.children[static_cast<std::size_t>(index)])].id));
  }

  GVariant* parent(const Read& r) {
    std::lock_guard lock(mutex_);
    switch (r.target.kind) {
      // The application's parent is the desktop object received from the registry, with the null
      // path standing in until there is one.
      case Target::Kind::Root: return g_variant_new("(so)", desktopName_.c_str(), desktopPath_.empty() ? kNullPath : desktopPath_.c_str());
      case Target::Kind::Row: return reference(pathOf(r.target.element->id));
      case Target::Kind::Element:
        // The window has no parent in the tree; on the bus it hangs below the application, the
        // counterpart of the root's one child.
        if (r.target.element->parent < 0) return reference(kRootPath);
        return reference(pathOf(r.tree->elements()[static_cast<std::size_t>(r.target.element->parent)].id));
      case Target::Kind::None: break;
    }
    return g_variant_new("(so)", "", kNullPath);
  }

  std::string nameOf(const Read& r) const {
    if (r.target.kind == Target::Kind::Root) return applicationName_;
    // The row has to be tested before the element, because for a row `target.element` is the list
    // that holds it.
    if (r.row) return r.row->name;
    return r.target.element->name;
  }

  // A panel's text is read from the window, never copied into the tree.
  static bool longText(const Read& r) {
    return r.target.kind == Target::Kind::Element && r.target.element->role == Role::TextPanel;
  }

  // For short text only: a text panel's `value` holds just the beginning, so callers check
  // `longText` first and ask the hub instead.
  std::string textOf(const Read& r) const {
    if (r.target.kind != Target::Kind::Element) return {};
    const Element& e = *r.target.element;
    return e.role == Role::Status ? e.name : e.value;
  }

  // Returns null for an unknown object or name, which `getProperty` turns into a D-Bus error. Row
  // values come from `read`, so a reader that asks for name, description and states in turn is
  // served from the cached row.
  GVariant* property(const std::string& node, const char* name) {
    const auto r = read(node);
    if (!r) return nullptr;
    const std::string_view p(name);
    if (p == "Name") return g_variant_new_string(nameOf(*r).c_str());
    if (p == "Description") {
      if (r->row) return g_variant_new_string(r->row->description.c_str());
      return g_variant_new_string(r->target.kind == Target::Kind::Element ? r->target.element->description.c_str() : "");
    }
    if (p == "Parent") return parent(*r);
    if (p == "ChildCount") return g_variant_new_int32(childCount(*r));
    if (p == "Locale" || p == "HelpText") return g_variant_new_string("");
    if (p == "AccessibleId") {
      if (r->target.kind == Target::Kind::Root) return g_variant_new_string("app");
      // A row has no element id, so it gets its list's id with "#row" and the index, as in "#row7"
      // for the eighth row.
      const std::string id = r->target.element->id + (r->row ? "#row" + std::to_string(r->row->index) : "");
      return g_variant_new_string(id.c_str());
    }
    if (p == "ToolkitName") return g_variant_new_string("Tessvane");
    if (p == "Version") return g_variant_new_string("1");
    if (p == "AtspiVersion") return g_variant_new_string("2.1");
    if (p == "Id") return g_variant_new_int32(0);
    if (p == "NActions") return g_variant_new_int32(static_cast<int>(actionNames(r->target).size()));
    if (p == "CharacterCount") {
      if (longText(*r)) {
        // Counted on the UI thread from the whole text, as the excerpt in the tree would give too
        // small a number. A failed request reads as 0.
        const auto count = hub_.characterCount(r->target.element->id);
        return g_variant_new_int32(count ? static_cast<gint32>(std::min<std::size_t>(*count, INT32_MAX)) : 0);
      }
      return g_variant_new_int32(static_cast<int>(g_utf8_strlen(textOf(*r).c_str(), -1)));
    }
    if (p == "CaretOffset") return g_variant_new_int32(0);
    return nullptr;
  }

  // Each path through here must finish the invocation exactly once, because returning a value or
  // an error also consumes it. A branch that recognises its method returns with its reply;
  // whatever is left reaches the UnknownMethod error at the end.
  void answer(const std::string& node, const char* iface, const char* method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
    const auto r = read(node);
    if (!r) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", node.c_str());
      return;
    }
    const std::string_view i(iface);
    const std::string_view m(method);
    const auto reply = [&](GVariant* value) { g_dbus_method_invocation_return_value(invocation, value); };
    if (i == "org.a11y.atspi.Accessible") {
      if (m == "GetChildAtIndex") {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        // The "@" takes over the floating reference that `child` returns, so nothing needs
        // releasing.
        return reply(g_variant_new("(@(so))", child(*r, index)));
      }
      if (m == "GetChildren") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
        // A list gives the rows on screen; the others are reached by index.
        if (r->target.kind == Target::Kind::Element && r->target.element->list) {
          // A list of a million rows with 30 on screen returns 30 references, while ChildCount
          // still reports the million.
          const auto& list = *r->target.element->list;
          for (std::size_t k = list.firstShown; k < list.firstShown + list.shownCount; ++k) {
            g_variant_builder_add_value(&b, child(*r, static_cast<int>(k)));
          }
        } else {
          for (int k = 0; k < childCount(*r); ++k) g_variant_builder_add_value(&b, child(*r, k));
        }
        return reply(g_variant_new("(a(so))", &b));
      }
      if (m == "GetIndexInParent") {
        int index = -1;
        if (r->target.kind == Target::Kind::Row) {
          // The same number that `child` takes, so GetIndexInParent and GetChildAtIndex agree for
          // rows.
          index = static_cast<int>(r->target.row);
        } else if (r->target.kind == Target::Kind::Element) {
          const int self = r->tree->indexOf(r->target.element->id);
          if (r->target.element->parent < 0) {
            index = 0;
          } else {
            const auto& siblings = r->tree->elements()[static_cast<std::size_t>(r->target.element->parent)].children;
            index = static_cast<int>(std::find(siblings.begin(), siblings.end(), self) - siblings.begin());
          }
        }
        return reply(g_variant_new("(i)", index));
      }
      if (m == "GetRole" || m == "GetRoleName" || m == "GetLocalizedRoleName") {
        AtspiRole role = ATSPI_ROLE_APPLICATION;
        if (r->target.kind == Target::Kind::Row) role = r->target.element->list->checkable ? ATSPI_ROLE_LIST_ITEM : ATSPI_ROLE_LIST_ITEM;
        if (r->target.kind == Target::Kind::Element) role = atspiRole(r->target.element->role);
        if (m == "GetRole") return reply(g_variant_new("(u)", static_cast<guint32>(role)));
        return reply(g_variant_new("(s)", atspiRoleName(role)));
      }
      if (m == "GetState") {
        if (r->target.kind == Target::Kind::Root) return reply(stateVariant(0));
        if (r->row) return reply(stateVariant(atspiStates(r->row->states, Role::Row)));
        return reply(stateVariant(atspiStates(r->target.element->states, r->target.element->role)));
      }
      if (m == "GetAttributes") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
        // Positions count from 1 while indexes count from 0: the row with index 4 in a list of 250
        // gives posinset 5 and setsize 250.
        if (r->row) {
          // "x of n"
          g_variant_builder_add(&b, "{ss}", "posinset", std::to_string(r->row->index + 1).c_str());
          g_variant_builder_add(&b, "{ss}", "setsize", std::to_string(r->row->count).c_str());
        } else if (r->target.kind == Target::Kind::Element) {
          if (r->target.element->live == Live::Polite) {
            g_variant_builder_add(&b, "{ss}", "live", "polite");
            g_variant_builder_add(&b, "{ss}", "container-live", "polite");
          }
          if (r->target.element->list) {
            g_variant_builder_add(&b, "{ss}", "setsize", std::to_string(r->target.element->list->count).c_str());
          }
        }
        return reply(g_variant_new("(a{ss})", &b));
      }
      // The type is spelled out because an empty array gives the parser nothing to infer it from.
      if (m == "GetRelationSet") return reply(g_variant_new_parsed("(@a(ua(so)) [],)"));
      if (m == "GetApplication") {
        std::lock_guard lock(mutex_);
        return reply(g_variant_new("(@(so))", reference(kRootPath)));
      }
      if (m == "GetInterfaces") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const unsigned k : interfacesOf(r->target)) g_variant_builder_add(&b, "s", info_->interfaces[k]->name);
        return reply(g_variant_new("(as)", &b));
      }
    } else if (i == "org.a11y.atspi.Application") {
      if (m == "GetLocale") return reply(g_variant_new("(s)", "C"));
    } else if (i == "org.a11y.atspi.Action") {
      const auto names = actionNames(r->target);
      gint32 index = 0;
      // GetActions has no argument, so the index is read only where one was sent. `valid` then
      // guards each use of it as a position in `names`.
      if (g_variant_n_children(parameters) == 1) g_variant_get(parameters, "(i)", &index);
      const bool valid = index >= 0 && static_cast<std::size_t>(index) < names.size();
      if (m == "GetActions") {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
        for (const auto& n : names) g_variant_builder_add(&b, "(sss)", n.c_str(), "", "");
        return reply(g_variant_new("(a(sss))", &b));
      }
      if (m == "GetName" || m == "GetLocalizedName") {
        return reply(g_variant_new("(s)", valid ? names[static_cast<std::size_t>(index)].c_str() : ""));
      }
      if (m == "GetDescription" || m == "GetKeyBinding") return reply(g_variant_new("(s)", ""));
      if (m == "DoAction") {
        if (!valid) return reply(g_variant_new("(b)", FALSE));
        const std::string& name = names[static_cast<std::size_t>(index)];
        Status done;
        if (r->target.kind == Target::Kind::Row) {
          // Selecting goes through kFocus with a row, the same request GrabFocus makes on a row,
          // so both have the same effect in the window. The call waits for the UI thread and must
          // be made without `mutex_`.
          done = hub_.perform(r->target.element->id, name == "toggle" ? kToggle : kFocus, r->target.row);
        } else {
          done = hub_.perform(r->target.element->id, kPress);
        }
        forgetRow();
        if (!done) std::fprintf(stderr, "Tessvane: %s\n", done.error().text.c_str());
        return reply(g_variant_new("(b)", done.ok() ? TRUE : FALSE));
      }
    } else if (i == "org.a11y.atspi.Text") {
      if (m == "GetText") {
        gint32 start = 0;
        gint32 end = -1;
        g_variant_get(parameters, "(ii)", &start, &end);
        if (longText(*r)) {
          const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
          // "To the end" becomes the largest index, which the text handler cuts to the text's real
          // end. The hub returns at most kTextChunk characters for one call, so a reader has to
          // fetch a longer panel in pieces.
          const std::size_t to = end < 0 ? SIZE_MAX : static_cast<std::size_t>(end);
          const auto text = hub_.text(r->target.element->id, from, to);
          return reply(g_variant_new("(s)", text ? text->c_str() : ""));
        }
        return reply(g_variant_new("(s)", utf8Range(textOf(*r), start, end).c_str()));
      }
    } else if (i == "org.a11y.atspi.EditableText") {
      if (m == "SetTextContents" && r->target.kind == Target::Kind::Element) {
        const gchar* text = nullptr;
        g_variant_get(parameters, "(&s)", &text);
        const Status done = hub_.perform(r->target.element->id, kSetText, std::nullopt, text);
        return reply(g_variant_new("(b)", done.ok() ? TRUE : FALSE));
      }
    } else if (i == "org.a11y.atspi.Component") {
      if (m == "GetExtents") {
        Rect b;
        if (r->target.kind == Target::Kind::Element) {
          b = r->target.element->bounds;
        } else if (r->target.kind == Target::Kind::Row) {
          // Rows on screen share their list's left, width and a row's height; others have no place.
          const Element& list = *r->target.element;
          const auto& info = *list.list;
          if (info.shownCount > 0 && r->target.row >= info.firstShown && r->target.row < info.firstShown + info.shownCount) {
            // The list's height is shared evenly among the rows shown. With a list at y 100 and
            // 200 high showing 10 rows from row 40, each is 20 high and row 43 lies at 100 + 20 *
            // 3 = 160.
            const float height = list.bounds.height / static_cast<float>(info.shownCount);
            b = Rect{list.bounds.x, list.bounds.y + height * static_cast<float>(r->target.row - info.firstShown),
                     list.bounds.width, height};
          }
        }
        return reply(g_variant_new("((iiii))", static_cast<gint32>(b.x), static_cast<gint32>(b.y),
                                   static_cast<gint32>(b.width), static_cast<gint32>(b.height)));
      }
      if (m == "GrabFocus") {
        // The starting error is the answer for the application object, which has no focus to take.
        Status done = Error{"cannot take the focus"};
        if (r->target.kind == Target::Kind::Row) {
          done = hub_.perform(r->target.element->id, kFocus, r->target.row);
        } else if (r->target.kind == Target::Kind::Element) {
          done = hub_.perform(r->target.element->id, kFocus);
        }
        forgetRow();
        return reply(g_variant_new("(b)", done.ok() ? TRUE : FALSE));
      }
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }

  // Called from `changed` only, with `mutex_` held and `bus_` known to be set. The "v" wraps `any`
  // and takes over its floating reference, so callers pass a fresh value and do not release it.
  // The signal is broadcast, and a failure to send it is ignored.
  void emit(const std::string& path, const char* member, const char* detail, int d1, int d2, GVariant* any) {
    g_dbus_connection_emit_signal(
        bus_, nullptr, path.c_str(), "org.a11y.atspi.Event.Object", member,
        g_variant_new("(siiv@a{sv})", detail, d1, d2, any, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr);
  }

  // Used by the destructor and by the thread until it is joined, so the hub must outlive the
  // adapter.
  Accessibility& hub_;
  std::string applicationName_;
  // Has to stay declared before `loop_`: members are initialised in declaration order and the loop
  // is made from the context.
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  // Adapter thread only.
  GDBusConnection* session_ = nullptr;
  // Held from `switchOn` to `switchOff`; `introspect` and GetInterfaces read it only while the
  // objects are registered.
  GDBusNodeInfo* info_ = nullptr;
  guint subtreeId_ = 0;
  // Guards what the UI thread's events share with the adapter thread.
  std::mutex mutex_;
  // Non-null means switched on. Only the adapter thread writes it, and does so under the mutex,
  // because `changed` reads it on the UI thread.
  GDBusConnection* bus_ = nullptr;
  std::string desktopName_;
  std::string desktopPath_;
  // The two directions of one mapping, id to number and number to id. They must grow together, or
  // paths would lead to the wrong element.
  std::map<std::string, std::size_t> numbers_;
  std::vector<std::string> ids_;
  std::optional<RowInfo> rowCache_;
  // Keeps one snapshot alive until another row is cached, even when newer trees have been
  // published; `forgetRow` clears the row but leaves this.
  std::shared_ptr<const Tree> rowCacheTree_;
  std::string rowCacheList_;
};

}  // namespace

// Returns at once with an adapter in hand: connecting happens on its thread, and a missing bus
// shows only as an adapter that does nothing.
std::unique_ptr<PlatformAdapter> startPlatformAdapter(Accessibility& hub, std::string applicationName) {
  return std::make_unique<AtspiAdapter>(hub, std::move(applicationName));
}

}  // namespace tessvane::ui::access
