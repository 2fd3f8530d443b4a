// The window and its loop: a GLFW window with an OpenGL 3 context, Dear ImGui over it, the UI task
// queue, the overlay dialogs and the clipboard. An idle window sleeps in glfwWaitEvents; frames are
// drawn continuously only while something animates or input keeps arriving.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/result.h"
#include "ui/accessibility.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
#include "ui/overlay_dialogs.h"
#include "ui/task_queue.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

struct GLFWwindow;

namespace tessvane::ui {

struct ApplicationOptions {
  std::string applicationId = "io.github.tessvane";  // the window class the desktop groups windows by
  std::string title = "Tessvane";
  float width = 980;   // units, scaled by the monitor's content scale
  float height = 680;
  std::filesystem::path preferencesFile;  // empty: the per-user default
  std::string locale;                     // empty: the user's regional-format locale
};

class Application {
 public:
  // Fails when there is no display or no OpenGL 3 context to be had.
  static Result<std::unique_ptr<Application>> create(platform::FileSystem& fileSystem, ApplicationOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  [[nodiscard]] TaskQueue& tasks() { return *tasks_; }
  [[nodiscard]] Clipboard& clipboard();
  [[nodiscard]] OverlayDialogs& dialogs() { return *dialogs_; }
  [[nodiscard]] const Theme& theme() const { return theme_; }
  [[nodiscard]] WidgetRegistry& widgets() { return registry_; }
  // What screen readers read of the window; built after each frame only while one listens.
  [[nodiscard]] access::Accessibility& accessibility() { return *accessibility_; }
  [[nodiscard]] GLFWwindow* window() { return window_; }

  // Changes the title only when it differs, so it may be called every frame.
  void setTitle(const std::string& title);
  void setContent(NodePtr content);
  // Runs before each frame's drawing, after the task queue (the application mirrors state here).
  void onFrame(std::function<void()> callback) { onFrame_ = std::move(callback); }

  // Paths dropped on the window, as the system gives them; a drop while a dialog is open is ignored.
  void onDrop(std::function<void(const std::vector<std::string>& paths)> callback) { onDrop_ = std::move(callback); }
  // What a drop does; the platform's drop callback calls it (and tests, where no drop can be faked).
  void drop(const std::vector<std::string>& paths);

  // Lays fonts and sizes out again for a monitor's content scale (the window moved to a monitor of
  // another scale, or the user changed it); called by the platform's scale callback.
  void setContentScale(float scale);

  // Asked when the user closes the window; returning false keeps it open (the program closes it later
  // with close()).
  void onCloseRequest(std::function<bool()> callback) { onCloseRequest_ = std::move(callback); }
  // Ends run() after the frame at hand.
  void close();

  // Shows the window and runs until it is closed.
  void run();
  // One pass of the loop; waits for events first when `wait` and nothing animates. Returns false once
  // the window has been asked to close.
  bool step(bool wait);
  // The platform's screen-reader adapter (AT-SPI on Linux) is started with the window; tests that
  // bring their own listener can leave it out.
  static void enableScreenReaders(bool enabled);

  // For the test driver: input queued after the platform's own, before the frame; the frame's pixels.
  void onInput(std::function<void()> callback) { onInput_ = std::move(callback); }
  void onRendered(std::function<void()> callback) { onRendered_ = std::move(callback); }
  // The window's size in pixels.
  [[nodiscard]] Size windowSize() const;
  [[nodiscard]] Size minimumSize() const { return minimum_; }
  [[nodiscard]] bool animating() const { return animating_; }

 private:
  Application() = default;
  void buildFonts();
  void drawFrame();
  bool frameNeeded();
  void enforceMinimumSize(const Size& content);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  GLFWwindow* window_ = nullptr;
  Theme theme_;
  std::unique_ptr<TaskQueue> tasks_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<OverlayDialogs> dialogs_;
  std::unique_ptr<access::Accessibility> accessibility_;
  WidgetRegistry registry_;
  NodePtr content_;
  std::string title_;
  std::function<void()> onFrame_;
  std::function<bool()> onCloseRequest_;
  std::function<void()> onInput_;
  std::function<void()> onRendered_;
  std::function<void(const std::vector<std::string>&)> onDrop_;
  Size minimum_;
  bool animating_ = false;
  int extraFrames_ = 0;
  int glyphRounds_ = 0;  // frames in a row drawn again for glyphs the atlas did not have yet
  bool grownToContent_ = false;
  Size initialSize_;
};

}  // namespace tessvane::ui
