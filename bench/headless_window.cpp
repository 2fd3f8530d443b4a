/*
 * Drives the window state without drawing: the calling thread plays the UI thread, and workers
 * reach it through the task queue, whose posts signal the wakeup. A scan or deletion loops in
 * framesWhile until its running flag drops, then joins the worker. File and folder pickers answer
 * at once, while a confirmation waits for answerPendingConfirmation.
 */
#include "bench/headless_window.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "app/startup.h"

namespace tessvane::bench {

void AnsweringDialogs::showInformation(std::string title, std::string message) {
  messages.push_back(title + ": " + message);
}

void AnsweringDialogs::showError(const Error& error) { messages.push_back("Error: " + error.text); }

void AnsweringDialogs::showConfirm(std::string /*title*/, std::string /*message*/,
                                   std::function<void(bool yes)> onAnswer) {
  pendingConfirm_ = std::move(onAnswer);
}

void AnsweringDialogs::showFolderOpen(std::function<void(FolderResult)> onDone) { onDone(std::string(folder)); }

void AnsweringDialogs::showFileOpen(std::function<void(OpenResult)> onDone) {
  onDone(std::unique_ptr<platform::InputStream>());
}

void AnsweringDialogs::showFileSave(std::string /*suggestedName*/, std::function<void(SaveResult)> onDone) {
  onDone(std::unique_ptr<platform::OutputStream>());
}

void AnsweringDialogs::answerPendingConfirmation() {
  // Emptying the slot first lets the answer open another confirmation without that one being
  // overwritten, and makes a second call do nothing.
  auto answer = std::exchange(pendingConfirm_, nullptr);
  if (answer) answer(true);
}

HeadlessWindow::HeadlessWindow(platform::FileSystem& fileSystem, bool adminMode)
    : tasks_([this] { wakeup_.notify(); }) {
  state_ = std::make_unique<app::WindowState>(app::Services{fileSystem, dialogs_, clipboard_, tasks_, clock_});
  app::startUp(*state_, adminMode);
}

HeadlessWindow::~HeadlessWindow() {
  // The workers' last posts capture the state: let them finish and run them before the state goes.
  if (state_->scanWorker.joinable()) state_->scanWorker.join();
  if (state_->deletionWorker.joinable()) state_->deletionWorker.join();
  // With both workers joined, neither can post again after this drain.
  tasks_.runPending();
  state_.reset();
}

std::chrono::nanoseconds HeadlessWindow::framesWhile(const std::function<bool()>& running) {
  // As the window's loop: while the progress bar runs it draws at display rate and runs the posted tasks
  // once a frame; otherwise it waits until a post wakes it.
  constexpr auto kFrame = std::chrono::microseconds(16'667);
  auto nextFrame = std::chrono::steady_clock::now() + kFrame;
  auto lastFrame = std::chrono::steady_clock::now();
  std::chrono::nanoseconds longestGap{0};
  while (running()) {
    if (state_->progressIndicator.running) {
      std::this_thread::sleep_until(nextFrame);
      // After a late frame the deadline becomes the present, not a past time: 50 ms late gives one
      // immediate frame, not three in a row.
      nextFrame = std::max(nextFrame + kFrame, std::chrono::steady_clock::now());
    } else {
      // The timeout makes the loop look at running() again even if no post comes.
      wakeup_.wait(std::chrono::milliseconds(16));
    }
    const auto frame = std::chrono::steady_clock::now();
    // The gap spans the tasks run in the previous pass, so a slow task shows up as a long gap.
    longestGap = std::max(longestGap, std::chrono::duration_cast<std::chrono::nanoseconds>(frame - lastFrame));
    lastFrame = frame;
    tasks_.runPending();
  }
  return longestGap;
}

void HeadlessWindow::scan(std::string_view root) {
  state_->folderPath = std::string(root);
  state_->scanButton.press();
  (void)framesWhile([this] { return state_->scanRunning.load(); });
  // joinable() is false when no worker was started, and joining then would throw.
  if (state_->scanWorker.joinable()) state_->scanWorker.join();
}

std::chrono::nanoseconds HeadlessWindow::finishDeletion() {
  const std::chrono::nanoseconds longestGap = framesWhile([this] { return state_->deletionRunning.load(); });
  if (state_->deletionWorker.joinable()) state_->deletionWorker.join();
  return longestGap;
}

std::string windowsPathOf(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  std::string windows = "Z:";
  // For example, "/srv/a/" becomes "Z:\srv\a\" here and then loses its trailing separator.
  for (const char c : path) windows.push_back(c == '/' ? '\\' : c);
  // "/" alone is the drive's root, "Z:\"; elsewhere no separator trails.
  while (windows.size() > 3 && windows.back() == '\\') windows.pop_back();
  return windows;
}

}  // namespace tessvane::bench
