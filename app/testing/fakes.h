// Stand-ins for the window's services in flow tests: dialogs that record what was shown and wait for the
// test to answer, a clipboard, a clock whose ticks the test sets, and streams that record their writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/result.h"
#include "ui/dialogs.h"

namespace tessvane::testing {

struct ShownDialog {
  enum class Kind { Information, Error, Confirm };
  Kind kind = Kind::Information;
  std::string title;
  std::string message;  // for an error, the error's text as passed (the window capitalises it)

  friend bool operator==(const ShownDialog&, const ShownDialog&) = default;
};

inline void PrintTo(const ShownDialog& dialog, std::ostream* out) {
  static const char* const kinds[] = {"information", "error", "confirm"};
  *out << kinds[static_cast<int>(dialog.kind)] << " \"" << dialog.title << "\": \"" << dialog.message << "\"";
}

inline ShownDialog information(std::string title, std::string message) {
  return {ShownDialog::Kind::Information, std::move(title), std::move(message)};
}
inline ShownDialog error(std::string text) { return {ShownDialog::Kind::Error, "Error", std::move(text)}; }
inline ShownDialog confirm(std::string title, std::string message) {
  return {ShownDialog::Kind::Confirm, std::move(title), std::move(message)};
}

class FakeDialogs final : public ui::Dialogs {
 public:
  std::vector<ShownDialog> shown;
  std::vector<std::string> suggestedNames;  // one per file-save picker opened

  void showInformation(std::string title, std::string message) override {
    shown.push_back(information(std::move(title), std::move(message)));
  }
  void showError(const Error& failure) override { shown.push_back(error(failure.text)); }
  void showConfirm(std::string title, std::string message, std::function<void(bool)> onAnswer) override {
    shown.push_back(confirm(std::move(title), std::move(message)));
    pendingConfirm_ = std::move(onAnswer);
  }
  void showFolderOpen(std::function<void(FolderResult)> onDone) override { pendingFolder_ = std::move(onDone); }
  void showFileOpen(std::function<void(OpenResult)> onDone) override { pendingOpen_ = std::move(onDone); }
  void showFileSave(std::string suggestedName, std::function<void(SaveResult)> onDone) override {
    suggestedNames.push_back(std::move(suggestedName));
    pendingSave_ = std::move(onDone);
  }

  [[nodiscard]] bool confirmPending() const { return static_cast<bool>(pendingConfirm_); }
  [[nodiscard]] bool folderPickerOpen() const { return static_cast<bool>(pendingFolder_); }
  [[nodiscard]] bool filePickerOpen() const { return static_cast<bool>(pendingOpen_); }
  [[nodiscard]] bool savePickerOpen() const { return static_cast<bool>(pendingSave_); }

  // Runs after every answer's callback: the harness lets a run the answer started come to its end.
  std::function<void()> afterAnswer;

  // Each answer closes its dialog first, as the window's dialogs do, then runs the callback.
  void answerConfirm(bool yes) {
    take(pendingConfirm_)(yes);
    if (afterAnswer) afterAnswer();
  }
  void answerFolder(FolderResult result) { take(pendingFolder_)(std::move(result)); }
  void answerFileOpen(OpenResult result) { take(pendingOpen_)(std::move(result)); }
  void answerFileSave(SaveResult result) { take(pendingSave_)(std::move(result)); }

  [[nodiscard]] const ShownDialog& last() const { return shown.back(); }

 private:
  template <class F>
  static F take(F& pending) {
    F callback = std::move(pending);
    pending = nullptr;
    if (!callback) {
      ADD_FAILURE() << "answered a dialog that is not open";
      return [](auto&&...) {};
    }
    return callback;
  }

  std::function<void(bool)> pendingConfirm_;
  std::function<void(FolderResult)> pendingFolder_;
  std::function<void(OpenResult)> pendingOpen_;
  std::function<void(SaveResult)> pendingSave_;
};

class FakeClipboard final : public ui::Clipboard {
 public:
  std::optional<std::string> text;
  void setText(const std::string& value) override { text = value; }
};

// Monotonic time stands still unless the test moves it, or sets a step by which every reading advances
// the clock (read from the worker thread as well, hence atomic).
class FakeClock final : public platform::Clock {
 public:
  platform::LocalDateTime local{2024, 3, 9, 7, 5, 3};
  // Runs at every monotonic reading, on the reading thread, before the time is taken. Set it before a
  // worker starts. The scan worker reads the clock at every hundredth entry and once at its end, so a
  // test can look at the window at those points.
  std::function<void()> onReading;

