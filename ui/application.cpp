#include "ui/application.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <cmath>
#include <thread>

#include "ui/accessibility_adapter.h"
#include "ui/draw_dialogs.h"
#include "ui/draw_support.h"
#include "ui/fonts.h"
#include "ui/title_bar.h"
#include "ui/translations.h"

namespace tessvane::ui {
namespace {

// GLFW is initialised once per process and terminated at exit: initialising it again after a
// termination is not reliable on every platform, and tests open many windows.
// GLFW reports the cause of a failure only through its error callback.
std::string& lastGlfwError() {
  static std::string text;
  return text;
}

bool initialiseGlfw() {
  static const bool ready = [] {
    glfwSetErrorCallback([](int, const char* description) { lastGlfwError() = description != nullptr ? description : ""; });
    if (glfwInit() == GLFW_FALSE) return false;
    std::atexit(glfwTerminate);
    return true;
  }();
  return ready;
}

// Other threads wake the loop through glfwPostEmptyEvent; after the window is gone they must not.
struct Waker {
  std::mutex mutex;
  bool open = true;
  void wake() {
    std::lock_guard lock(mutex);
    if (open) glfwPostEmptyEvent();
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

class GlfwClipboard final : public Clipboard {
 public:
  explicit GlfwClipboard(GLFWwindow* window) : window_(window) {}
  void setText(const std::string& text) override { glfwSetClipboardString(window_, text.c_str()); }

 private:
  GLFWwindow* window_;
};

constexpr auto kFrameInterval = std::chrono::microseconds(16'667);

bool& screenReadersEnabled() {
  static bool enabled = true;
  return enabled;
}

}  // namespace

struct Application::Impl {
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::unique_ptr<GlfwClipboard> clipboard;
  Fonts fonts;
  OverlayView overlays;
  std::unique_ptr<access::PlatformAdapter> screenReader;
  ImGuiContext* imgui = nullptr;
  bool backendsReady = false;
  bool fontsDirty = false;
  bool refreshRequested = true;
  Size drawnSize;
  std::chrono::steady_clock::time_point lastFrame;
  std::optional<std::chrono::steady_clock::time_point> drawAgainAt;  // a frame due without input
};

Result<std::unique_ptr<Application>> Application::create(platform::FileSystem& fileSystem, ApplicationOptions options) {
  std::unique_ptr<Application> app(new Application());
  app->impl_ = std::make_unique<Impl>();
  if (!initialiseGlfw()) return Error{"cannot start the window system: " + lastGlfwError()};
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // Windows resizes the window by the new monitor's scale when it moves to one; the content follows
  // through the scale callback.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
#ifdef GLFW_X11_CLASS_NAME
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.applicationId.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.applicationId.c_str());
#endif
  GLFWwindow* window = glfwCreateWindow(640, 480, options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    return Error{"cannot create a window with an OpenGL 3 context: " + lastGlfwError()};
  }
  app->window_ = window;
  app->title_ = options.title;
  followDarkTheme(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  float scaleX = 1;
  float scaleY = 1;
  glfwGetWindowContentScale(window, &scaleX, &scaleY);
  app->theme_.scale = std::max(1.0f, scaleX);
  app->initialSize_ = {options.width * app->theme_.scale, options.height * app->theme_.scale};
  glfwSetWindowSize(window, static_cast<int>(app->initialSize_.width), static_cast<int>(app->initialSize_.height));

  auto waker = app->impl_->waker;
  app->tasks_ = std::make_unique<TaskQueue>([waker] { waker->wake(); });
  app->impl_->clipboard = std::make_unique<GlfwClipboard>(window);
  const auto prefsFile = options.preferencesFile.empty() ? defaultPreferencesFile() : options.preferencesFile;
  app->preferences_ = std::make_unique<Preferences>(prefsFile);
  const std::string locale = options.locale.empty() ? userLocaleName() : options.locale;
  app->dialogs_ = std::make_unique<OverlayDialogs>(fileSystem, *app->tasks_, *app->preferences_, languageForLocale(locale));
  app->accessibility_ = std::make_unique<access::Accessibility>([waker] { waker->wake(); });

  IMGUI_CHECKVERSION();
  app->impl_->imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps no state of its own
  io.LogFilename = nullptr;
  // Tab moves the keyboard between controls, with a visible focus rectangle; Enter and Space press.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  app->impl_->backendsReady = true;
  applyTheme(app->theme_);
  app->buildFonts();

  glfwSetWindowUserPointer(window, app.get());
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float x, float) {
    static_cast<Application*>(glfwGetWindowUserPointer(w))->setContentScale(x);
  });
  glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
    std::vector<std::string> dropped;
    for (int i = 0; i < count; ++i) dropped.emplace_back(paths[i]);
    static_cast<Application*>(glfwGetWindowUserPointer(w))->drop(dropped);
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    static_cast<Application*>(glfwGetWindowUserPointer(w))->impl_->refreshRequested = true;
  });
  glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
    auto* self = static_cast<Application*>(glfwGetWindowUserPointer(w));
    if (self->onCloseRequest_ && !self->onCloseRequest_()) glfwSetWindowShouldClose(w, GLFW_FALSE);
  });
  if (screenReadersEnabled()) app->impl_->screenReader = access::startPlatformAdapter(*app->accessibility_, options.title);
  return app;
}

