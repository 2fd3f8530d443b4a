#include "ui/testing/gui_driver.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <fstream>

namespace tessvane::ui::testing {

GuiDriver::GuiDriver(Application& app) : app_(app) {
  glfwShowWindow(app_.window());
  // Tests draw frames back to back: no waiting for the display. Software OpenGL (and Wine over it)
  // may take long per frame, which must not split a double click in two.
  glfwSwapInterval(0);
  app_.onInput([this] {
    // One event per frame, as a person's input arrives: a press and its release in one frame would
    // be one click for some widgets and none for others.
    if (!pending_.empty()) {
      auto event = std::move(pending_.front());
      pending_.pop_front();
      event();
    }
  });
  app_.onRendered([this] {
    if (!capture_) return;
    capture_ = false;
    const Size size = app_.windowSize();
    width_ = static_cast<int>(size.width);
    height_ = static_cast<int>(size.height);
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  });
  frames(3);
}

GuiDriver::~GuiDriver() {
  app_.onInput({});
  app_.onRendered({});
}

void GuiDriver::frames(int count) {
  while (!pending_.empty()) app_.step(false);
  // What the last event set off shows in the frames after it.
  for (int i = 0; i < count; ++i) app_.step(false);
}

std::optional<WidgetRecord> GuiDriver::find(std::string_view name, std::optional<WidgetKind> kind) const {
  return app_.widgets().find(name, kind);
}

void GuiDriver::queue(std::function<void()> event) { pending_.push_back(std::move(event)); }

void GuiDriver::moveMouse(float x, float y) {
  queue([this, x, y] {
    mouse_ = {x, y};
    glfwSetCursorPos(app_.window(), static_cast<double>(x), static_cast<double>(y));
    ImGui::GetIO().AddMousePosEvent(x, y);
  });
}

void GuiDriver::button(bool down) {
  queue([this, down] {
    // The platform layer may still report where the pointer was (the warp travels through the window
    // system); our position goes after its report, so the press lands where the test meant it.
    ImGui::GetIO().AddMousePosEvent(mouse_.x, mouse_.y);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
  });
}

bool GuiDriver::clickAt(float x, float y, int clicks) {
  moveMouse(x, y);
  for (int i = 0; i < clicks; ++i) {
    button(true);
    button(false);
  }
  frames(3);
  return true;
}

bool GuiDriver::click(std::string_view name, std::optional<WidgetKind> kind) {
  const auto widget = find(name, kind);
  if (!widget) return false;
  return clickAt(widget->rect.x + widget->rect.width * 0.5f, widget->rect.y + widget->rect.height * 0.5f, 1);
}

bool GuiDriver::doubleClick(std::string_view name, std::optional<WidgetKind> kind) {
  const auto widget = find(name, kind);
  if (!widget) return false;
  // Software OpenGL on a busy machine may take long per frame: that must not split a double click in
  // two, so only the clicks' order counts while the driver makes one.
  float usual = 0;
  queue([&usual] {
    usual = ImGui::GetIO().MouseDoubleClickTime;
    ImGui::GetIO().MouseDoubleClickTime = 1e6f;
  });
  clickAt(widget->rect.x + widget->rect.width * 0.5f, widget->rect.y + widget->rect.height * 0.5f, 2);
  queue([&usual] { ImGui::GetIO().MouseDoubleClickTime = usual; });
  frames(1);
  return true;
}

bool GuiDriver::toggleRow(std::string_view rowLabel) { return click(rowLabel, WidgetKind::RowCheck); }

bool GuiDriver::answer(std::string_view buttonLabel) {
  if (!click(buttonLabel, WidgetKind::DialogButton)) return false;
  frames(2);  // the answer runs from the task queue at the next frame
  return true;
}

bool GuiDriver::scroll(std::string_view name, float wheelSteps) {
  const auto widget = find(name);
  if (!widget) return false;
  moveMouse(widget->rect.x + widget->rect.width * 0.5f, widget->rect.y + widget->rect.height * 0.5f);
  queue([this, wheelSteps] {
    ImGui::GetIO().AddMousePosEvent(mouse_.x, mouse_.y);
    ImGui::GetIO().AddMouseWheelEvent(0, wheelSteps);
  });
  frames(3);
  return true;
}

bool GuiDriver::drag(std::string_view name, float fromX, float fromY, float toX, float toY) {
  const auto widget = find(name);
  if (!widget) return false;
  const Rect r = widget->rect;
  moveMouse(r.x + r.width * fromX, r.y + r.height * fromY);
  button(true);
  constexpr int kSteps = 6;
  for (int i = 1; i <= kSteps; ++i) {
    const float t = static_cast<float>(i) / kSteps;
    moveMouse(r.x + r.width * (fromX + (toX - fromX) * t), r.y + r.height * (fromY + (toY - fromY) * t));
  }
  button(false);
  frames(3);
  return true;
}

void GuiDriver::type(std::string_view utf8) {
  const std::string text(utf8);
  queue([text] { ImGui::GetIO().AddInputCharactersUTF8(text.c_str()); });
  frames(3);
}

void GuiDriver::key(int imguiKey, bool ctrl) {
  const auto k = static_cast<ImGuiKey>(imguiKey);
  if (ctrl) queue([] { ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true); });
  queue([k] { ImGui::GetIO().AddKeyEvent(k, true); });
  queue([k] { ImGui::GetIO().AddKeyEvent(k, false); });
  if (ctrl) queue([] { ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false); });
  frames(3);
}

