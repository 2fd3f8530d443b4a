// A walk that a visitor ends (the user's Stop) must not go on reading ahead: the threads that list
// folders ahead of the visitor read the attributes of the long entries and probe them, and a folder of
// many thousands of entries would keep the scan going, and Stop waiting, for as long as the whole
// folder takes. The probe's opens are watched with inotify, which sees each one.
#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/host_file_system.h"
#include "platform/host_path.h"
#include "platform/tests/open_watch.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

// A folder "big" of kFiles files under a fresh base folder, the opens below it watched: enough files that
// the reading ahead, once begun, is still far from done when the walk is ended a moment later.
class HostWalkStop : public ::testing::Test {
 protected:
  static constexpr std::size_t kFiles = 4000;

  void SetUp() override {
    std::string pattern = "/tmp/tessvane-stop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    big_ = base_ + "/big";
    fs::create_directories(big_);
    for (std::size_t i = 0; i < kFiles; ++i) std::ofstream(big_ + "/file-" + std::to_string(i)) << "x";
    const auto reason = watch_.watch(big_);
    ASSERT_FALSE(reason) << *reason;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Returns once the reading ahead has begun opening the files of "big".
  void waitForTheFirstOpenInBig() {
    while (opensInBig() == 0) {
      if (!collect()) ::sched_yield();
    }
  }

  [[nodiscard]] std::size_t opensInBig() const {
    std::size_t opens = 0;
    for (const std::string& event : events_) opens += event.starts_with("OPEN " + big_ + "/") ? 1 : 0;
    return opens;
  }

  // Takes the events seen since; false when there were none.
  bool collect() {
    const std::vector<std::string> more = watch_.events();
    events_.insert(events_.end(), more.begin(), more.end());
    return !more.empty();
  }

  std::string base_;
  std::string big_;

 private:
  testing::OpenWatch watch_;
  std::vector<std::string> events_;
};

TEST_F(HostWalkStop, AVisitorThatEndsTheWalkEndsTheReadingAheadInAFolderBeingListed) {
  std::ofstream(base_ + "/a-first") << "x";  // met before "big", once the walk is under way
  HostFileSystem fileSystem;
  WalkOptions options;
  options.lookAheadFromLength = 0;  // every entry read and probed ahead
  const std::string root = host::pathFromHost(base_);
  const Status walked = fileSystem.walk(
      root,
      [&](const WalkEntry& entry) -> Status {
        if (entry.path() == root) return success();
        // The visitor ends the walk at "a-first", once the reading ahead is under way in "big".
        waitForTheFirstOpenInBig();
        return Error{"stopped by user"};
      },
      options);
  EXPECT_FALSE(walked.ok());
  collect();
  EXPECT_LT(opensInBig(), kFiles) << "every file of the folder was probed after the walk ended";
}

// The visitor cannot end the walk while the walk waits for a folder being listed and probed ahead: it is
// not called until the whole folder is done. The stop flag the walk is given ends it there.
TEST_F(HostWalkStop, StopEndsAWalkWaitingForAFolderBeingListedAhead) {
  HostFileSystem fileSystem;
  std::atomic<bool> stop{false};
  WalkOptions options;
  options.lookAheadFromLength = 0;
  options.stop = &stop;
  std::vector<std::string> visited;
  Status walked = success();
  const std::string root = host::pathFromHost(base_);
  std::thread walker([&] {
    walked = fileSystem.walk(
        root,
        [&](const WalkEntry& entry) -> Status {
          visited.emplace_back(entry.path());
          return success();
        },
        options);
  });
  waitForTheFirstOpenInBig();  // the user presses Stop once the folder's files are being probed
  stop = true;
  walker.join();
  collect();

  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(walked.error().code, win32_error::kCancelled);
  EXPECT_LT(opensInBig(), kFiles) << "the walk waited for every file of the folder after Stop";
  for (const std::string& path : visited) EXPECT_FALSE(path.starts_with(root + "\\big\\")) << path;
}

}  // namespace
}  // namespace tessvane::platform