void Application::enableScreenReaders(bool enabled) { screenReadersEnabled() = enabled; }

Application::~Application() {
  // Requests waiting for the UI thread fail first, so that the adapter's thread can be joined.
  if (accessibility_) accessibility_->shutDown();
  if (impl_) impl_->screenReader.reset();
  if (impl_) impl_->waker->close();
  content_.reset();
  if (impl_ && impl_->backendsReady) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  if (impl_ && impl_->imgui != nullptr) ImGui::DestroyContext(impl_->imgui);
  if (window_ != nullptr) glfwDestroyWindow(window_);
}

Clipboard& Application::clipboard() { return *impl_->clipboard; }

void Application::buildFonts() {
  impl_->fonts.build(theme_);
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  impl_->fontsDirty = false;
}

void Application::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  glfwSetWindowTitle(window_, title.c_str());
}

void Application::setContentScale(float scale) {
  theme_.scale = std::max(1.0f, scale);
  applyTheme(theme_);
  impl_->fontsDirty = true;
  impl_->refreshRequested = true;
}

void Application::drop(const std::vector<std::string>& paths) {
  if (paths.empty() || !dialogs_->empty() || !onDrop_) return;
  onDrop_(paths);
  impl_->refreshRequested = true;
}

void Application::setContent(NodePtr content) { content_ = std::move(content); }

