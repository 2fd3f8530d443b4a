// The window's dialogs and pickers: a stack of modal overlays drawn inside the window, topmost last.
// This class holds the stack and everything that happens on an answer; ui/draw_dialogs.cpp draws it
// and reports presses back here. Answers and picker results reach the application through the UI
// task queue, after the overlay has closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_system.h"
#include "ui/dialogs.h"
#include "ui/picker.h"
#include "ui/preferences.h"
#include "ui/task_queue.h"
#include "ui/translations.h"

namespace tessvane::ui {

class OverlayDialogs final : public Dialogs {
 public:
  enum class MessageKind { Information, Error, Confirm };

  struct Message {
    MessageKind kind = MessageKind::Information;
    std::string title;
    std::string message;
    std::function<void(bool yes)> onAnswer;  // Confirm only
  };

  struct PickerOverlay {
    Picker picker;
    std::string title;
    std::function<void(FolderResult)> onFolder;
    std::function<void(OpenResult)> onOpen;
    std::function<void(SaveResult)> onSave;
    // A path typed into the path field was refused: the field takes the keyboard again next frame, so
    // that the text can be corrected where it was typed.
    bool pathFieldAgain = false;
    // A save picker opens with the keyboard in the name field and the name before its extension
    // selected, as a Windows save dialog does: typing names the file at once.
    bool nameFieldFirst = true;
    bool selectStem = true;
  };

  struct Overlay {
    std::uint64_t id = 0;
    std::variant<Message, PickerOverlay> content;
  };

  // The last folder a picker showed is kept in `preferences` under "picker.lastFolder".
  OverlayDialogs(platform::FileSystem& fileSystem, TaskQueue& tasks, Preferences& preferences,
                 Language language);

  void showInformation(std::string title, std::string message) override;
  void showError(const Error& error) override;
  void showConfirm(std::string title, std::string message, std::function<void(bool yes)> onAnswer) override;
  void showFolderOpen(std::function<void(FolderResult)> onDone) override;
  void showFileOpen(std::function<void(OpenResult)> onDone) override;
  void showFileSave(std::string suggestedName, std::function<void(SaveResult)> onDone) override;

  [[nodiscard]] const std::vector<std::unique_ptr<Overlay>>& overlays() const { return overlays_; }
  [[nodiscard]] bool empty() const { return overlays_.empty(); }
  [[nodiscard]] Overlay* find(std::uint64_t id);
  [[nodiscard]] std::string_view word(Word w) const { return translate(w, language_); }
  [[nodiscard]] Language language() const { return language_; }

  // A message dialog's button: "OK" and "Yes" answer true, "No" false.
  void answer(std::uint64_t id, bool yes);
  // The picker's "Open"/"Save" button (or a double click on a file in the open picker, Enter on a
  // selected file, a file typed into the path field, Enter in the save picker's name). Saving takes a
  // folder given with the name there first; one that cannot be listed keeps the picker open, its
  // error shown under the path.
  void confirmPicker(std::uint64_t id);
  void cancelPicker(std::uint64_t id);

  static constexpr const char* kLastFolderKey = "picker.lastFolder";

 private:
  std::uint64_t push(std::variant<Message, PickerOverlay> content);
  std::unique_ptr<Overlay> take(std::uint64_t id);
  [[nodiscard]] std::string startFolder();
  void createAndFinish(std::uint64_t id);

  platform::FileSystem& fileSystem_;
  TaskQueue& tasks_;
  Preferences& preferences_;
  Language language_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  std::uint64_t nextId_ = 1;
};

}  // namespace tessvane::ui
