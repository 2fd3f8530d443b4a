// The window without its drawing, for benchmarks: a WindowState started up the way main starts it, over
// a file system the benchmark picks, with a UI thread stand-in that runs the task queue the way the
// window's loop does (woken by each post, tasks run in posting order with the lock released).
// Dialogs answer themselves: confirmations say yes, the messages are kept for the report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_state.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "ui/dialogs.h"
#include "ui/task_queue.h"

namespace tessvane::bench {

// Wakes the thread that drains the task queue, as glfwPostEmptyEvent wakes glfwWaitEvents.
class Wakeup {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    condition_.notify_one();
  }
  // Returns once notified or after `timeout`, and clears the notification.
  void wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    condition_.wait_for(lock, timeout, [this] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool woken_ = false;
};

class AnsweringDialogs final : public ui::Dialogs {
 public:
  std::vector<std::string> messages;  // "title: message" of every information and error dialog
  std::string folder;                 // what the folder picker answers; empty: cancelled

  void showInformation(std::string title, std::string message) override;
  void showError(const Error& error) override;
  void showConfirm(std::string title, std::string message, std::function<void(bool yes)> onAnswer) override;
  void showFolderOpen(std::function<void(FolderResult)> onDone) override;
  void showFileOpen(std::function<void(OpenResult)> onDone) override;
  void showFileSave(std::string suggestedName, std::function<void(SaveResult)> onDone) override;

  // The window closes a confirmation before its answer runs; so does this, one call later.
  void answerPendingConfirmation();

 private:
  std::function<void(bool)> pendingConfirm_;
};

class KeptClipboard final : public ui::Clipboard {
 public:
  std::string text;
  void setText(const std::string& value) override { text = value; }
};

class HeadlessWindow {
 public:
  // `adminMode` enables the delete buttons, as an elevated window has them.
  HeadlessWindow(platform::FileSystem& fileSystem, bool adminMode);
  ~HeadlessWindow();
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  app::WindowState& state() { return *state_; }
  AnsweringDialogs& dialogs() { return dialogs_; }

  // Presses "Scan Folder" on `root` and runs the UI side until the worker's hand-over has run.
  void scan(std::string_view root);
  // Runs the UI side of a batch deletion already started until its end has been handed over; returns
  // the longest time between two frames meanwhile.
  std::chrono::nanoseconds finishDeletion();
  // Runs tasks already posted.
  void runPending() { tasks_.runPending(); }

 private:
  // Frames, as the window's loop draws them, while `running` holds; returns the longest gap between two.
  std::chrono::nanoseconds framesWhile(const std::function<bool()>& running);

  Wakeup wakeup_;
  ui::TaskQueue tasks_;
  AnsweringDialogs dialogs_;
  KeptClipboard clipboard_;
  platform::SystemClock clock_;
  std::unique_ptr<app::WindowState> state_;
};

// A host path ("/x/y") as the Windows program sees it under Wine ("Z:\x\y"); anything else unchanged.
[[nodiscard]] std::string windowsPathOf(std::string_view path);

// Peak resident set size of this process so far, in bytes (0 where unknown).
[[nodiscard]] std::size_t peakResidentBytes();
// Processor time (user and system, every thread) this process has used so far, in seconds.
[[nodiscard]] double processorSeconds();

}  // namespace tessvane::bench
