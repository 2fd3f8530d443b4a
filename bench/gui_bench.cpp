// tessvane-guibench [FINDS]: the real window (main's start-up, drawing code and loop) with FINDS finds
// listed (1,000,000 by default) and their summary in the results panel, driven through the GUI input
// driver. Run it under Xvfb. It reports:
//  - the frames the panel's layout needs to settle after the summary arrives;
//  - the CPU time of the UI thread to build and submit a frame (from the start of the frame's drawing
//    to the hand-over of its draw data to OpenGL; the buffer swap, which waits for the display, is
//    left out) while the list and then the panel are scrolled by wheel and by dragging their bars;
//  - the most the program allocated within one frame, against the size of the panel's text, which
//    must therefore never be copied per frame;
//  - whether selecting text in the panel and copying it with Ctrl+C still puts that text on the
//    clipboard;
//  - the frames of pressing "Delete All", answering its question and the run's first frames (then Stop);
//  - the CPU the idle window uses (all threads, the OpenGL driver's included).
// Exits non-zero when the window cannot open or the copy does not work.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_view.h"
#include "app/startup.h"
#include "app/window_state.h"
#include "bench/synthetic_finds.h"
#include "platform/clock.h"
#include "platform/memory_file_system.h"
#include "ui/application.h"
#include "ui/testing/gui_driver.h"

// Every allocation through operator new is counted, so that a frame that copies the panel's text shows.
namespace {
std::atomic<std::size_t> allocatedBytes{0};
}

