// Races against another program on the real file system of the host: the tree removal of a tree in
// which somebody keeps swapping a folder for a link to a folder that must survive, and walks and
// removals of trees that somebody else is deleting at the same time. Each loop runs a fixed number of
// rounds; the other thread stops when the round's removal or walk has returned.
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "platform/host_file_system.h"
#include "platform/host_path.h"
#include "platform/tests/host_temp_folder.h"

namespace tessvane::platform {
namespace {

namespace fs = std::filesystem;

class HostRace : public HostTempFolder {
 protected:
  static void makeFile(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "data";
  }

  HostFileSystem fileSystem_;
};

// Swaps the two entries over and over, atomically, until told to stop.
class Swapper {
 public:
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)), thread_([this] { run(); }) {}
  ~Swapper() { stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] long swaps() const { return swaps_; }

 private:
  void run() {
    while (!done_) {
      if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
    }
  }

  std::string a_;
  std::string b_;
  std::atomic<bool> done_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

TEST_F(HostRace, AFolderSwappedForALinkDuringRemovalNeverLeadsItToTheCanary) {
  constexpr int kRounds = 150;
  std::vector<std::string> canary;
  for (int i = 0; i < 10; ++i) canary.push_back(host("canary/c" + std::to_string(i)));
  canary.push_back(host("canary/sub/inner"));
  for (const auto& file : canary) makeFile(file);

  long swaps = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int d = 0; d < 4; ++d) {
      for (int f = 0; f < 8; ++f) makeFile(host("tree/victim/d" + std::to_string(d) + "/f" + std::to_string(f)));
      makeFile(host("tree/victim/f" + std::to_string(d)));
      makeFile(host("tree/victim/d0/deep/f" + std::to_string(d)));
    }
    makeFile(host("tree/other/f"));
    ASSERT_EQ(::symlink(host("canary").c_str(), host("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(host("canary").c_str(), host("tree/victim/sublink").c_str()), 0);

    {
      // Two levels swapped at once: the folder the removal starts in, and one it enters below it.
      Swapper top(host("tree/victim"), host("tree/link"));
      Swapper below(host("tree/victim/d0"), host("tree/victim/sublink"));
      // Every other round the way the batch deletions go: a find reached from the scanned root.
      if (round % 2 == 0) {
        (void)fileSystem_.removeTree(windows("tree"));
      } else {
        (void)fileSystem_.removeWithin(windows(""), "tree\\victim\\d0\\deep", windows("tree/victim/d0/deep"));
        (void)fileSystem_.removeWithin(windows(""), "tree\\victim", windows("tree/victim"));
      }
      top.stop();
      below.stop();
      swaps += top.swaps() + below.swaps();
    }
    std::size_t intact = 0;
    for (const auto& file : canary) intact += fs::exists(file) ? 1 : 0;
    ASSERT_EQ(intact, canary.size()) << "the canary lost files";
    std::error_code ignored;
    fs::remove_all(host("tree"), ignored);  // never follows the links
  }
  std::printf("%d rounds, %ld swaps while removals ran\n", kRounds, swaps);
}

// The same swap while a batch goes from find to find through the folder it keeps open: the kept
// folder's name shows the link at times, at times the folder itself (renamed within the tree meanwhile
// by the exchange). Whatever the batch meets, it never removes a file of the canary the link leads to.
TEST_F(HostRace, AFolderSwappedForALinkWhileABatchGoesFromFindToFindNeverLeadsItToTheCanary) {
  constexpr int kRounds = 60;
  constexpr int kFinds = 24;
  for (int f = 0; f < kFinds; ++f) makeFile(host("canary/f" + std::to_string(f)));
  long swaps = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int f = 0; f < kFinds; ++f) makeFile(host("tree/victim/d/f" + std::to_string(f)));
    ASSERT_EQ(::symlink(host("canary").c_str(), host("tree/victim/link").c_str()), 0);
    {
      const auto removals = fileSystem_.removalsWithin(windows("tree"));
      // The first find opens the way before anybody swaps.
      (void)removals->remove("victim\\d\\f0", windows("tree/victim/d/f0"));
      Swapper swapper(host("tree/victim/d"), host("tree/victim/link"));
      for (int f = 1; f < kFinds; ++f) {
        const std::string name = "f" + std::to_string(f);
        (void)removals->remove("victim\\d\\" + name, windows("tree/victim/d/" + name));
      }
      swapper.stop();
      swaps += swapper.swaps();
    }
    for (int f = 0; f < kFinds; ++f) {
      ASSERT_TRUE(fs::exists(host("canary/f" + std::to_string(f)))) << "the canary lost f" << f;
    }
    std::error_code ignored;
    fs::remove_all(host("tree"), ignored);  // never follows the link
  }
  std::printf("%d rounds, %ld swaps while batches ran\n", kRounds, swaps);
}

