// Drives a real window for GUI tests: runs frames, finds widgets by the label they show, clicks,
// types, scrolls and answers dialogs through Dear ImGui's input queue (the pointer is also warped
// there, so the platform layer agrees), and writes PNG screenshots.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "ui/application.h"
#include "ui/widget_registry.h"

namespace tessvane::ui::testing {

class GuiDriver {
 public:
  explicit GuiDriver(Application& app);
  ~GuiDriver();
  GuiDriver(const GuiDriver&) = delete;
  GuiDriver& operator=(const GuiDriver&) = delete;

  // Runs frames without waiting for events (queued input is fed one event per frame).
  void frames(int count = 3);

  [[nodiscard]] std::optional<WidgetRecord> find(std::string_view name,
                                                 std::optional<WidgetKind> kind = std::nullopt) const;
  // Each returns false when no widget of that name is on screen.
  bool click(std::string_view name, std::optional<WidgetKind> kind = std::nullopt);
  bool doubleClick(std::string_view name, std::optional<WidgetKind> kind = std::nullopt);
  bool toggleRow(std::string_view rowLabel);
  bool answer(std::string_view buttonLabel);
  bool scroll(std::string_view name, float wheelSteps);
  // Presses the mouse at one point of a widget (fractions of its size), drags to another, releases.
  bool drag(std::string_view name, float fromX, float fromY, float toX, float toY);
  void moveMouse(float x, float y);
  void type(std::string_view utf8);
  void key(int imguiKey, bool ctrl = false);
  // Presses or releases one key and leaves it so (a key held down while something else happens).
  void holdKey(int imguiKey, bool down);
  // The widget the keyboard's focus rectangle is on (a dialog button, an entry, a list), if it shows.
  [[nodiscard]] std::optional<WidgetRecord> keyboardFocus() const;

  // RGBA rows, top first, of the last frame drawn.
  Status screenshot(const std::filesystem::path& file);
  // The colours of the pixels of the last screenshot inside `rect` (window pixels, top-left origin).
  [[nodiscard]] std::vector<Rgb> screenshotPixels(const Rect& rect) const;

 private:
  void queue(std::function<void()> event);
  void button(bool down);
  bool clickAt(float x, float y, int clicks);

  Application& app_;
  std::deque<std::function<void()>> pending_;
  struct Point {
    float x = 0, y = 0;
  } mouse_;
  bool capture_ = false;
  std::vector<unsigned char> pixels_;
  int width_ = 0;
  int height_ = 0;
};

// Where GUI tests write their screenshots: <build>/screenshots (TESSVANE_SCREENSHOT_DIR), created.
[[nodiscard]] std::filesystem::path screenshotFolder();

// Encodes RGBA pixels (rows top first) as PNG.
[[nodiscard]] std::string encodePng(const unsigned char* rgba, int width, int height);

}  // namespace tessvane::ui::testing
