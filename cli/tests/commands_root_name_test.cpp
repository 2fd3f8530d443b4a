// What `delete` touches is the tree the ROOT argument names, to the last character: a folder whose name
// ends in white space is not its sibling without it. And the summary after Ctrl+C says only what was done.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/tests/fakes.h"
#include "platform/memory_file_system.h"

namespace tessvane::cli {
namespace {

using testing::SteppingClock;
using testing::StringStream;

// One run's whole world, built anew for each test so that no entry or stop request carries over.
// The stop flag is the one the command reads, so a test can set it from a stream's onWrite.
struct Tree {
  platform::MemoryFileSystem memory;
  SteppingClock clock;
  std::atomic<bool> stop{false};
  StringStream out{"standard output"};
  StringStream err{"standard error"};

  int run(std::vector<std::string> arguments) {
    // Administrator rights are granted, but neither standard input nor standard error is a
    // terminal and no answer ever comes, so a deletion here needs --yes.
    Services services{memory, clock, true, stop, out, err, false, false,
                      []() -> std::optional<std::string> { return std::nullopt; }, {}};
    return runCommandLine(arguments, services);
  }
};

struct NamedRoot {
  const char* what;
  std::string suffix;  // what the named folder's name has after its sibling's
};

class RootNamedExactly : public ::testing::TestWithParam<NamedRoot> {};

TEST_P(RootNamedExactly, DeleteTakesTheFindsOfTheNamedFolderAndNotOfItsSibling) {
  const NamedRoot& c = GetParam();
  Tree tree;
  const std::string sibling = "C:\\data";
  const std::string named = sibling + c.suffix;
  // Makes both trees hold finds: 7 + 1 + 255 = 263 units for the sibling's inner folder and 269
  // for its file, each one more under the named root.
  const std::string tail = "\\" + std::string(255, 'n') + "\\x.txt";
  tree.memory.addFile(sibling + tail, 1);
  tree.memory.addFile(named + tail, 1);

  EXPECT_EQ(tree.run({"delete", named, "--yes"}), 0) << c.what << "\n" << tree.err.text;
  const std::vector<std::string> left = tree.memory.allEntries();
  // Compares whole stored paths, so that a name differing only in its last character cannot pass
  // for the other.
  const auto has = [&left](const std::string& path) {
    for (const std::string& entry : left) {
      if (entry == path) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(sibling + tail)) << c.what << ": the sibling's find was deleted\n" << tree.out.text;
  EXPECT_FALSE(has(named + tail)) << c.what << ": the named folder's find is still there\n" << tree.out.text;
}

// Each suffix is a single UTF-16 unit outside ASCII, written as its UTF-8 bytes; trimming any of
// them would turn the named root into its sibling.
INSTANTIATE_TEST_SUITE_P(Cases, RootNamedExactly,
                         ::testing::Values(NamedRoot{"ideographic space", "\xE3\x80\x80"},
                                           NamedRoot{"no-break space", "\xC2\xA0"},
                                           NamedRoot{"em space", "\xE2\x80\x83"}));

TEST(CtrlCSummary, AStoppedDeletionDoesNotSayEveryItemWasDeleted) {
  Tree tree;
  const std::string root = "C:\\data";
  const std::string first = root + "\\" + std::string(253, 'F');  // 261 units, deleted first
  const std::string second = root + "\\" + std::string(250, 'n') + "\\x.txt";
  tree.memory.addFile(first + "\\f", 1);
  tree.memory.addFile(second, 1);
  // Sets the flag from inside the command's own write, as it announces the deletion, which puts
  // the stop at the same point on every run.
  tree.out.onWrite = [&tree](std::string_view text) {
    if (text.find("Deleting all") != std::string_view::npos) tree.stop = true;
  };
  EXPECT_EQ(tree.run({"delete", root, "--yes"}), 130);
  bool secondLeft = false;
  for (const std::string& entry : tree.memory.allEntries()) secondLeft = secondLeft || entry == second;
  // Guards the check below: had everything been deleted, the success line would be true and its
  // absence would prove nothing about a stop.
  ASSERT_TRUE(secondLeft) << "the stop did not leave a find in place";
  EXPECT_EQ(tree.out.text.find("All items successfully deleted"), std::string::npos) << tree.out.text;
}

}  // namespace
}  // namespace tessvane::cli
