// The browsing state of one folder, file-open or file-save picker, over the file-system service.
// Folders are held, and shown, in the system's form with backslashes ("C:\Users\name"), as Explorer
// shows them; what the picker hands back to the application uses forward slashes ("C:/Users/name").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"

namespace tessvane::ui {

enum class PickerMode { Folder, OpenFile, SaveFile };

// Path texts the picker needs; exposed for tests.
namespace picker_paths {
[[nodiscard]] std::string withBackslashes(std::string_view path);
[[nodiscard]] std::string withForwardSlashes(std::string_view path);
[[nodiscard]] std::string child(std::string_view folder, std::string_view name);
// The folder above, or nothing at a drive root or share root.
[[nodiscard]] std::optional<std::string> parent(std::string_view folder);
// The form to hand the system: extended ("\\?\C:\...", "\\?\UNC\server\share\...") once the path is
// long enough that a listing of it ("path\*") could cross MAX_PATH.
[[nodiscard]] std::string forSystem(std::string_view path);
// A path as typed or pasted, without what surrounds it: white space, and then the quotes Explorer's
// "Copy as path" puts around it. Inside quotes nothing more goes; without them trailing white space
// goes too, except after the extended prefix "\\?\", where a name may end in a space.
[[nodiscard]] std::string unquote(std::string_view typed);
// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\share" as "\\server\share" when the plain form names the
// same entry (no element is "." or "..", or ends in a dot or a space); otherwise the path as it is.
[[nodiscard]] std::string withoutExtendedPrefix(std::string_view path);
}  // namespace picker_paths

class Picker {
 public:
  struct Item {
    std::string name;
    bool isDirectory = false;
  };

  Picker(platform::FileSystem& fileSystem, PickerMode mode, std::string_view startFolder,
         std::string suggestedName = {});

  [[nodiscard]] PickerMode mode() const { return mode_; }
  [[nodiscard]] const std::string& folder() const { return folder_; }
  // The folder as the application receives it (and as the last folder is remembered).
  [[nodiscard]] std::string shownFolder() const { return picker_paths::withForwardSlashes(folder_); }
  // Folders first, then files (none in folder mode), each by name ignoring ASCII case.
  [[nodiscard]] const std::vector<Item>& items() const { return items_; }
  // Why the folder shows no entries, when listing it failed.
  [[nodiscard]] const std::optional<Error>& listError() const { return listError_; }
  [[nodiscard]] std::optional<std::size_t> selected() const { return selected_; }
  // Changes whenever another folder (or the same one again) is listed, so that a view can start the
  // new listing at its top instead of where the previous one was scrolled to.
  [[nodiscard]] int listingNumber() const { return listingNumber_; }

  // A single click: highlights the entry; a file's name becomes the chosen name.
  void select(std::size_t index);
  // A double click: enters a folder; on a file, selects it (the caller then confirms).
  void activate(std::size_t index);
  [[nodiscard]] bool canGoUp() const { return picker_paths::parent(folder_).has_value(); }
  void goUp();
  void goTo(std::string_view folder);
  [[nodiscard]] std::vector<std::string> drives() const;

  // The path field's text: the folder listed, until the user edits it; what was typed stays there
  // when it could not be opened, so that it can be corrected.
  std::string pathField;
  // Why the path typed last (or the folder given with a name to save) was not opened: the system's
  // message. Cleared when another folder is listed.
  [[nodiscard]] const std::optional<Error>& pathError() const { return pathError_; }
  enum class Typed {
    Nothing,  // empty: the field shows the folder again
    Listed,   // a folder: the picker lists it
    File,     // a file, in a file picker: its folder is listed and the file selected (open mode: the
              // caller confirms, as after a double click)
    Refused,  // pathError() says why; the picker stays where it was
  };
  // Enter in the path field. Accepts "C:\...", "C:/...", "\\server\share\...", the extended forms,
  // paths beyond MAX_PATH, and paths relative to the folder shown ("\x" on its drive, "..", "sub").
  Typed openTyped(std::string_view typed);

  // Keyboard in the list. Letters typed within a second of each other spell the start of a name and
  // select the next entry that begins with it, ignoring ASCII case; the same letter again steps on to
  // the next entry beginning with it. `seconds` is the time of the key press.
  void typeAhead(std::string_view utf8, double seconds);
  // Moves the selection by `delta` rows (down positive), stopping at the ends.
  void moveSelection(int delta);
  // Enter in the list: enters a selected folder; true when the caller should confirm instead (a
  // selected file, or nothing selected where the picker can confirm as it is).
  [[nodiscard]] bool enterSelected();
  // The entry the keyboard moved to, once: the view scrolls it into sight.
  [[nodiscard]] std::optional<std::size_t> takeReveal();

  // The file name: typed in save mode, the selected file in open mode.
  std::string name;
  [[nodiscard]] bool canConfirm() const;
  // Save mode: a name holding a folder too ("C:\out\list.txt", "sub\list.txt", quoted or not) moves
  // the picker to that folder and keeps the bare name. False, with pathError() set and the picker
  // where it was, when that folder cannot be listed.
  [[nodiscard]] bool takeFolderFromName();
  // folder + name in the system's form (backslashes, not extended).
  [[nodiscard]] std::string chosenPath() const { return picker_paths::child(folder_, name); }

 private:
  void load();
  // Lists `folder` and shows it; the listing error, with nothing changed, when it cannot.
  std::optional<Error> tryLoad(const std::string& folder);
  void fill(std::vector<platform::DirectoryEntry> entries);
  // The typed text as a path in the picker's form, or nothing when nothing was typed.
  [[nodiscard]] std::optional<std::string> resolve(std::string_view typed) const;

  platform::FileSystem* fileSystem_;
  PickerMode mode_;
  std::string folder_;
  std::vector<Item> items_;
  std::optional<Error> listError_;
  std::optional<Error> pathError_;
  std::string typedPrefix_;
  double typedAt_ = -1e9;
  bool reveal_ = false;
  std::optional<std::size_t> selected_;
  int listingNumber_ = 0;
};

}  // namespace tessvane::ui
