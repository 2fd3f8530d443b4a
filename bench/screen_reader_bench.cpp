// tessvane-screenreaderbench [FINDS]: what a screen reader costs the real window (main's start-up,
// drawing code and loop) with FINDS finds listed (1,000,000 by default). Run it under Xvfb. The
// platform adapter is left out (no D-Bus); a listener in the process stands for it, so that the
// figures are the window's own. It reports:
//  - the frame time (UI thread CPU) while the list is scrolled, without and then with a reader;
//  - the anonymous memory of the process with the finds listed, without and then with a reader;
//  - reading rows by index from another thread, as an adapter does, while the loop waits for events
//    (each read wakes it): the median and 90th percentile of one read;
//  - the CPU the idle window uses with a reader listening.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_view.h"
#include "app/startup.h"
#include "app/window_state.h"
#include "bench/synthetic_finds.h"
#include "platform/clock.h"
#include "platform/memory_file_system.h"
#include "ui/accessibility.h"
#include "ui/application.h"
#include "ui/testing/gui_driver.h"

namespace {

using namespace tessvane;
using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long rssAnonKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "RssAnon: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Counts what the window tells a reader, as an adapter would hear it.
struct CountingListener final : ui::access::Listener {
  void changed(const std::vector<ui::access::Event>& events) override { told += events.size(); }
  std::atomic<std::size_t> told{0};
};

// The UI thread's CPU per frame while the list is scrolled by wheel and by its bar.
std::vector<double> scrollFrames(ui::Application& application, ui::testing::GuiDriver& driver) {
  std::vector<double> samples;
  double start = 0;
  application.onFrame([&] { start = threadCpuSeconds(); });
  application.onRendered([&] { samples.push_back((threadCpuSeconds() - start) * 1e3); });
  for (int i = 0; i < 30; ++i) driver.scroll("resultList", -3.0f);
  for (const float to : {0.5f, 0.9f, 0.25f, 0.99f, 0.01f, 0.7f}) {
    driver.drag("resultList", 0.995f, 0.01f, 0.995f, to);
    for (int i = 0; i < 5; ++i) driver.scroll("resultList", i % 2 == 0 ? -4.0f : 2.0f);
  }
  application.onFrame({});
  application.onRendered({});
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t findCount = argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)) : 1'000'000;
  const auto prefs = std::filesystem::temp_directory_path() / "tessvane-screenreaderbench-prefs";
  std::filesystem::remove_all(prefs);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ui::Application::enableScreenReaders(false);

  platform::MemoryFileSystem fileSystem;
  ui::ApplicationOptions options;
  options.preferencesFile = prefs / "preferences";
  options.locale = "en_US.UTF-8";
  auto created = ui::Application::create(fileSystem, options);
  if (!created) {
    std::fprintf(stderr, "tessvane-screenreaderbench: %s (run it under Xvfb)\n", created.error().text.c_str());
    return 2;
  }
  ui::Application& application = **created;
  platform::SystemClock clock;
  int failures = 0;
  {
    app::WindowState state(app::Services{fileSystem, application.dialogs(), application.clipboard(),
                                         application.tasks(), clock});
    app::startUp(state, /*adminMode=*/true);
    application.setContent(app::buildMainWindowView(state));
    ui::testing::GuiDriver driver(application);
    bench::addFinds(state, bench::syntheticFinds(findCount));
    application.tasks().post([&state] { state.refreshResults(true); });
    for (int i = 0; i < 100'000 && (i < 2 || application.animating()); ++i) application.step(false);
    driver.frames(10);
    std::printf("finds=%zu\n", state.finds.size());

    // Rounds without and with a reader, alternately, so that what one round warms (fonts, shaped rows)
    // does not count for the other; the memory is taken after each round.
    CountingListener listener;
    auto& hub = application.accessibility();
    hub.setListener(&listener);
    long memoryOff = 0;
    long memoryOn = 0;
    for (int round = 1; round <= 2; ++round) {
      for (const bool reader : {false, true}) {
        hub.setActive(reader);
        driver.frames(10);
        const auto frames = scrollFrames(application, driver);
        driver.frames(10);
        (reader ? memoryOn : memoryOff) = rssAnonKb();
        std::printf("frames_%s round=%d frames=%zu cpu_ms_median=%.2f cpu_ms_p90=%.2f rss_anon_kb=%ld\n",
                    reader ? "with_reader" : "without_reader", round, frames.size(), percentile(frames, 0.5),
                    percentile(frames, 0.9), reader ? memoryOn : memoryOff);
      }
    }
    std::printf("reader_memory rss_anon_growth_kb=%ld events_told=%zu\n", memoryOn - memoryOff, listener.told.load());
    hub.setActive(true);
    driver.frames(5);

    // Rows read by index from another thread while the loop sleeps in glfwWaitEvents between reads.
    std::string listId;
    if (const auto tree = hub.snapshot()) {
      for (const auto& element : tree->elements()) {
        if (element.list) listId = element.id;
      }
    }
    constexpr int kReads = 2000;
    std::vector<double> readMs;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      std::mt19937_64 random(7);
      std::uniform_int_distribution<std::size_t> anyRow(0, state.visiblePaths.size() - 1);
      for (int i = 0; i < kReads; ++i) {
        const auto t0 = Clock::now();
        const auto row = hub.row(listId, anyRow(random));
        readMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!row) {
          std::fprintf(stderr, "row read failed: %s\n", row.error().text.c_str());
          ++failures;
          break;
        }
      }
      done = true;
      glfwPostEmptyEvent();
    });
    while (!done) application.step(true);
    reader.join();
    std::printf("row_read reads=%zu ms_median=%.3f ms_p90=%.3f ms_max=%.3f\n", readMs.size(), percentile(readMs, 0.5),
                percentile(readMs, 0.9), percentile(readMs, 1.0));

    // Idle with a reader listening: the loop waits for events; a timer ends the wait.
    static constexpr double kIdleSeconds = 5.0;
    std::atomic<bool> idleOver{false};
    driver.frames(5);
    const double idleCpuStart = processCpuSeconds();
    const auto idleStart = Clock::now();
    std::thread timer([&idleOver] {
      std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
      idleOver = true;
      glfwPostEmptyEvent();
    });
    int idleFrames = 0;
    while (!idleOver) {
      application.step(true);
      ++idleFrames;
    }
    timer.join();
    const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    std::printf("idle_with_reader seconds=%.1f wakes=%d cpu_percent_of_one_core=%.2f\n", idleWall, idleFrames,
                100.0 * (processCpuSeconds() - idleCpuStart) / idleWall);

    hub.setActive(false);
    hub.setListener(nullptr);
    application.setContent(nullptr);
  }
  std::filesystem::remove_all(prefs);
  return failures == 0 ? 0 : 1;
}
