// tessvane-deletebench [--log] ROOT: scans ROOT the way the window does, then presses "Delete All" and
// answers the confirmation with yes; the run goes through the window's own deletion flow (one FoundRemover for
// every find, the log in the results panel, the refresh) over the system's file system. Prints
// "finds=N deleted=D failed=F seconds=S max_frame_gap_ms=G cpu_seconds=C peak_rss_mb_scan=P1 peak_rss_mb=P2",
// the seconds (and the processor time of all the process's threads) running from the answer to the end of
// the run, the peak resident memory by the end of the scan and by the end of the run, and with --log the
// results panel after it. D and F are the counts the run's closing dialog gives; a run
// whose counts do not add up to its finds ends with status 1.
// THE TREE UNDER ROOT IS DELETED: run it on a copy.
//
// tessvane-deletebench --top-level ROOT: scans ROOT and prints, NUL-separated, the host path of every
// find that no other find contains ("Z:\x\y" written "/x/y"): what `rm -rf` is given to remove the same
// entries.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/headless_window.h"

namespace {

using namespace tessvane;

// The finds that lie below no other find.
std::vector<std::string> topLevelFinds(const std::vector<std::string>& finds) {
  const std::unordered_set<std::string_view> all(finds.begin(), finds.end());
  std::vector<std::string> top;
  for (const std::string& path : finds) {
    bool below = false;
    for (std::size_t cut = path.rfind('\\'); cut != std::string::npos && cut > 0 && !below;
         cut = path.rfind('\\', cut - 1)) {
      below = all.contains(std::string_view(path).substr(0, cut));
    }
    if (!below) top.push_back(path);
  }
  return top;
}

std::string hostPathOf(std::string_view windowsPath) {
  std::string host;
  if (windowsPath.starts_with("Z:")) windowsPath.remove_prefix(2);
  for (const char c : windowsPath) host.push_back(c == '\\' ? '/' : c);
  return host;
}

// The counts of the run's closing dialog: "Success: All N item(s) deleted successfully!", "Success:
// Successfully moved N item(s) to …", or "Completed With Errors: Deleted (Moved): N\nFailed: F\n...".
// False when it is none of them.
bool countsOf(const std::string& outcome, std::size_t& deleted, std::size_t& failed) {
  const auto numberAfter = [&outcome](std::string_view label, std::size_t& number) {
    const auto at = outcome.find(label);
    if (at == std::string::npos) return false;
    const char* digits = outcome.c_str() + at + label.size();
    char* end = nullptr;
    number = std::strtoull(digits, &end, 10);
    return end != digits;
  };
  if (outcome.starts_with("Success: Successfully moved ")) {
    failed = 0;
    return numberAfter("moved ", deleted);
  }
  if (outcome.starts_with("Success: ")) {
    failed = 0;
    return numberAfter("All ", deleted);
  }
  return (numberAfter("Deleted: ", deleted) || numberAfter("Moved: ", deleted)) && numberAfter("Failed: ", failed);
}

}  // namespace

int main(int argc, char** argv) {
  // This program deletes what it finds: anything it does not know, "--help" included, is refused rather
  // than taken for the folder to empty. A ROOT that starts with "-" comes after "--".
  bool listOnly = false;
  bool log = false;
  const char* moveTo = nullptr;
  const char* rootArgument = nullptr;
  bool optionsEnded = false;
  bool understood = true;
  for (int i = 1; i < argc && understood; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--top-level" && !log) {
      listOnly = true;
    } else if (!optionsEnded && argument == "--log" && !listOnly) {
      log = true;
    } else if (!optionsEnded && argument == "--move-to" && !listOnly && moveTo == nullptr && i + 1 < argc) {
      moveTo = argv[++i];
    } else if ((optionsEnded || !argument.starts_with('-')) && rootArgument == nullptr) {
      rootArgument = argv[i];
    } else {
      understood = false;
    }
  }
  if (!understood || rootArgument == nullptr) {
    std::fprintf(stderr, "usage: tessvane-deletebench [--top-level | --log] [--move-to DEST] [--] ROOT\n");
    return 2;
  }
  const std::string root = bench::windowsPathOf(rootArgument);

  const auto fileSystem = platform::makeSystemFileSystem();
  bench::HeadlessWindow window(*fileSystem, /*adminMode=*/true);
  app::WindowState& state = window.state();
  window.scan(root);
  const std::size_t findCount = state.finds.size();
  if (!window.dialogs().messages.empty()) {
    for (const auto& message : window.dialogs().messages) std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }

  if (listOnly) {
    for (const std::string& path : topLevelFinds(state.finds.listedPaths())) {
      const std::string host = hostPathOf(path);
      std::fwrite(host.data(), 1, host.size(), stdout);
      std::fputc('\0', stdout);
    }
    return 0;
  }

  const std::size_t peakAfterScan = bench::peakResidentBytes();
  if (moveTo != nullptr) {
    // "Move Selected…" with every find checked, into DEST: the same finds Delete All would take.
    state.selectAllButton.press();
    window.dialogs().folder = bench::windowsPathOf(moveTo);
    state.moveSelectedButton.press();
  } else {
    state.deleteAllButton.press();
  }
  const double processorAtStart = bench::processorSeconds();
  const auto start = std::chrono::steady_clock::now();
  window.dialogs().answerPendingConfirmation();
  const std::chrono::nanoseconds longestGap = window.finishDeletion();
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const double processor = bench::processorSeconds() - processorAtStart;

  // The run ends with one dialog: "Success" or "Completed With Errors" with the counts.
  const std::string& outcome = window.dialogs().messages.empty() ? std::string() : window.dialogs().messages.back();
  std::size_t deleted = 0;
  std::size_t failed = 0;
  const bool counted = countsOf(outcome, deleted, failed);
  constexpr double kMiB = 1024.0 * 1024.0;
  std::printf("finds=%zu deleted=%zu failed=%zu seconds=%.3f max_frame_gap_ms=%.1f cpu_seconds=%.3f "
              "peak_rss_mb_scan=%.0f peak_rss_mb=%.0f\n",
              findCount, deleted, failed, seconds.count(), std::chrono::duration<double, std::milli>(longestGap).count(),
              processor, static_cast<double>(peakAfterScan) / kMiB, static_cast<double>(bench::peakResidentBytes()) / kMiB);
  if (log) std::printf("%s", state.resultsPanel.text().c_str());
  if (!counted) {
    std::fprintf(stderr, "the deletion run did not end with its dialog: \"%s\"\n", outcome.c_str());
    return 1;
  }
  if (deleted + failed != findCount) {
    std::fprintf(stderr, "the run counted %zu deleted and %zu failed of %zu finds\n", deleted, failed, findCount);
    return 1;
  }
  return failed == 0 ? 0 : 1;
}
