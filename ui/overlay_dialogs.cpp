/*
 * Keeps open messages and file pickers as overlays, each under its own id, and turns the user's
 * action on one into a result for the caller's callback. The show functions push an overlay;
 * answer(), cancelPicker() and confirmPicker() later act on it by id. An overlay is taken off the
 * list before its result is posted, so a repeated action on the same id finds nothing and no
 * callback gets two results. Callbacks go through the task queue instead of being called directly.
 */
#include "ui/overlay_dialogs.h"

#include <algorithm>

#include "ui/text_case.h"

namespace tessvane::ui {
namespace {

// The application reads a chosen file's path from its stream; it gets the same forward-slash form
// as the folder picker gives, whatever form the system needed to open it.
class NamedInputStream final : public platform::InputStream {
 public:
  NamedInputStream(std::unique_ptr<platform::InputStream> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status close() override { return inner_->close(); }

 private:
  std::unique_ptr<platform::InputStream> inner_;
  std::string path_;
};

class NamedOutputStream final : public platform::OutputStream {
 public:
  NamedOutputStream(std::unique_ptr<platform::OutputStream> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override { return inner_->write(bytes); }
  Status close() override { return inner_->close(); }

 private:
  std::unique_ptr<platform::OutputStream> inner_;
  std::string path_;
};

// std::function needs copyable callables; a result holding a stream is not, so it travels shared.
template <class ResultT>
void post(TaskQueue& tasks, std::function<void(ResultT)> callback, ResultT result) {
  // A caller that passed no callback gets no task, and the result is simply dropped.
  if (!callback) return;
  auto shared = std::make_shared<ResultT>(std::move(result));
  // The task moves the result out of the shared holder, so it must run only once.
  tasks.post([callback = std::move(callback), shared] { callback(std::move(*shared)); });
}

}  // namespace

OverlayDialogs::OverlayDialogs(platform::FileSystem& fileSystem, TaskQueue& tasks, Preferences& preferences,
                               Language language)
    : fileSystem_(fileSystem), tasks_(tasks), preferences_(preferences), language_(language) {}

// Ids only count up, so a late action cannot hit a newer overlay by mistake. Each overlay has its
// own allocation, so a pointer from find() stays valid while more are pushed.
std::uint64_t OverlayDialogs::push(std::variant<Message, PickerOverlay> content) {
  const std::uint64_t id = nextId_++;
  overlays_.push_back(std::make_unique<Overlay>(Overlay{id, std::move(content)}));
  return id;
}

OverlayDialogs::Overlay* OverlayDialogs::find(std::uint64_t id) {
  const auto found = std::find_if(overlays_.begin(), overlays_.end(), [&](const auto& o) { return o->id == id; });
  return found == overlays_.end() ? nullptr : found->get();
}

// Hands ownership to the caller, which keeps the content alive after it has left the list. Null
// means the overlay is already gone.
std::unique_ptr<OverlayDialogs::Overlay> OverlayDialogs::take(std::uint64_t id) {
  const auto found = std::find_if(overlays_.begin(), overlays_.end(), [&](const auto& o) { return o->id == id; });
  if (found == overlays_.end()) return nullptr;
  auto overlay = std::move(*found);
  overlays_.erase(found);
  return overlay;
}

void OverlayDialogs::showInformation(std::string title, std::string message) {
  push(Message{MessageKind::Information, std::move(title), std::move(message), {}});
}

void OverlayDialogs::showError(const Error& error) {
  push(Message{MessageKind::Error, std::string(word(Word::Error)), capitaliseFirst(error.text), {}});
}

void OverlayDialogs::showConfirm(std::string title, std::string message, std::function<void(bool)> onAnswer) {
  push(Message{MessageKind::Confirm, std::move(title), std::move(message), std::move(onAnswer)});
}

// The id must be a message's: a picker's overlay would be removed without its callback getting a
// result. Messages with no callback, such as information and errors, just close.
void OverlayDialogs::answer(std::uint64_t id, bool yes) {
  auto overlay = take(id);
  if (!overlay) return;
  auto* message = std::get_if<Message>(&overlay->content);
  if (message == nullptr || !message->onAnswer) return;
  tasks_.post([callback = std::move(message->onAnswer), yes] { callback(yes); });
}

std::string OverlayDialogs::startFolder() {
  if (auto last = preferences_.get(kLastFolderKey); last && !last->empty()) {
    // The remembered folder counts only if it can still be listed. The check uses the system's
    // form of the path, but the stored form is returned; otherwise the home folder is used.
    if (fileSystem_.list(picker_paths::forSystem(picker_paths::withBackslashes(*last)))) return *last;
  }
  return fileSystem_.homeFolder();
}

// Each picker fills one of the three callback slots, in the order folder, open, save.
// cancelPicker() tells by the filled slot which kind of empty result to post.
void OverlayDialogs::showFolderOpen(std::function<void(FolderResult)> onDone) {
  push(PickerOverlay{Picker(fileSystem_, PickerMode::Folder, startFolder()),
                     joinWords(Word::Open, Word::Folder, language_), std::move(onDone), {}, {}});
}

void OverlayDialogs::showFileOpen(std::function<void(OpenResult)> onDone) {
  push(PickerOverlay{Picker(fileSystem_, PickerMode::OpenFile, startFolder()),
                     joinWords(Word::Open, Word::File, language_), {}, std::move(onDone), {}});
}

void OverlayDialogs::showFileSave(std::string suggestedName, std::function<void(SaveResult)> onDone) {
  push(PickerOverlay{Picker(fileSystem_, PickerMode::SaveFile, startFolder(), std::move(suggestedName)),
                     joinWords(Word::Save, Word::File, language_), {}, {}, std::move(onDone)});
}

// Cancelling still reports to the caller, as an empty path or a null stream, and the folder last
// shown is remembered as it is on confirmation.
void OverlayDialogs::cancelPicker(std::uint64_t id) {
  auto overlay = take(id);
  if (!overlay) return;
  auto* picker = std::get_if<PickerOverlay>(&overlay->content);
  if (picker == nullptr) return;
  (void)preferences_.set(kLastFolderKey, picker->picker.shownFolder());
  if (picker->onFolder) post<FolderResult>(tasks_, std::move(picker->onFolder), std::string());
  if (picker->onOpen) post<OpenResult>(tasks_, std::move(picker->onOpen), std::unique_ptr<platform::InputStream>());
  if (picker->onSave) post<SaveResult>(tasks_, std::move(picker->onSave), std::unique_ptr<platform::OutputStream>());
}

void OverlayDialogs::confirmPicker(std::uint64_t id) {
  Overlay* overlay = find(id);
  if (overlay == nullptr) return;
  auto* entry = std::get_if<PickerOverlay>(&overlay->content);
  // Nothing is taken yet, so a picker that cannot be confirmed stays open unchanged.
  if (entry == nullptr || !entry->picker.canConfirm()) return;
  Picker& picker = entry->picker;

  switch (picker.mode()) {
    case PickerMode::Folder: {
      // The overlay leaves the list here but lives on in this local, which the reference below
      // depends on.
      auto owned = take(id);
      auto& done = std::get<PickerOverlay>(owned->content);
      (void)preferences_.set(kLastFolderKey, done.picker.shownFolder());
      post<FolderResult>(tasks_, std::move(done.onFolder), done.picker.shownFolder());
      return;
    }
    case PickerMode::OpenFile: {
      auto owned = take(id);
      auto& done = std::get<PickerOverlay>(owned->content);
      (void)preferences_.set(kLastFolderKey, done.picker.shownFolder());
      const std::string path = done.picker.chosenPath();
      auto opened = fileSystem_.openForReading(picker_paths::forSystem(path));
      // The picker has already closed, so the failure goes to the caller's callback as an error
      // and is not shown here.
      if (!opened) {
        post<OpenResult>(tasks_, std::move(done.onOpen), opened.takeError());
        return;
      }
      std::unique_ptr<platform::InputStream> stream =
          std::make_unique<NamedInputStream>(std::move(*opened), picker_paths::withForwardSlashes(path));
      post<OpenResult>(tasks_, std::move(done.onOpen), std::move(stream));
      return;
    }
    case PickerMode::SaveFile: {
      // A name given with its folder saves there; a folder that cannot be listed is reported in the
      // picker, which stays open.
      if (!picker.takeFolderFromName()) return;
      // Read after the name's folder part has been taken over, so the path checked is the one that
      // will be written. Links are followed, so a link to a directory counts as a directory.
      const auto existing = fileSystem_.attributes(picker_paths::forSystem(picker.chosenPath()),
                                                   platform::LinkPolicy::Follow);
      // The picker was not taken from the list, so it remains open behind the message for another
      // name.
      if (existing && existing->isDirectory) {
        showInformation("Cannot overwrite", "Files cannot replace a directory,\ncheck the file name and try again");
        return;
      }
      if (existing) {
        showConfirm("Overwrite?", "Are you sure you want to overwrite the file\n" + picker.name + "?",
                    [this, id](bool yes) {
                      if (yes) createAndFinish(id);
                    });
        return;
      }
      createAndFinish(id);
      return;
    }
  }
}

// The last step of saving, reached directly for a new file or after the overwrite question. It
// takes the picker before creating the file, so a failure also closes the picker and reaches the
// caller as an error.
void OverlayDialogs::createAndFinish(std::uint64_t id) {
  auto owned = take(id);
  if (!owned) return;
  auto& done = std::get<PickerOverlay>(owned->content);
  (void)preferences_.set(kLastFolderKey, done.picker.shownFolder());
  const std::string path = done.picker.chosenPath();
  auto created = fileSystem_.createForWriting(picker_paths::forSystem(path));
  if (!created) {
    post<SaveResult>(tasks_, std::move(done.onSave), created.takeError());
    return;
  }
  std::unique_ptr<platform::OutputStream> stream =
      std::make_unique<NamedOutputStream>(std::move(*created), picker_paths::withForwardSlashes(path));
  post<SaveResult>(tasks_, std::move(done.onSave), std::move(stream));
}

}  // namespace tessvane::ui
