// tessvane-microbench: the results panel and list at 100,000 and 1,000,000 finds of about 300
// characters. Each state is built the way a scan builds it (results::addFind in walk order) and then
// measured through WindowState's own routines and the list's row callback.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/headless_window.h"
#include "bench/synthetic_finds.h"
#include "platform/memory_file_system.h"
#include "results/find_store.h"
#include "results/summary.h"
#include "ui/controls.h"
#include "ui/text_layout.h"

namespace tessvane::bench {
namespace {

// One window with `count` finds at a time: a million finds take about a gigabyte.
class Fixture {
 public:
  static Fixture& withFinds(std::size_t count, bool refreshed) {
    static std::unique_ptr<Fixture> current;
    if (!current || current->count_ != count) {
      current.reset();
      current = std::make_unique<Fixture>(count);
    }
    if (refreshed && !current->refreshed_) {
      current->state().refreshResults(true);
      current->refreshed_ = true;
    }
    return *current;
  }

  explicit Fixture(std::size_t count) : window_(fileSystem_, /*adminMode=*/true), count_(count) {
    addFinds(state(), syntheticFinds(count));
  }

  app::WindowState& state() { return window_.state(); }

  // The finds back in walk order, as the scan leaves them.
  void restoreWalkOrder() {
    auto& s = state();
    s.visiblePaths.clear();
    const auto records = s.finds.records();
    s.finds.clear();
    for (const auto& item : records) s.finds.append(item);
    refreshed_ = false;
  }

