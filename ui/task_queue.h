// Work handed to the UI thread by other threads. Tasks run at the start of a frame, in posting order,
// with the lock released, so a task may post again.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tessvane::ui {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  // `wake` is called after a post that finds the queue empty, so that a window waiting for events draws
  // a frame. Later posts join the tasks that frame runs: the wake is still pending until the queue is
  // taken, and a post after that finds it empty again. A busy worker thus wakes the UI once a frame,
  // not once a post.
  explicit TaskQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

  void post(Task task) {
    bool wasEmpty = false;
    {
      std::lock_guard lock(mutex_);
      wasEmpty = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (wasEmpty && wake_) wake_();
  }

  // Runs what was posted before the call; returns how many tasks ran.
  std::size_t runPending() {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    return batch.size();
  }

  [[nodiscard]] bool empty() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  std::function<void()> wake_;
};

}  // namespace tessvane::ui
