// "Scan Folder" over the host's real files, as the window scans: long paths that end in a link to a
// file or a folder outside the tree, or in a FIFO, are listed as what they are, never opened by the lock
// probe and never reported locked. The file and the folder outside the tree and the FIFO are watched
// with inotify while the scan runs; a long regular file is watched too, to show that the watch sees
// the probe's opens at all.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/testing/host_tree.h"
#include "app/testing/harness.h"
#include "platform/host_file_system.h"
#include "platform/tests/open_watch.h"
#include "results/path_item.h"

namespace tessvane::app {
namespace {

using testing::HostTree;
using testing::WindowHarness;

// What a record says of a find beyond its path.
struct Seen {
  bool isDirectory = false;
  bool locked = false;
  std::string lockError;
  friend bool operator==(const Seen&, const Seen&) = default;
};

TEST(ScanCanary, LongPathsEndingInLinksOrAFifoAreListedButWhatTheyLeadToIsNeverOpened) {
  HostTree tree;
  tree.makeFile("outside/canary", "canary");
  tree.makeFile("outside/folder/inner", "inner");
  // Every name below "deep" ends a path of more than 260 units, whatever the temporary folder.
  const std::string deep = "scan/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  tree.makeLink(deep + "/link-to-file", "outside/canary");
  tree.makeLink(deep + "/link-to-folder", "outside/folder");
  ASSERT_EQ(::mkfifo(tree.host(deep + "/fifo").c_str(), 0644), 0);
  tree.makeFile(deep + "/regular", "data");

  testing::OpenWatch watch;
  for (const std::string& watched : std::vector<std::string>{"outside/canary", "outside/folder", deep + "/fifo",
                                                             deep + "/regular"}) {
    const auto reason = watch.watch(tree.host(watched));
    ASSERT_FALSE(reason) << *reason;
  }

  platform::HostFileSystem fileSystem;
  WindowHarness window(fileSystem);
  window.scan(tree.windows("scan"));

  std::map<std::string, Seen> records;
  for (const auto& item : window.state.finds.records()) records[item.Path] = {item.IsDir, item.Locked, item.LockError};
  for (const std::string name : {"link-to-file", "link-to-folder", "fifo", "regular"}) {
    SCOPED_TRACE(name);
    const std::string path = tree.windows(deep + "/" + name);
    ASSERT_GT(path.size(), 260u);
    ASSERT_EQ(records.count(path), 1u);
    EXPECT_EQ(records[path], Seen{}) << records[path].lockError;
  }
  EXPECT_EQ(window.state.resultsPanel.text().find("Cannot access"), std::string::npos)
      << window.state.resultsPanel.text();

  const std::vector<std::string> events = watch.events();
  EXPECT_EQ(std::set<std::string>(events.begin(), events.end()),
            std::set<std::string>{"OPEN " + tree.host(deep + "/regular")});
  EXPECT_EQ(tree.contents("outside/canary"), "canary");
  EXPECT_EQ(tree.contents("outside/folder/inner"), "inner");
}

}  // namespace
}  // namespace tessvane::app
