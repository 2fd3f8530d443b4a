// tessvane-scanbench ROOT [--peak-memory]: the window's own scan ("Scan Folder" through the worker,
// its visitor, the records and the lock probe, then the hand-over and the refresh) over the system's
// file system, with the UI thread's part played by a headless task-queue loop.
// Prints "visited=N finds=M locked=L seconds=S" (and " peak_rss_mb=P" when asked), where seconds run
// from the press of "Scan Folder" to the end of the hand-over. ROOT may be a host path ("/x/y", seen as
// "Z:\x\y") or a Windows path.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "bench/counting_file_system.h"
#include "bench/headless_window.h"

int main(int argc, char** argv) {
  using namespace tessvane;
  const char* root = nullptr;
  bool peakMemory = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--peak-memory") == 0) {
      peakMemory = true;
    } else if (root == nullptr) {
      root = argv[i];
    } else {
      root = nullptr;
      break;
    }
  }
  if (root == nullptr) {
    std::fprintf(stderr, "usage: tessvane-scanbench ROOT [--peak-memory]\n");
    return 2;
  }

  const auto system = platform::makeSystemFileSystem();
  bench::CountingFileSystem counting(*system);
  bench::HeadlessWindow window(counting, /*adminMode=*/false);

  const auto start = std::chrono::steady_clock::now();
  window.scan(bench::windowsPathOf(root));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  app::WindowState& state = window.state();
  std::size_t finds = 0;
  std::size_t locked = 0;
  {
    state.finds.forEachInWalkOrder([&](const results::FindView& find) {
      ++finds;
      locked += find.locked ? 1 : 0;
    });
  }
  if (!window.dialogs().messages.empty()) {
    // The root check failed; there was no scan to measure.
    for (const auto& message : window.dialogs().messages) std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::printf("visited=%zu finds=%zu locked=%zu seconds=%.3f", counting.visitedWithoutError(), finds, locked,
              seconds.count());
  if (peakMemory) std::printf(" peak_rss_mb=%.0f", static_cast<double>(bench::peakResidentBytes()) / (1024.0 * 1024.0));
  std::printf("\n");
  std::fflush(stdout);
  // The scan ended with the hand-over; taking the window down is no part of it, and the process's wall
  // time is what the comparison with find measures. The worker has been joined; the system reclaims the
  // rest.
  std::_Exit(0);
}
