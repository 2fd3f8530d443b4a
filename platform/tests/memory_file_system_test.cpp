#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

namespace tessvane::platform {
namespace {

TEST(MemoryFileSystem, Smoke) {
  MemoryFileSystem fs;
  fs.addFile("C:\\d\\a.txt", 5);
  std::vector<std::string> seen;
  ASSERT_TRUE(fs.walk("C:\\d", [&](const WalkEntry& e) {
                  seen.emplace_back(e.path());
                  return success();
                }).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\d", "C:\\d\\a.txt"}));
}

}  // namespace
}  // namespace tessvane::platform
