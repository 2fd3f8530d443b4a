// A walk keeps a bounded number of folders open however deep the tree goes, closing the shallowest and
// opening them again on the way back up: a tree deeper than the descriptors a process may hold is
// walked to its bottom. The tree's depth is what is long about it, so this is the tree a scan exists for.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_file_system.h"
#include "platform/host_path.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(HostWalkDepth, ATreeDeeperThanTheDescriptorsTheProcessMayHoldIsWalkedToItsBottom) {
  std::string pattern = "/tmp/tessvane-depth-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string base = pattern;
  constexpr int kDepth = 600;
  constexpr rlim_t kDescriptors = 256;
  int directory = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  for (int i = 0; i < kDepth && directory >= 0; ++i) {
    const int made = ::mkdirat(directory, "d", 0755);
    const int next = made == 0 ? ::openat(directory, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(directory);
    directory = next;
  }
  ASSERT_GE(directory, 0);
  ::close(::openat(directory, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ::close(directory);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = kDescriptors;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  HostFileSystem fileSystem;
  std::size_t visited = 0;
  std::vector<std::string> errors;
  const Status walked = fileSystem.walk(host::pathFromHost(base), [&](const WalkEntry& entry) {
    ++visited;
    if (entry.error() != nullptr) errors.push_back(entry.error()->text);
    return success();
  });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_TRUE(walked.ok()) << walked.error().text;
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first: " << errors.front();
  EXPECT_EQ(visited, static_cast<std::size_t>(kDepth) + 2) << "the root, every folder and the leaf";

  std::error_code ignored;
  fs::remove_all(base, ignored);
}

}  // namespace
}  // namespace tessvane::platform