void GuiDriver::holdKey(int imguiKey, bool down) {
  const auto k = static_cast<ImGuiKey>(imguiKey);
  queue([k, down] { ImGui::GetIO().AddKeyEvent(k, down); });
  frames(3);
}

std::optional<WidgetRecord> GuiDriver::keyboardFocus() const {
  const ImGuiContext& g = *GImGui;
  if (g.NavDisableHighlight || g.NavWindow == nullptr || g.NavId == 0) return std::nullopt;
  const ImRect nav = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
  const ImVec2 centre = nav.GetCenter();
  // The last drawn of the widgets a focus can rest on whose rectangle holds the focus's centre.
  const auto& records = app_.widgets().records();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const bool focusable = it->kind == WidgetKind::Button || it->kind == WidgetKind::DialogButton ||
                           it->kind == WidgetKind::Entry || it->kind == WidgetKind::List;
    if (focusable && centre.x >= it->rect.x && centre.x <= it->rect.right() && centre.y >= it->rect.y &&
        centre.y <= it->rect.bottom()) {
      return *it;
    }
  }
  return std::nullopt;
}

std::vector<Rgb> GuiDriver::screenshotPixels(const Rect& rect) const {
  std::vector<Rgb> out;
  const int left = std::max(0, static_cast<int>(rect.x));
  const int top = std::max(0, static_cast<int>(rect.y));
  const int right = std::min(width_, static_cast<int>(rect.right()));
  const int bottom = std::min(height_, static_cast<int>(rect.bottom()));
  for (int y = top; y < bottom; ++y) {
    // OpenGL's rows start at the bottom.
    const unsigned char* row = pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * static_cast<std::size_t>(width_) * 4;
    for (int x = left; x < right; ++x) {
      const unsigned char* p = row + static_cast<std::size_t>(x) * 4;
      out.push_back(Rgb{p[0], p[1], p[2]});
    }
  }
  return out;
}

Status GuiDriver::screenshot(const std::filesystem::path& file) {
  capture_ = true;
  app_.step(false);
  if (pixels_.empty()) return Error{"no frame was captured"};
  // OpenGL's rows start at the bottom.
  std::vector<unsigned char> flipped(pixels_.size());
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    std::copy_n(pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * stride, stride,
                flipped.data() + static_cast<std::size_t>(y) * stride);
  }
  for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  const std::string png = encodePng(flipped.data(), width_, height_);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (!out) return Error{"cannot write " + file.string()};
  return success();
}

std::filesystem::path screenshotFolder() {
  const char* configured = std::getenv("TESSVANE_SCREENSHOT_DIR");
  std::filesystem::path folder = configured != nullptr && *configured != '\0' ? std::filesystem::path(configured)
                                                                               : std::filesystem::path("screenshots");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace tessvane::ui::testing
