// A batch deletion run (deletion::carryOut) over the host's real files keeps the folders on the way to
// one find open for the next, and lets them go when the run ends, Stop or not; a folder renamed out of
// the tree while the run goes from one find to the next is not followed, and the moved folder keeps
// what the run had not reached.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/testing/host_tree.h"
#include "deletion/deletion_run.h"
#include "platform/host_file_system.h"

namespace tessvane::app {
namespace {

using testing::HostTree;

// Calls `before(i)` as the run announces its removal number i (from 1), before it removes anything.
class Announced final : public deletion::RunEvents {
 public:
  explicit Announced(std::function<void(std::size_t)> before) : before_(std::move(before)) {}
  void progress(std::string /*status*/, std::string_view log) override {
    if (log.empty()) before_(++announced_);
  }

 private:
  std::function<void(std::size_t)> before_;
  std::size_t announced_ = 0;
};

class DeletionBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 6; ++i) tree_.makeFile("scan/a/b/f" + std::to_string(i), "f");
    tree_.makeFile("outside/canary", "canary");
    run_.root = tree_.windows("scan");
    Result<platform::EntryIdentity> identity = fileSystem_.folderIdentity(run_.root);
    ASSERT_TRUE(identity.ok());
    run_.rootIdentity = *identity;
    std::vector<std::string> work;
    for (int i = 1; i <= 6; ++i) work.push_back(tree_.windows("scan/a/b/f" + std::to_string(i)));
    run_.work = std::make_shared<deletion::PathList>(std::move(work));
  }
  // Descriptors of this process open on anything below `relative`.
  [[nodiscard]] std::size_t descriptorsBelow(std::string_view relative) const {
    namespace fs = std::filesystem;
    const std::string below = fs::canonical(tree_.host(relative)).string();
    std::size_t open = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (!error && target.string().starts_with(below)) ++open;
    }
    return open;
  }

  HostTree tree_;
  platform::HostFileSystem fileSystem_;
  deletion::Run run_;
  std::atomic<bool> stop_{false};
};

TEST_F(DeletionBatch, StopEndsTheRunAfterTheFindAtHandAndLetsTheFoldersItKeptGo) {
  std::size_t heldDuring = 0;
  Announced events([&](std::size_t removal) {
    if (removal != 3) return;
    heldDuring = descriptorsBelow("scan");
    stop_ = true;
  });
  deletion::carryOut(run_, fileSystem_, stop_, events);

  EXPECT_TRUE(run_.stopped);
  EXPECT_EQ(run_.succeeded, 3u);
  EXPECT_EQ(heldDuring, 3u);  // the root, a and b, kept from the first find for the next ones
  EXPECT_EQ(descriptorsBelow("scan"), 0u);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(tree_.exists("scan/a/b/f" + std::to_string(i)), i > 3) << i;
}

TEST_F(DeletionBatch, AFolderRenamedOutOfTheTreeBetweenTwoFindsKeepsWhatTheRunHadNotReached) {
  Announced events([&](std::size_t removal) {
    if (removal == 3) std::filesystem::rename(tree_.host("scan/a"), tree_.host("outside/a"));
  });
  deletion::carryOut(run_, fileSystem_, stop_, events);

  // The rest of the finds are no longer there to be deleted: nothing fails, nothing outside goes.
  EXPECT_FALSE(run_.stopped);
  EXPECT_EQ(run_.failureLines, std::vector<std::string>{});
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(tree_.exists("outside/a/b/f" + std::to_string(i)), i > 2) << i;
  EXPECT_EQ(tree_.contents("outside/canary"), "canary");
}

}  // namespace
}  // namespace tessvane::app
