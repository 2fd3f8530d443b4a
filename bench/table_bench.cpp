// Where the time of a scan from the file table goes: opening the volume, reading and parsing the table,
// the checks for the root, handing every entry to a visitor that does nothing, and the whole scan as
// the window runs it (with the lock probes and the store); peak memory after the table and after the
// scan. One run per invocation: scripts/bench.sh alternates it with its peers.
//
// usage: tessvane-tablebench ROOT      (ROOT as the cli takes it: a host path or Z:\...)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/headless_window.h"
#include "pathrules/long_path.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "results/find_store.h"
#include "scan/scan_run.h"
#include "scan/table_source.h"

namespace {

using namespace tessvane;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class QuietEvents final : public scan::ScanEvents {
 public:
  void status(std::string) override {}
  void log(std::string) override {}
  void ended(scan::ScanEnd e) override { end = e; }
  scan::ScanEnd end;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessvane-tablebench ROOT\n");
    return 2;
  }
  std::string root = argv[1];
  if (!root.empty() && root[0] == '/') root = platform::host::pathFromHost(root);
  const auto fileSystem = platform::makeSystemFileSystem();
  const auto volumes = scan::makeSystemTableVolumes();

  auto start = Clock::now();
  Result<scan::TableScan> table = scan::TableScan::prepare(*volumes, root, nullptr, {});
  const double prepared = secondsSince(start);
  if (!table.ok()) {
    std::fprintf(stderr, "the table cannot be used: %s\n", table.error().text.c_str());
    return 1;
  }
  const std::size_t afterTable = bench::peakResidentBytes();
  // The finds found in their folders, their lock probes made on the way, as a scan does first.
  const pathrules::MakeAbsolute makeAbsolute = [&](std::string_view p) { return fileSystem->makeAbsolute(p); };
  start = Clock::now();
  const Status confirmed = table->confirmListed(
      *fileSystem, [&](std::string_view path, std::size_t length) { return pathrules::isLongPath(path, length, makeAbsolute); },
      nullptr, {});
  const double checked = secondsSince(start);
  if (!confirmed.ok()) {
    std::fprintf(stderr, "the finds are not in their folders as the table names them: %s\n", confirmed.error().text.c_str());
    return 1;
  }
  start = Clock::now();
  std::uint64_t entries = 0;
  const Status walked = table->walk(*fileSystem, [&](const platform::WalkEntry&) { return ++entries, success(); }, nullptr);
  const double handed = secondsSince(start);
  if (!walked.ok()) return 1;
  const std::size_t tableBytes = table->table().memoryBytes();
  table = Error{"released"};

  platform::SystemClock clock;
  std::atomic<bool> stop{false};
  results::FindStore finds;
  QuietEvents events;
  start = Clock::now();
  scan::runScan(scan::ScanJob{*fileSystem, clock, root, clock.monotonicNow(), stop, finds, volumes.get()}, events);
  const double scanned = secondsSince(start);
  std::printf("table: read+parse+check %.3f s, %llu records held in %.1f MiB; finds checked in their folders (their probes) %.3f s; "
              "hand %llu entries to a null visitor %.3f s | "
              "whole scan (%s) %.3f s, %lld entries, %zu finds | peak %.1f MiB after the table, %.1f MiB after the scan\n",
              prepared, static_cast<unsigned long long>(entries), static_cast<double>(tableBytes) / (1 << 20), checked,
              static_cast<unsigned long long>(entries), handed,
              events.end.source == scan::ScanSource::FileTable ? "mft" : "walk", scanned,
              static_cast<long long>(events.end.visited), finds.size(),
              static_cast<double>(afterTable) / (1 << 20), static_cast<double>(bench::peakResidentBytes()) / (1 << 20));
  return 0;
}