// A listed file and a neighbour nobody listed, exchanged over and over in their folder while a batch
// moves the listed one; and the moved file exchanged with another entry of the destination while it
// goes back: the entry that arrives is the one asked for, whatever moment the exchange hits.
TEST_F(HostRace, AFileExchangedWithANeighbourWhileItMovesNeverTakesTheNeighbourAlong) {
  constexpr int kRounds = 100;
  const auto inode = [](const std::string& path) {
    struct stat seen {};
    return ::lstat(path.c_str(), &seen) == 0 ? static_cast<std::uint64_t>(seen.st_ino) : 0;
  };
  long swaps = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    makeFile(host("tree/d/listed"));
    makeFile(host("tree/d/neighbour"));
    fs::create_directories(host("dest"));
    const std::uint64_t listed = inode(host("tree/d/listed"));
    const Result<EntryIdentity> root = fileSystem_.folderIdentity(windows("tree"));
    ASSERT_TRUE(root.ok());
    const ExpectedEntry expected{{root->device, listed}, false, true};
    {
      auto moves = fileSystem_.movesWithin(windows("tree"), *root, windows("dest"));
      ASSERT_TRUE(moves.ok()) << moves.error().text;
      Swapper swapper(host("tree/d/listed"), host("tree/d/neighbour"));
      while (swapper.swaps() < 50) std::this_thread::yield();
      FileSystem::MovesWithin::Moved moved;
      const Status there = (*moves)->move("d\\listed", windows("tree/d/listed"), expected, "moved", moved);
      const std::uint64_t arrived = inode(host("dest/moved"));
      EXPECT_TRUE(arrived == 0 || arrived == listed) << "the neighbour was moved into the destination";
      EXPECT_EQ(there.ok(), arrived == listed) << (there.ok() ? "reported moved" : there.error().text);
      swapper.stop();
      swaps += swapper.swaps();
      if (arrived != listed) continue;
      // And back, while the moved file is exchanged with another entry of the destination.
      makeFile(host("dest/other"));
      Swapper inDestination(host("dest/moved"), host("dest/other"));
      while (inDestination.swaps() < 50) std::this_thread::yield();
      const Status back = (*moves)->putBack("moved", expected, "d\\listed", windows("tree/d/listed"));
      const std::uint64_t returned = inode(host("tree/d/listed"));
      EXPECT_TRUE(returned == 0 || returned == listed) << "another entry of the destination was put back";
      EXPECT_EQ(back.ok(), returned == listed) << (back.ok() ? "reported restored" : back.error().text);
      inDestination.stop();
      swaps += inDestination.swaps();
    }
    std::error_code ignored;
    fs::remove_all(host("tree"), ignored);
    fs::remove_all(host("dest"), ignored);
  }
  std::printf("%d rounds, %ld swaps while moves ran\n", kRounds, swaps);
}

// Somebody else deletes the tree's folders while a walk or a removal goes through them: what is gone
// is simply no longer there, never an error.
TEST_F(HostRace, EntriesDeletedBySomebodyElseDuringAWalkOrARemovalAreNoFailures) {
  constexpr int kRounds = 40;
  constexpr int kFolders = 16;
  for (int round = 0; round < kRounds; ++round) {
    const bool removal = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (removal ? " (removal)" : " (walk)"));
    for (int d = 0; d < kFolders; ++d) {
      for (int f = 0; f < 12; ++f) {
        makeFile(host("tree/d" + std::to_string(d) + "/s/f" + std::to_string(f)));
        makeFile(host("tree/d" + std::to_string(d) + "/f" + std::to_string(f)));
      }
    }
    std::atomic<bool> started{false};
    std::thread other([&] {
      while (!started) std::this_thread::yield();
      for (int d = kFolders - 1; d >= 0; --d) {
        std::error_code ignored;
        fs::remove_all(host("tree/d" + std::to_string(d)), ignored);
      }
    });

    std::vector<std::string> errors;
    if (removal) {
      started = true;
      const Status removed = fileSystem_.removeTree(windows("tree"));
      if (!removed.ok()) errors.push_back(removed.error().text);
    } else {
      const Status walked = fileSystem_.walk(windows("tree"), [&](const WalkEntry& entry) {
        started = true;
        if (entry.error() != nullptr) errors.push_back(entry.error()->text);
        // An entry's attributes are read later than its listing; one that went away in between says so.
        if (const Result<Attributes> attributes = entry.attributes();
            !attributes.ok() && !isNotFound(attributes.error().code)) {
          errors.push_back(attributes.error().text);
        }
        return success();
      });
      if (!walked.ok()) errors.push_back(walked.error().text);
    }
    started = true;
    other.join();
    EXPECT_EQ(errors, std::vector<std::string>{});
    if (removal) {
      EXPECT_FALSE(fs::exists(host("tree")));
    }
    std::error_code ignored;
    fs::remove_all(host("tree"), ignored);
  }
}

}  // namespace
}  // namespace tessvane::platform
