// tessvane-soak ROOT [STOP_CYCLES [FULL_SCANS]]: one process runs the window's scan over ROOT again and
// again, as a user who keeps scanning would - first STOP_CYCLES scans (default 50) each stopped part way
// by "Stop", then FULL_SCANS complete scans (default 20) - and prints after every cycle how much memory
// the process holds: resident set and the heap bytes in use. Memory that grows from cycle to cycle, rather
// than settling after the first scan, is a leak or an unbounded cache. Run by hand (docs/reliability.md
// has the figures); ROOT is a host path ("/x/y", seen as "Z:\x\y") or a Windows path.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bench/headless_window.h"

namespace {

using namespace tessvane;

struct Memory {
  double residentMb = 0;
  double heapMb = 0;
};

Memory memoryNow() {
  Memory memory;
  long pages = 0;
  long resident = 0;
  if (std::ifstream statm("/proc/self/statm"); statm >> pages >> resident) {
    memory.residentMb = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  }
  memory.heapMb = static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0);
  return memory;
}

// The number in a status line "Scanned 12300 items (...)...", or 0.
long scannedSoFar(const std::string& status) {
  constexpr std::string_view kPrefix = "Scanned ";
  if (status.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  return std::strtol(status.c_str() + kPrefix.size(), nullptr, 10);
}

std::size_t findsOf(app::WindowState& state) {
  return state.finds.size();
}

// "Scan Folder", then "Stop" once the status line has counted `stopAfter` entries, then the UI loop
// until the worker's hand-over has run - what the window's own loop does between frames.
void scanAndStop(bench::HeadlessWindow& window, const std::string& root, long stopAfter) {
  app::WindowState& state = window.state();
  state.folderPath = root;
  state.scanButton.press();
  bool stopped = false;
  while (state.scanRunning) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    window.runPending();
    if (!stopped && scannedSoFar(state.statusLabel.text) >= stopAfter) {
      state.stopButton.press();
      stopped = true;
    }
  }
  if (state.scanWorker.joinable()) state.scanWorker.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: tessvane-soak ROOT [STOP_CYCLES [FULL_SCANS]]\n");
    return 2;
  }
  const std::string root = bench::windowsPathOf(argv[1]);
  const int stopCycles = argc > 2 ? std::atoi(argv[2]) : 50;
  const int fullScans = argc > 3 ? std::atoi(argv[3]) : 20;

  const auto system = platform::makeSystemFileSystem();
  bench::HeadlessWindow window(*system, /*adminMode=*/true);
  const Memory start = memoryNow();
  std::printf("%-6s %-10s %10s %9s %12s %10s\n", "cycle", "kind", "finds", "seconds", "rss_mb", "heap_mb");
  std::printf("%-6s %-10s %10s %9s %12.1f %10.1f\n", "0", "start", "-", "-", start.residentMb, start.heapMb);
  for (int cycle = 1; cycle <= stopCycles + fullScans; ++cycle) {
    const bool stop = cycle <= stopCycles;
    const auto began = std::chrono::steady_clock::now();
    if (stop) {
      // Stopped at different depths, from early in the walk to most of it.
      scanAndStop(window, root, 10000 + 20000L * (cycle % 10));
    } else {
      window.scan(root);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - began;
    if (!window.dialogs().messages.empty()) {
      for (const auto& message : window.dialogs().messages) std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
    }
    const Memory now = memoryNow();
    std::printf("%-6d %-10s %10zu %9.2f %12.1f %10.1f\n", cycle, stop ? "stopped" : "full", findsOf(window.state()),
                seconds.count(), now.residentMb, now.heapMb);
    std::fflush(stdout);
  }
  return 0;
}
