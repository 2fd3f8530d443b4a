// The browsing state of one folder, file-open or file-save picker, over the file-system service.
// Folders are held in the system's form with backslashes ("C:\Users\name"); what the user sees and
// what the picker hands back uses forward slashes ("C:/Users/name").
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

  // The file name: typed in save mode, the selected file in open mode.
  std::string name;
  [[nodiscard]] bool canConfirm() const;
  // folder + name in the system's form (backslashes, not extended).
  [[nodiscard]] std::string chosenPath() const { return picker_paths::child(folder_, name); }

 private:
  void load();

  platform::FileSystem* fileSystem_;
  PickerMode mode_;
  std::string folder_;
  std::vector<Item> items_;
  std::optional<Error> listError_;
  std::optional<std::size_t> selected_;
  int listingNumber_ = 0;
};

}  // namespace tessvane::ui
