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

std::size_t opensBelow(const std::vector<std::string>& events, const std::string& folder) {
  std::size_t opens = 0;
  for (const std::string& event : events) opens += event.starts_with("OPEN " + folder + "/") ? 1 : 0;
  return opens;
}

TEST(HostWalkStop, AVisitorThatEndsTheWalkEndsTheReadingAheadInAFolderBeingListed) {
  std::string pattern = "/tmp/tessvane-stop-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string base = pattern;
  const std::string big = base + "/big";
  fs::create_directories(big);
  std::ofstream(base + "/a-first") << "x";  // met before "big", once the walk is under way
  // Enough files that the reading ahead, once begun, is still far from done when the visitor ends the
  // walk a moment later.
  constexpr std::size_t kFiles = 4000;
  for (std::size_t i = 0; i < kFiles; ++i) std::ofstream(big + "/file-" + std::to_string(i)) << "x";

  testing::OpenWatch watch;
  const auto reason = watch.watch(big);
  ASSERT_FALSE(reason) << *reason;

  HostFileSystem fileSystem;
  WalkOptions options;
  options.lookAheadFromLength = 0;  // every entry read and probed ahead
  std::vector<std::string> events;
  const std::string root = host::pathFromHost(base);
  const Status walked = fileSystem.walk(
      root,
      [&](const WalkEntry& entry) -> Status {
        if (entry.path() == root) return success();
        // The visitor ends the walk at "a-first", once the reading ahead is under way in "big".
        while (opensBelow(events, big) == 0) {
          const std::vector<std::string> more = watch.events();
          events.insert(events.end(), more.begin(), more.end());
          if (more.empty()) ::sched_yield();
        }
        return Error{"stopped by user"};
      },
      options);
  EXPECT_FALSE(walked.ok());
  const std::vector<std::string> more = watch.events();
  events.insert(events.end(), more.begin(), more.end());
  EXPECT_LT(opensBelow(events, big), kFiles) << "every file of the folder was probed after the walk ended";

  std::error_code ignored;
  fs::remove_all(base, ignored);
}

// The visitor cannot end the walk while the walk waits for a folder being listed and probed ahead: it is
// not called until the whole folder is done. The stop flag the walk is given ends it there.
TEST(HostWalkStop, StopEndsAWalkWaitingForAFolderBeingListedAhead) {
  std::string pattern = "/tmp/tessvane-stop-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string base = pattern;
  const std::string big = base + "/big";
  fs::create_directories(big);
  constexpr std::size_t kFiles = 4000;
  for (std::size_t i = 0; i < kFiles; ++i) std::ofstream(big + "/file-" + std::to_string(i)) << "x";

  testing::OpenWatch watch;
  const auto reason = watch.watch(big);
  ASSERT_FALSE(reason) << *reason;

  HostFileSystem fileSystem;
  std::atomic<bool> stop{false};
  WalkOptions options;
  options.lookAheadFromLength = 0;
  options.stop = &stop;
  std::vector<std::string> visited;
  Status walked = success();
  const std::string root = host::pathFromHost(base);
  std::thread walker([&] {
    walked = fileSystem.walk(
        root,
        [&](const WalkEntry& entry) -> Status {
          visited.emplace_back(entry.path());
          return success();
        },
        options);
  });
  // The user presses Stop once the folder's files are being probed.
  std::vector<std::string> events;
  while (opensBelow(events, big) == 0) {
    const std::vector<std::string> more = watch.events();
    events.insert(events.end(), more.begin(), more.end());
    if (more.empty()) ::sched_yield();
  }
  stop = true;
  walker.join();
  const std::vector<std::string> more = watch.events();
  events.insert(events.end(), more.begin(), more.end());

  ASSERT_FALSE(walked.ok());
  EXPECT_EQ(walked.error().code, win32_error::kCancelled);
  EXPECT_LT(opensBelow(events, big), kFiles) << "the walk waited for every file of the folder after Stop";
  for (const std::string& path : visited) EXPECT_FALSE(path.starts_with(root + "\\big\\")) << path;

  std::error_code ignored;
  fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace tessvane::platform