Size Application::windowSize() const {
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

void Application::close() {
  glfwSetWindowShouldClose(window_, GLFW_TRUE);
  glfwPostEmptyEvent();
}

void Application::run() {
  glfwShowWindow(window_);
  while (step(true)) {
  }
}

bool Application::step(bool wait) {
  bool woke = false;
  if (wait && !animating_ && extraFrames_ == 0) {
    // With a text field focused, wake now and then so that its caret blinks.
    double timeout = ImGui::GetIO().WantTextInput ? 0.5 : -1;
    if (impl_->drawAgainAt) {
      const std::chrono::duration<double> left = *impl_->drawAgainAt - std::chrono::steady_clock::now();
      timeout = timeout < 0 ? std::max(0.0, left.count()) : std::clamp(left.count(), 0.0, timeout);
    }
    if (timeout >= 0) {
      glfwWaitEventsTimeout(timeout);
    } else {
      glfwWaitEvents();
    }
    woke = true;
  } else {
    glfwPollEvents();
    if (extraFrames_ > 0) --extraFrames_;
  }
  if (glfwWindowShouldClose(window_)) return false;
  if (wait && animating_) {
    // No faster than the display: a bar that animates must not cost a whole core without vsync.
    std::this_thread::sleep_until(impl_->lastFrame + kFrameInterval);
  }
  impl_->lastFrame = std::chrono::steady_clock::now();

  // What a screen reader asked for: reads are answered without a frame; actions draw one.
  const std::size_t ran = tasks_->runPending() + accessibility_->serve();
  // Some systems wake a waiting loop with messages of their own; a wake that brought no input, no
  // task and no change of size or fonts draws nothing.
  if (woke && ran == 0 && !frameNeeded()) return true;
  if (woke) extraFrames_ = 2;  // let hover and press states settle after the event
  if (onFrame_) onFrame_();
  if (impl_->fontsDirty || impl_->fonts.rebuildNeeded()) buildFonts();
  drawFrame();
  // Glyphs this frame met for the first time were left out of it (a folder icon, an ellipsis): they go
  // into the atlas before the next frame, which must then come at once rather than at the next input.
  // A few rounds at most, so that nothing keeps an idle window drawing.
  constexpr int kGlyphRounds = 3;
  if (!impl_->fonts.rebuildNeeded()) {
    glyphRounds_ = 0;
  } else if (glyphRounds_ < kGlyphRounds) {
    ++glyphRounds_;
    extraFrames_ = std::max(extraFrames_, 1);
  }
  return true;
}

bool Application::frameNeeded() {
  if (impl_->refreshRequested || impl_->fontsDirty || ImGui::GetIO().WantTextInput) return true;
  // A screen reader has just come: it needs a first tree.
  if (accessibility_->active() && !accessibility_->snapshot()) return true;
  if (impl_->drawAgainAt && std::chrono::steady_clock::now() >= *impl_->drawAgainAt) return true;
  if (!ImGui::GetCurrentContext()->InputEventsQueue.empty()) return true;
  const Size size = windowSize();
  return size.width != impl_->drawnSize.width || size.height != impl_->drawnSize.height;
}

void Application::drawFrame() {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (onInput_) onInput_();
  ImGui::NewFrame();
  registry_.beginFrame();

  DrawContext context(theme_, impl_->fonts, registry_);
  context.beginFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const Rect window{viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y};
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::Begin("##content", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  Size contentMin;
  if (content_) {
    contentMin = content_->minSize(context);
    const float margin = theme_.px(theme_.spacing);
    contentMin.width += 2 * margin;
    contentMin.height += 2 * margin;
    content_->draw(context, Rect{window.x + margin, window.y + margin, window.width - 2 * margin,
                                 window.height - 2 * margin});
  }
  ImGui::End();
  impl_->overlays.draw(context, *dialogs_, window);
  context.runDeferred();
  std::optional<std::chrono::steady_clock::duration> announceAfter;
  if (accessibility_->active()) {
    access::Builder builder(title_);
    if (content_) content_->describe(builder);
    access::describeOverlays(builder, *dialogs_, window);
    announceAfter = accessibility_->publish(builder.finish());
  }

  ImGui::Render();
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  glViewport(0, 0, width, height);
  const Rgb bg = theme_.background;
  glClearColor(static_cast<float>(bg.r) / 255.0f, static_cast<float>(bg.g) / 255.0f, static_cast<float>(bg.b) / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  if (onRendered_) onRendered_();
  glfwSwapBuffers(window_);

  animating_ = context.animating();
  impl_->drawAgainAt.reset();
  if (context.drawAgainAfter() < DrawContext::kNever) {
    impl_->drawAgainAt = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(context.drawAgainAfter()));
  }
  if (announceAfter) {
    // A live change held back is announced by a frame drawn when its time comes.
    const auto at = std::chrono::steady_clock::now() + *announceAfter;
    impl_->drawAgainAt = impl_->drawAgainAt ? std::min(*impl_->drawAgainAt, at) : at;
  }
  impl_->refreshRequested = false;
  impl_->drawnSize = windowSize();
  enforceMinimumSize(contentMin);
}

void Application::enforceMinimumSize(const Size& content) {
  const int minW = static_cast<int>(std::ceil(content.width));
  const int minH = static_cast<int>(std::ceil(content.height));
  if (static_cast<int>(minimum_.width) == minW && static_cast<int>(minimum_.height) == minH) return;
  minimum_ = {static_cast<float>(minW), static_cast<float>(minH)};
  glfwSetWindowSizeLimits(window_, minW, minH, GLFW_DONT_CARE, GLFW_DONT_CARE);
  int w = 0;
  int h = 0;
  glfwGetWindowSize(window_, &w, &h);
  if (w < minW || h < minH) {
    glfwSetWindowSize(window_, std::max(w, minW), std::max(h, minH));
    extraFrames_ = 2;
  }
}

}  // namespace tessvane::ui
