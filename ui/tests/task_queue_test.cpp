#include "ui/task_queue.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(wakes, 3);

  EXPECT_EQ(queue.runPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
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

}  // namespace
}  // namespace tessvane::ui