  void advance(std::chrono::nanoseconds by) { now_ += by.count(); }
  void setStepPerReading(std::chrono::nanoseconds step) { step_ = step.count(); }

  [[nodiscard]] std::chrono::nanoseconds monotonicNow() const override {
    if (onReading) onReading();
    return std::chrono::nanoseconds(now_.fetch_add(step_.load()));
  }
  [[nodiscard]] platform::LocalDateTime localNow() const override { return local; }

 private:
  mutable std::atomic<std::int64_t> now_{1'000'000'000};
  std::atomic<std::int64_t> step_{0};
};

// A stream that keeps every write; writes and the close can be told to fail.
struct StreamLog {
  std::vector<std::string> writes;
  bool closed = false;
  std::optional<std::size_t> failWriteNumber;  // 0-based index of the write that fails
  bool failClose = false;

  [[nodiscard]] std::string bytes() const {
    std::string all;
    for (const auto& write : writes) all += write;
    return all;
  }
};

class RecordingOutputStream final : public platform::OutputStream {
 public:
  RecordingOutputStream(std::string path, std::shared_ptr<StreamLog> log) : path_(std::move(path)), log_(std::move(log)) {}

  [[nodiscard]] const std::string& path() const override { return path_; }
  Status write(std::string_view bytes) override {
    if (log_->failWriteNumber == attempts_++) {
      return Error{"write " + path_ + ": There is not enough space on the disk.", 112};
    }
    log_->writes.emplace_back(bytes);
    return success();
  }
  Status close() override {
    log_->closed = true;
    if (log_->failClose) return Error{"close " + path_ + ": The specified network name is no longer available.", 64};
    return success();
  }

 private:
  std::string path_;
  std::shared_ptr<StreamLog> log_;
  std::size_t attempts_ = 0;
};

class RecordingInputStream final : public platform::InputStream {
 public:
  RecordingInputStream(std::string path, std::shared_ptr<bool> closed) : path_(std::move(path)), closed_(std::move(closed)) {}
  [[nodiscard]] const std::string& path() const override { return path_; }
  Status close() override {
    *closed_ = true;
    return success();
  }

 private:
  std::string path_;
  std::shared_ptr<bool> closed_;
};

// Forwards to another file system and lets a test look at the window whenever something is removed.
class ObservedFileSystem final : public platform::FileSystem {
 public:
  explicit ObservedFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  std::function<void(std::string_view path)> onRemove;
  // Runs before onRemove; the harness hands over what a worker reported so far.
  std::function<void()> beforeRemove;

