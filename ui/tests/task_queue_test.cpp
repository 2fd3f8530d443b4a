#include "ui/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tessvane::ui {
namespace {

TEST(TaskQueue, RunsInPostingOrderAndLeavesLaterPostsForTheNextRun) {
  int wakes = 0;
  TaskQueue queue([&] { ++wakes; });
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([&] {
    order.push_back(2);
    queue.post([&] { order.push_back(4); });  // posted while running: waits for the next frame
  });
  queue.post([&] { order.push_back(3); });
  EXPECT_EQ(wakes, 1) << "posts joining a queue that waits for its frame need no wake of their own";

  EXPECT_EQ(queue.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(wakes, 2) << "the post made while running found the queue taken, so it woke the next frame";
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(queue.runPending(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(queue.empty());
}

TEST(TaskQueue, KeepsEachThreadsOrderWhenThreadsPostAtOnce) {
  TaskQueue queue;
  std::vector<int> seen;
  constexpr int kPerThread = 2000;
  std::thread a([&] {
    for (int i = 0; i < kPerThread; ++i) queue.post([&seen, i] { seen.push_back(i); });
  });
  std::thread b([&] {
    for (int i = 0; i < kPerThread; ++i) queue.post([&seen, i] { seen.push_back(100000 + i); });
  });
  while (seen.size() < 2 * kPerThread) queue.runPending();
  a.join();
  b.join();
  int lastA = -1;
  int lastB = -1;
  for (int v : seen) {
    int& last = v >= 100000 ? lastB : lastA;
    EXPECT_GT(v % 100000, last);
    last = v % 100000;
  }
  EXPECT_EQ(lastA, kPerThread - 1);
  EXPECT_EQ(lastB, kPerThread - 1);
}

// The window sleeps until woken and then runs everything queued; only posts into an empty queue wake it.
// However the worker's posts and the frames interleave, no task may be left waiting without a wake.
TEST(TaskQueue, ALoopThatSleepsUntilWokenRunsEveryPost) {
  std::mutex mutex;
  std::condition_variable wakeup;
  bool woken = false;
  TaskQueue queue([&] {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    wakeup.notify_one();
  });
  constexpr int kPosts = 20000;
  int ran = 0;  // touched by tasks only, which run on this thread
  std::thread worker([&] {
    for (int i = 0; i < kPosts; ++i) queue.post([&ran] { ++ran; });
  });
  bool stranded = false;
  while (ran < kPosts && !stranded) {
    std::unique_lock lock(mutex);
    stranded = !wakeup.wait_for(lock, std::chrono::seconds(20), [&] { return woken; });
    woken = false;
    lock.unlock();
    queue.runPending();
  }
  worker.join();
  EXPECT_FALSE(stranded) << "tasks waited without a wake after " << ran << " had run";
  EXPECT_EQ(ran, kPosts);
}

}  // namespace
}  // namespace tessvane::ui