 private:
  platform::MemoryFileSystem fileSystem_;
  HeadlessWindow window_;
  std::size_t count_;
  bool refreshed_ = false;
};

void BM_RefreshResults(benchmark::State& bench) {
  Fixture& fixture = Fixture::withFinds(static_cast<std::size_t>(bench.range(0)), /*refreshed=*/false);
  for (auto _ : bench) {
    bench.PauseTiming();
    fixture.restoreWalkOrder();
    bench.ResumeTiming();
    fixture.state().refreshResults(true);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}
BENCHMARK(BM_RefreshResults)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One character that nearly every path holds, and ten that a twentieth of them hold.
void BM_ApplyFilter(benchmark::State& bench) {
  Fixture& fixture = Fixture::withFinds(static_cast<std::size_t>(bench.range(0)), /*refreshed=*/true);
  auto& state = fixture.state();
  const std::string query = bench.range(1) == 1 ? "E" : "Module_07_";
  state.filterEntry.onChanged = nullptr;  // typing is measured below, not on setting up
  state.filterEntry.setText(query);
  for (auto _ : bench) state.applyFilter();
  bench.counters["rows"] = static_cast<double>(state.visiblePaths.size());
  state.filterEntry.setText("");
  state.applyFilter();
  state.filterEntry.onChanged = [&state](const std::string&) { state.applyFilter(); };
}
BENCHMARK(BM_ApplyFilter)
    ->ArgsProduct({{100'000, 1'000'000}, {1, 10}})
    ->ArgNames({"finds", "query_chars"})
    ->Unit(benchmark::kMillisecond);

// The list's row update as drawing calls it: a screenful of consecutive rows from a position that
// jumps about the whole list (as dragging the scroll bar does), so that no frame finds its rows in the
// cache. Reported per row.
void BM_RowUpdate(benchmark::State& bench) {
  constexpr std::size_t kScreenRows = 40;
  Fixture& fixture = Fixture::withFinds(static_cast<std::size_t>(bench.range(0)), /*refreshed=*/true);
  auto& state = fixture.state();
  const std::size_t rows = state.visiblePaths.size();
  ui::CheckList::Row row;
  std::size_t top = 0;
  for (auto _ : bench) {
    for (std::size_t i = 0; i < kScreenRows; ++i) {
      state.resultList.updateRow(static_cast<std::ptrdiff_t>((top + i) % rows), row);
      benchmark::DoNotOptimize(row.label.data());
    }
    top = (top + 7919 * kScreenRows) % rows;
  }
  bench.counters["per_row"] =
      benchmark::Counter(static_cast<double>(bench.iterations() * kScreenRows),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowUpdate)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);

// Builds the summary of the state's finds once per iteration; the sizes are the finds, for the fit.
void timeScanSummary(benchmark::State& bench, const app::WindowState& state) {
  for (auto _ : bench) {
    std::string summary = results::scanSummary(state.finds);
    benchmark::DoNotOptimize(summary.data());
  }
  bench.SetComplexityN(bench.range(0));
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

// Three sizes, so that the linear fit has something to fit.
void summarySizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100'000)->Arg(300'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

void BM_ScanSummary(benchmark::State& bench) {
  timeScanSummary(bench, Fixture::withFinds(static_cast<std::size_t>(bench.range(0)), /*refreshed=*/true).state());
}
BENCHMARK(BM_ScanSummary)->Apply(summarySizes);

// Appending to the results panel: the text area takes the addition, and the panel's layout (what the
// drawing code keeps in step each frame) takes in the added lines. The panel already holds a summary of
// `lines` lines; each addition is `bytes` long. Every append is timed on its own: the median is what an
// append costs, the maximum shows the rare one that has to move the whole text to grow its buffer.
void BM_PanelAppend(benchmark::State& bench) {
  const auto lines = static_cast<std::size_t>(bench.range(0));
  const auto bytes = static_cast<std::size_t>(bench.range(1));
  ui::TextArea panel;
  {
    results::FindStore finds;
    for (const auto& item : syntheticFinds(lines)) finds.append(item);
    panel.setText(results::scanSummary(finds));
  }
  ui::GlyphWidths widths;
  widths.ascii.fill(7.0f);
  ui::TextLayout layout(widths);
  layout.sync(panel);
  layout.setWidth(900.0f);
  while (layout.layOutStale(std::size_t{64} << 20)) {
  }

  std::string addition;
  while (addition.size() < bytes) addition += "✓ Deleted: Z:\\srv\\archive\\project_00001_alpha\\module_00\n";
  addition.resize(bytes);
  addition.back() = '\n';
  std::vector<double> nanoseconds;
  nanoseconds.reserve(static_cast<std::size_t>(bench.max_iterations));
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    panel.append(addition);
    layout.sync(panel);
    layout.layOutLines(layout.lineCount() - 1, layout.lineCount());
    nanoseconds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(nanoseconds.begin(), nanoseconds.end());
  const double median = nanoseconds[nanoseconds.size() / 2];
  bench.counters["median_ns"] = median;
  bench.counters["median_ns_per_byte"] = median / static_cast<double>(bytes);
  bench.counters["max_ms"] = nanoseconds.back() / 1e6;
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
}
BENCHMARK(BM_PanelAppend)
    ->ArgsProduct({{1'000, 1'000'000}, {64, 4096, 65536}})
    ->ArgNames({"lines", "bytes"})
    ->Iterations(2000);

// The summary again, with memory the process has used before: freed memory, large blocks too, stays
// with the allocator, so that what is measured is the building itself. On a virtual machine that backs
// every page on first touch, the fresh-memory figures above add that cost (microseconds a page). Last,
// since it changes how the allocator keeps memory for everything after it.
void BM_ScanSummaryWarmMemory(benchmark::State& bench) {
  Fixture& fixture = Fixture::withFinds(static_cast<std::size_t>(bench.range(0)), /*refreshed=*/true);
  auto& state = fixture.state();
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  {
    // Touched once before timing: the memory the first iteration gets back is warm.
    std::string warmUp = results::scanSummary(state.finds);
    benchmark::DoNotOptimize(warmUp.data());
  }
  timeScanSummary(bench, state);
}
BENCHMARK(BM_ScanSummaryWarmMemory)->Apply(summarySizes);

// What the window does at the end of a "Delete All" stopped halfway through a million finds: the first
// half of the list's rows deleted, folders among them, and the finds below those folders taken off
// with them.
void BM_UnlistAfterAStoppedRun(benchmark::State& bench) {
  const auto count = static_cast<std::size_t>(bench.range(0));
  const std::vector<results::PathItem> items = syntheticFinds(count);
  std::size_t listedAfter = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto store = std::make_unique<results::FindStore>();
    for (const auto& item : items) store->append(item);
    store->sortForDisplay();
    results::Rows all;
    store->match("", all);
    std::vector<bool> gone(all.size(), false);
    std::fill(gone.begin(), gone.begin() + static_cast<std::ptrdiff_t>(all.size() / 2), true);
    bench.ResumeTiming();
    store->unlist(all, gone);
    bench.PauseTiming();
    listedAfter = store->size();
    all.clear();
    store.reset();
    bench.ResumeTiming();
  }
  bench.counters["listed_after"] = static_cast<double>(listedAfter);
}
BENCHMARK(BM_UnlistAfterAStoppedRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tessvane::bench

BENCHMARK_MAIN();