void* operator new(std::size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

struct FrameSample {
  double cpuMs = 0;
  double wallMs = 0;
  std::size_t allocated = 0;
};

// What one frame cost, from the start of its drawing (Application::onFrame) to the hand-over of its draw
// data (Application::onRendered).
class FrameMeter {
 public:
  void begin() {
    cpu_ = threadCpuSeconds();
    wall_ = Clock::now();
    allocated_ = allocatedBytes.load(std::memory_order_relaxed);
    open_ = true;
  }
  void end() {
    if (!open_) return;
    open_ = false;
    if (!recording_) return;
    samples_.push_back({(threadCpuSeconds() - cpu_) * 1e3,
                        std::chrono::duration<double, std::milli>(Clock::now() - wall_).count(),
                        allocatedBytes.load(std::memory_order_relaxed) - allocated_});
  }
  void record(bool on) { recording_ = on; }
  std::vector<FrameSample> take() { return std::exchange(samples_, {}); }

 private:
  double cpu_ = 0;
  Clock::time_point wall_;
  std::size_t allocated_ = 0;
  bool open_ = false;
  bool recording_ = false;
  std::vector<FrameSample> samples_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void report(const char* what, const std::vector<FrameSample>& samples) {
  std::vector<double> cpu;
  std::vector<double> wall;
  std::size_t mostAllocated = 0;
  for (const auto& s : samples) {
    cpu.push_back(s.cpuMs);
    wall.push_back(s.wallMs);
    mostAllocated = std::max(mostAllocated, s.allocated);
  }
  std::printf("%s frames=%zu cpu_ms_median=%.2f cpu_ms_p90=%.2f cpu_ms_max=%.2f wall_ms_median=%.2f "
              "max_frame_alloc_kb=%.1f\n",
              what, samples.size(), percentile(cpu, 0.5), percentile(cpu, 0.9), percentile(cpu, 1.0),
              percentile(wall, 0.5), static_cast<double>(mostAllocated) / 1024.0);
}

// Wheel steps and drags of the scroll bar to points spread over the whole length.
void scrollThrough(ui::testing::GuiDriver& driver, const char* widget) {
  for (int i = 0; i < 30; ++i) driver.scroll(widget, -3.0f);
  for (const float to : {0.5f, 0.9f, 0.25f, 0.99f, 0.01f, 0.7f}) {
    driver.drag(widget, 0.995f, 0.01f, 0.995f, to);
    for (int i = 0; i < 5; ++i) driver.scroll(widget, i % 2 == 0 ? -4.0f : 2.0f);
  }
}

// Anonymous resident memory of the process (RssAnon in /proc/self/status), in KiB; 0 where unknown.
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

// Every row of a list of up to about 10,000 rows through the view: the scroll bar dragged down in small
// steps, each less than a screenful.
void scrollEveryRow(ui::testing::GuiDriver& driver, const char* widget, std::size_t rows) {
  const int steps = static_cast<int>(std::max<std::size_t>(1, rows / 20));
  for (int i = 0; i <= steps; ++i) {
    const float to = static_cast<float>(i) / static_cast<float>(steps);
    driver.drag(widget, 0.995f, 0.01f, 0.995f, std::clamp(to, 0.01f, 0.995f));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t findCount = argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)) : 1'000'000;
  // The names' scripts: mixed (the default), latin, rtl (Arabic, Hebrew, CJK) or six.
  const std::string scriptsArg = argc > 2 ? argv[2] : "mixed";
  const bench::NameScripts scripts = scriptsArg == "latin" ? bench::NameScripts::Latin
                                     : scriptsArg == "rtl" ? bench::NameScripts::RightToLeft
                                     : scriptsArg == "six" ? bench::NameScripts::SixScripts
                                                           : bench::NameScripts::Mixed;
  const auto prefs = std::filesystem::temp_directory_path() / "tessvane-guibench-prefs";
  std::filesystem::remove_all(prefs);

  platform::MemoryFileSystem fileSystem;
  ui::ApplicationOptions options;
  options.preferencesFile = prefs / "preferences";
  options.locale = "en_US.UTF-8";
  const auto startUp = Clock::now();
  auto created = ui::Application::create(fileSystem, options);
  if (!created) {
    std::fprintf(stderr, "tessvane-guibench: %s (run it under Xvfb)\n", created.error().text.c_str());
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

    FrameMeter meter;
    application.onFrame([&] {
      application.setTitle(state.windowTitle);
      meter.begin();
    });
    ui::testing::GuiDriver driver(application);
    application.onRendered([&] { meter.end(); });
    // Start-up: from creating the window to its first frame drawn, with no finds yet.
    application.step(false);
    std::printf("startup first_frame_ms=%.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - startUp).count());

    // The finds as a scan leaves them, handed over the way the worker's last task does.
    bench::addFinds(state, bench::syntheticFinds(findCount, scripts));
    application.tasks().post([&state] { state.refreshResults(true); });
    std::printf("finds=%zu\n", state.finds.size());

    // The refresh runs in the first frame, and the panel lays the summary out over the next ones.
    meter.record(true);
    const auto settleStart = Clock::now();
    int settleFrames = 0;
    while ((settleFrames == 0 || application.animating()) && settleFrames < 100'000) {
      application.step(false);
      ++settleFrames;
    }
    const double settleSeconds = std::chrono::duration<double>(Clock::now() - settleStart).count();
    std::printf("panel_layout panel_mb=%.1f settle_frames=%d settle_seconds=%.2f\n",
                static_cast<double>(state.resultsPanel.text().size()) / (1024.0 * 1024.0), settleFrames,
                settleSeconds);
    report("panel_layout", meter.take());

    // Memory of the idle window after every row (up to 10,000) has been on screen, against the idle
    // window before: shaped lines and glyphs kept for rows no longer shown must stay bounded.
    if (findCount <= 20'000) {
      driver.frames(10);
      const long idleBefore = rssAnonKb();
      scrollEveryRow(driver, "resultList", std::min<std::size_t>(findCount, 10'000));
      driver.frames(10);
      const long idleAfter = rssAnonKb();
      std::printf("rows_memory rows=%zu rss_anon_idle_kb=%ld rss_anon_after_rows_kb=%ld growth_kb=%ld\n",
                  std::min<std::size_t>(findCount, 10'000), idleBefore, idleAfter, idleAfter - idleBefore);
      meter.take();
    }

    scrollThrough(driver, "resultList");
    report("list_scroll", meter.take());
    scrollThrough(driver, "resultsPanel");
    report("panel_scroll", meter.take());

    // Select a stretch of the panel by dragging over it, then copy it.
    glfwSetClipboardString(application.window(), "");
    driver.drag("resultsPanel", 0.05f, 0.15f, 0.8f, 0.45f);
    driver.key(ImGuiKey_C, /*ctrl=*/true);
    const char* copied = glfwGetClipboardString(application.window());
    const std::string clipboard = copied != nullptr ? copied : "";
    const bool copyWorks = !clipboard.empty() && state.resultsPanel.text().find(clipboard) != std::string::npos;
    std::printf("panel_copy %s copied_bytes=%zu copied_lines=%zu\n", copyWorks ? "ok" : "FAILED", clipboard.size(),
                static_cast<std::size_t>(std::count(clipboard.begin(), clipboard.end(), '\n')) + 1);
    if (!copyWorks) ++failures;
    report("select_and_copy", meter.take());

    // "Delete All" at a million finds: the press (which takes what is to be deleted), the answer (which
    // starts the run) and the frames of the run, until Stop has ended it. None of the finds exists on
    // this file system, so each removal fails at once and the run goes as fast as a run can.
    driver.frames(2);
    meter.take();
    const bool pressed = driver.click("Delete All", ui::WidgetKind::Button);
    driver.frames(2);
    report("delete_all_press", meter.take());
    const bool answered = driver.answer("Yes");
    driver.frames(2);
    report("delete_all_answer", meter.take());
    driver.frames(20);
    report("delete_all_running", meter.take());
    const bool stopped = driver.click("Stop", ui::WidgetKind::Button);
    while (state.deletionRunning) application.step(false);
    std::printf("delete_all %s\n", pressed && answered && stopped ? "ok" : "FAILED");
    if (!(pressed && answered && stopped)) ++failures;
    driver.answer("OK");
    driver.frames(2);
    meter.take();
    meter.record(false);

    // Idle: the loop waits for events; a timer thread ends the wait after a few seconds.
    const double kIdleSeconds = 5.0;
    std::atomic<bool> idleOver{false};
    driver.frames(5);
    const double idleCpuStart = processCpuSeconds();
    const auto idleStart = Clock::now();
    std::thread timer([&idleOver, kIdleSeconds] {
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
    std::printf("idle seconds=%.1f frames=%d cpu_percent_of_one_core=%.2f\n", idleWall, idleFrames,
                100.0 * (processCpuSeconds() - idleCpuStart) / idleWall);

    application.onRendered({});
    application.onFrame({});
    application.setContent(nullptr);
  }
  std::filesystem::remove_all(prefs);
  return failures == 0 ? 0 : 1;
}
