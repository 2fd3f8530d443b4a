// The listing pool hands listings over in the walk's order whatever order its threads finish them in,
// keeps within its bound, and ends without listing the rest of the tree when it is destroyed early.
#include "platform/listing_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tessvane::platform {
namespace {

// A directory of a made-up tree: its entries, and which of them are directories, follow from its
// number alone, so that the test and the pool's threads see the same tree without sharing anything.
struct Node {
  std::uint64_t id = 0;
  std::uint32_t depth = 0;
  std::vector<bool> isDirectory;
};

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

Node nodeOf(std::uint64_t id, std::uint32_t depth, std::uint32_t maxDepth, std::uint32_t width) {
  Node node{id, depth, {}};
  const std::uint32_t entries = 1 + static_cast<std::uint32_t>(mix(id) % width);
  for (std::uint32_t i = 0; i < entries; ++i) node.isDirectory.push_back(depth < maxDepth && mix(id * 31 + i) % 3 != 0);
  return node;
}

std::uint64_t childId(std::uint64_t parent, std::uint32_t index) { return parent * 16 + index + 1; }

struct Tree {
  std::uint32_t maxDepth = 6;
  std::uint32_t width = 6;
};

using Pool = ListingPool<Node>;

// Hooks over a made-up tree; each listing takes a moment that differs from directory to directory, so
// that threads finish out of order. `outstanding` counts listings made and not yet taken.
Pool::Hooks hooksFor(const Tree& tree, std::atomic<int>& outstanding, std::atomic<int>& mostOutstanding,
                     std::atomic<int>& listed) {
  return Pool::Hooks{
      [tree, &outstanding, &mostOutstanding, &listed](const Node& parent, std::uint32_t index) {
        const std::uint64_t id = childId(parent.id, index);
        std::this_thread::sleep_for(std::chrono::microseconds(mix(id) % 4 * 150));
        ++listed;
        const int now = ++outstanding;
        int most = mostOutstanding.load();
        while (now > most && !mostOutstanding.compare_exchange_weak(most, now)) {
        }
        return std::make_shared<const Node>(nodeOf(id, parent.depth + 1, tree.maxDepth, tree.width));
      },
      [](const Node& node, std::vector<std::uint32_t>& out) {
        for (std::uint32_t i = 0; i < node.isDirectory.size(); ++i) {
          if (node.isDirectory[i]) out.push_back(i);
        }
      },
      [](const Node& node) { return node.isDirectory.size(); }};
}

// Walks the made-up tree as TreeFileSystem::walk does, taking a listing for every directory it meets,
// and returns the directories in the order it took them, with any mismatch recorded.
std::vector<std::uint64_t> walkAll(Pool& pool, const Node& root, std::atomic<int>& outstanding,
                                   std::vector<std::string>& mismatches) {
  std::vector<std::uint64_t> order;
  struct Level {
    std::shared_ptr<const Node> node;
    std::uint32_t next = 0;
  };
  std::vector<Level> levels{{std::make_shared<const Node>(root), 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.node->isDirectory.size()) {
      pool.retire(std::move(level.node));
      levels.pop_back();
      continue;
    }
    const std::uint32_t index = level.next++;
    if (!level.node->isDirectory[index]) continue;
    std::shared_ptr<const Node> child = pool.next();
    if (!child) {
      mismatches.push_back("no listing for a child of " + std::to_string(level.node->id));
      return order;
    }
    --outstanding;
    if (child->id != childId(level.node->id, index)) {
      mismatches.push_back("expected " + std::to_string(childId(level.node->id, index)) + ", got " +
                           std::to_string(child->id));
    }
    order.push_back(child->id);
    levels.push_back({std::move(child), 0});
  }
  if (pool.next() != nullptr) mismatches.push_back("a listing left over after the walk");
  return order;
}

void preOrder(const Node& node, const Tree& tree, std::vector<std::uint64_t>& out) {
  for (std::uint32_t i = 0; i < node.isDirectory.size(); ++i) {
    if (!node.isDirectory[i]) continue;
    const Node child = nodeOf(childId(node.id, i), node.depth + 1, tree.maxDepth, tree.width);
    out.push_back(child.id);
    preOrder(child, tree, out);
  }
}

struct OrderCase {
  const char* name;
  ListingPoolLimits limits;
  Tree tree;
};

TEST(ListingPool, HandsListingsOverInTheWalksOrderWithinItsBound) {
  const OrderCase cases[] = {
      {"one thread", {1, 64, 1 << 18}, {6, 6}},
      {"two threads", {2, 64, 1 << 18}, {6, 6}},
      {"four threads, one listing ahead", {4, 1, 1 << 18}, {6, 6}},
      {"three threads, few names ahead", {3, 64, 4}, {5, 8}},
      {"two threads, a wide and shallow tree", {2, 8, 1 << 18}, {2, 40}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Node root = nodeOf(1, 0, c.tree.maxDepth, c.tree.width);
    std::vector<std::uint64_t> expected;
    preOrder(root, c.tree, expected);
    ASSERT_GT(expected.size(), 20u);

    std::atomic<int> outstanding{0};
    std::atomic<int> mostOutstanding{0};
    std::atomic<int> listed{0};
    std::vector<std::string> mismatches;
    std::vector<std::uint64_t> order;
    {
      Pool pool(std::make_shared<const Node>(root), hooksFor(c.tree, outstanding, mostOutstanding, listed), c.limits);
      order = walkAll(pool, root, outstanding, mismatches);
    }
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    EXPECT_EQ(order, expected);
    EXPECT_EQ(listed.load(), static_cast<int>(expected.size()));
    // Waiting for the walk: the listings the bound allows, one being made per thread, and the one the
    // walk needs next, which is made whatever the bound.
    EXPECT_LE(mostOutstanding.load(), static_cast<int>(c.limits.listings + c.limits.threads + 1));
  }
}

TEST(ListingPool, EndsWithoutListingTheRestOfTheTree) {
  // Thousands of directories below the root, of which the bound lets only a few be listed.
  const Tree tree{12, 5};
  const Node root{1, 0, {true, true, true}};
  const ListingPoolLimits limits{2, 4, 1 << 18};
  struct Run {
    const char* name;
    int taken;
  };
  for (const Run run : {Run{"nothing taken", 0}, Run{"a few taken", 5}}) {
    SCOPED_TRACE(run.name);
    std::atomic<int> outstanding{0};
    std::atomic<int> mostOutstanding{0};
    std::atomic<int> listed{0};
    {
      Pool pool(std::make_shared<const Node>(root), hooksFor(tree, outstanding, mostOutstanding, listed), limits);
      for (int i = 0; i < run.taken; ++i) ASSERT_NE(pool.next(), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for the threads to fill the bound
    }
    const int afterEnd = listed.load();
    EXPECT_LE(afterEnd, run.taken + static_cast<int>(limits.listings + limits.threads + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listed.load(), afterEnd) << "a thread went on listing after the pool was destroyed";
  }
}

}  // namespace
}  // namespace tessvane::platform