  [[nodiscard]] Result<std::string> makeAbsolute(std::string_view path) const override {
    return inner_.makeAbsolute(path);
  }
  [[nodiscard]] Result<platform::Attributes> attributes(std::string_view path, platform::LinkPolicy policy) override {
    return inner_.attributes(path, policy);
  }
  Status walk(std::string_view root, const platform::WalkVisitor& visitor,
              const platform::WalkOptions& options = {}) override {
    return inner_.walk(root, visitor, options);
  }
  Status probeRead(std::string_view path) override { return inner_.probeRead(path); }
  Status removeEntry(std::string_view path) override {
    if (beforeRemove) beforeRemove();
    if (onRemove) onRemove(path);
    return inner_.removeEntry(path);
  }
  Status removeTree(std::string_view path) override {
    if (beforeRemove) beforeRemove();
    if (onRemove) onRemove(path);
    return inner_.removeTree(path);
  }
  Status removeWithin(std::string_view root, std::string_view relative, std::string_view path,
                      const platform::EntryIdentity& rootIdentity = {},
                      const platform::ExpectedEntry& expected = {}) override {
    if (beforeRemove) beforeRemove();
    if (onRemove) onRemove(path);
    return inner_.removeWithin(root, relative, path, rootIdentity, expected);
  }
  // The inner file system's own batch removals, so that a run over this one keeps folders open between
  // finds as it would over the inner one, and what a test changes in onRemove meets them.
  [[nodiscard]] std::unique_ptr<RemovalsWithin> removalsWithin(std::string_view root,
                                                               const platform::EntryIdentity& rootIdentity = {}) override {
    class Observed final : public RemovalsWithin {
     public:
      Observed(ObservedFileSystem& outer, std::unique_ptr<RemovalsWithin> inner)
          : outer_(outer), inner_(std::move(inner)) {}
      Status remove(std::string_view relative, std::string_view path,
                    const platform::ExpectedEntry& expected) override {
        if (outer_.beforeRemove) outer_.beforeRemove();
        if (outer_.onRemove) outer_.onRemove(path);
        return inner_->remove(relative, path, expected);
      }

     private:
      ObservedFileSystem& outer_;
      std::unique_ptr<RemovalsWithin> inner_;
    };
    return std::make_unique<Observed>(*this, inner_.removalsWithin(root, rootIdentity));
  }
  // The inner file system's own moves; each move is seen as a removal is (beforeRemove, onRemove), since
  // for the list and the window a moved find is gone from where it was.
  [[nodiscard]] Result<std::unique_ptr<MovesWithin>> movesWithin(std::string_view root,
                                                                 const platform::EntryIdentity& rootIdentity,
                                                                 std::string_view destination) override {
    Result<std::unique_ptr<MovesWithin>> inner = inner_.movesWithin(root, rootIdentity, destination);
    if (!inner.ok()) return inner.error();
    return wrapMoves(std::move(inner).value());
  }
  [[nodiscard]] Result<std::unique_ptr<MovesWithin>> wrapMoves(std::unique_ptr<MovesWithin> moves) {
    class Observed final : public MovesWithin {
     public:
      Observed(ObservedFileSystem& outer, std::unique_ptr<MovesWithin> inner) : outer_(outer), inner_(std::move(inner)) {}
      [[nodiscard]] platform::EntryIdentity destination() const override { return inner_->destination(); }
      [[nodiscard]] std::optional<std::string> destinationBelowRoot() override { return inner_->destinationBelowRoot(); }
      [[nodiscard]] Result<std::unique_ptr<platform::OutputStream>> createInDestination(std::string_view name) override {
        return inner_->createInDestination(name);
      }
      Status move(std::string_view relative, std::string_view path, const platform::ExpectedEntry& expected,
                  std::string_view newName, Moved& moved) override {
        if (outer_.beforeRemove) outer_.beforeRemove();
        if (outer_.onRemove) outer_.onRemove(path);
        return inner_->move(relative, path, expected, newName, moved);
      }
      Status putBack(std::string_view name, const platform::ExpectedEntry& expected, std::string_view relative,
                     std::string_view path) override {
        if (outer_.beforeRemove) outer_.beforeRemove();
        return inner_->putBack(name, expected, relative, path);
      }
      [[nodiscard]] std::string destinationPath() override { return inner_->destinationPath(); }
      [[nodiscard]] std::string rootPath() override { return inner_->rootPath(); }
      [[nodiscard]] bool holds(std::string_view relative, const platform::ExpectedEntry& expected) override {
        return inner_->holds(relative, expected);
      }

     private:
      ObservedFileSystem& outer_;
      std::unique_ptr<MovesWithin> inner_;
    };
    return std::unique_ptr<MovesWithin>(std::make_unique<Observed>(*this, std::move(moves)));
  }
  [[nodiscard]] Result<std::unique_ptr<HeldFolder>> holdFolder(std::string_view path) override {
    return inner_.holdFolder(path);
  }
  // The inner file system's own way back (the held folder is the inner's), each entry seen as a move is.
  [[nodiscard]] Result<std::unique_ptr<MovesWithin>> movesBack(std::string_view root,
                                                               const platform::EntryIdentity& rootIdentity,
                                                               HeldFolder& destination) override {
    Result<std::unique_ptr<MovesWithin>> inner = inner_.movesBack(root, rootIdentity, destination);
    if (!inner.ok()) return inner.error();
    return wrapMoves(std::move(inner).value());
  }
  [[nodiscard]] Result<platform::EntryIdentity> folderIdentity(std::string_view path) override {
    return inner_.folderIdentity(path);
  }
  Status removeListedEntry(std::string_view path, const platform::ExpectedEntry& expected) override {
    if (beforeRemove) beforeRemove();
    if (onRemove) onRemove(path);
    return inner_.removeListedEntry(path, expected);
  }
  [[nodiscard]] Result<std::vector<platform::DirectoryEntry>> list(std::string_view directory) override {
    return inner_.list(directory);
  }
  [[nodiscard]] std::vector<std::string> roots() override { return inner_.roots(); }
  [[nodiscard]] std::string homeFolder() override { return inner_.homeFolder(); }
  [[nodiscard]] Result<std::unique_ptr<platform::InputStream>> openForReading(std::string_view path) override {
    return inner_.openForReading(path);
  }
  [[nodiscard]] Result<std::unique_ptr<platform::OutputStream>> createForWriting(std::string_view path) override {
    return inner_.createForWriting(path);
  }

 private:
  platform::FileSystem& inner_;
};

}  // namespace tessvane::testing
