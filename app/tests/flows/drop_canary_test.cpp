// A path dropped on the window becomes the file to delete. The window looks at it first, but a FIFO
// or device node must never be opened for that: opening a FIFO releases a writer waiting for a reader
// (which then dies of SIGPIPE when the window closes it at once), and opening some devices acts
// (a tape rewinds, a serial line raises its control lines). Watched with inotify, per inode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pickers.h"
#include "app/testing/harness.h"
#include "app/testing/host_tree.h"
#include "platform/host_file_system.h"
#include "platform/tests/open_watch.h"

namespace tessvane::app {
namespace {

using testing::HostTree;
using testing::WindowHarness;

struct Drop {
  const char* what;
  bool windowsSpelling;  // "Z:\…" as the Windows side hands it over, else the host's "/…"
};

class DropCanary : public ::testing::TestWithParam<Drop> {};

TEST_P(DropCanary, ADroppedFifoBecomesTheFileToDeleteWithoutBeingOpened) {
  HostTree tree;
  ASSERT_EQ(::mkfifo(tree.host("fifo").c_str(), 0644), 0);
  testing::OpenWatch watch;
  const auto reason = watch.watch(tree.host("fifo"));
  ASSERT_FALSE(reason) << *reason;

  platform::HostFileSystem fileSystem;
  WindowHarness window(fileSystem);
  const std::string dropped = GetParam().windowsSpelling ? tree.windows("fifo") : tree.host("fifo");
  takeDroppedPaths(window.state, {dropped});

  EXPECT_TRUE(window.dialogs.shown.empty());
  EXPECT_FALSE(window.state.filePath.empty());
  EXPECT_EQ(watch.events(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Spellings, DropCanary,
                         ::testing::Values(Drop{"host", false}, Drop{"windows", true}),
                         [](const auto& spelling) { return std::string(spelling.param.what); });

// A regular file is still opened on the drop, so that one that cannot be read is refused there.
TEST(DropCanaryRegular, ADroppedRegularFileIsStillOpenedToSeeThatItCanBeRead) {
  HostTree tree;
  tree.makeFile("regular", "data");
  testing::OpenWatch watch;
  const auto reason = watch.watch(tree.host("regular"));
  ASSERT_FALSE(reason) << *reason;

  platform::HostFileSystem fileSystem;
  WindowHarness window(fileSystem);
  takeDroppedPaths(window.state, {tree.host("regular")});

  EXPECT_TRUE(window.dialogs.shown.empty());
  EXPECT_EQ(window.state.filePath, tree.host("regular"));
  EXPECT_EQ(watch.events(), std::vector<std::string>{"OPEN " + tree.host("regular")});
}

}  // namespace
}  // namespace tessvane::app
