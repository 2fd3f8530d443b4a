// A real race on the host's file system: while `delete` looks at its root and walks it, somebody swaps a
// folder above the root with a link to a look-alike tree (renameat2 with RENAME_EXCHANGE, in a loop), and
// leaves the link in place when the question is answered. Whichever tree the walk listed, only that
// tree's finds may go: when it listed the real one, the look-alike behind the link is left whole.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/tests/fakes.h"
#include "platform/host_file_system.h"
#include "platform/host_path.h"

namespace tessvane::cli {
namespace {

namespace fs = std::filesystem;

// Every entry below `folder`, links not followed, as sorted relative paths.
std::vector<std::string> entriesBelow(const fs::path& folder) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    entries.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class HostRootSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/tessvane-swap-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // The real tree (two finds: a long folder and its file) behind "up", the look-alike (four finds)
  // behind the link "up-link"; the two names are what the race swaps.
  void plant() {
    std::error_code ignored;
    for (const char* name : {"up", "up-link", "alike"}) fs::remove_all(base_ / name, ignored);
    const std::string folder(230, 'n');
    fs::create_directories(base_ / "up" / "data" / folder);
    std::ofstream(base_ / "up" / "data" / folder / "x.txt") << "real";
    fs::create_directories(base_ / "alike" / "data" / folder);
    for (const char* name : {"x.txt", "y.txt", "z.txt"}) std::ofstream(base_ / "alike" / "data" / folder / name) << "alike";
    fs::create_directory_symlink(base_ / "alike", base_ / "up-link");
  }

  bool exchange() const {
    return ::renameat2(AT_FDCWD, (base_ / "up").c_str(), AT_FDCWD, (base_ / "up-link").c_str(), RENAME_EXCHANGE) == 0;
  }
  [[nodiscard]] bool upIsTheLink() const { return fs::is_symlink(fs::symlink_status(base_ / "up")); }
  [[nodiscard]] fs::path realTree() const { return upIsTheLink() ? base_ / "up-link" : base_ / "up"; }

  fs::path base_;
};

TEST_F(HostRootSwap, OnlyTheTreeTheWalkListedLosesItsFinds) {
  platform::HostFileSystem fileSystem;
  testing::SteppingClock clock;
  std::atomic<bool> stop{false};
  int listedReal = 0;
  int listedAlike = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    plant();
    const std::vector<std::string> alikeBefore = entriesBelow(base_ / "alike");
    const std::vector<std::string> realBefore = entriesBelow(base_ / "up");
    testing::StringStream out{"standard output"};
    testing::StringStream err{"standard error"};
    std::atomic<bool> racing{true};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
      while (racing.load(std::memory_order_relaxed)) {
        if (!exchange()) {
          racing = false;
          return;
        }
        swaps.fetch_add(1, std::memory_order_relaxed);
      }
    });
    // The race is on before the command starts: a small tree is walked faster than a thread starts.
    while (swaps.load(std::memory_order_relaxed) < 100 && racing.load()) std::this_thread::yield();
    if (!racing.load()) {
      racer.join();
      FAIL() << "the folders cannot be swapped here";
    }
    Services services{fileSystem, clock, true, stop, out, err, true, false,
                      [&]() -> std::optional<std::string> {
                        racing = false;
                        racer.join();
                        // The link stands under the root's path when the answer comes.
                        if (!upIsTheLink() && !exchange()) ADD_FAILURE() << "cannot put the link back";
                        return "y";
                      },
                      {}};
    const std::string root = platform::host::pathFromHost((base_ / "up" / "data").string());
    static_cast<void>(runCommandLine({"delete", root}, services));
    if (racer.joinable()) {
      racing = false;
      racer.join();
    }
    ASSERT_TRUE(upIsTheLink());
    if (out.text.find("Total items: 2\n") != std::string::npos) {
      // The real tree was listed: the look-alike behind the link now under the root's path stays whole.
      ++listedReal;
      EXPECT_EQ(entriesBelow(base_ / "alike"), alikeBefore) << out.text;
      EXPECT_NE(out.text.find("now leads to another folder"), std::string::npos) << out.text;
    } else if (out.text.find("Total items: 4\n") != std::string::npos) {
      ++listedAlike;
      EXPECT_EQ(entriesBelow(realTree()), realBefore) << out.text;
    } else {
      ADD_FAILURE() << "neither tree's finds were listed\n" << out.text << err.text;
    }
  }
  // Both outcomes of the race came up, or the test proved nothing about the one that matters.
  EXPECT_GT(listedReal, 0);
  RecordProperty("listedReal", listedReal);
  RecordProperty("listedAlike", listedAlike);
}

}  // namespace
}  // namespace tessvane::cli
