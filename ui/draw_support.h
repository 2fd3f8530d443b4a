// What the drawing code shares: the frame's context (theme, fonts, registry) and small helpers over
// Dear ImGui. Only ui/ drawing files include this.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace tessvane::ui {

class DrawContext {
 public:
  DrawContext(const Theme& theme, Fonts& fonts, WidgetRegistry& registry)
      : theme_(theme), fonts_(fonts), registry_(registry) {}

  [[nodiscard]] const Theme& theme() const { return theme_; }
  [[nodiscard]] const FontSet& fonts() const { return fonts_.set(); }
  [[nodiscard]] WidgetRegistry& registry() { return registry_; }
  [[nodiscard]] float px(float units) const { return theme_.px(units); }
  // Every text drawn passes here, so that the atlas learns the characters it needs.
  void require(std::string_view text) { fonts_.require(text); }
  // A text shaped in `font`; valid until the next call.
  [[nodiscard]] const ShapedLine& shape(ImFont* font, std::string_view text) const { return fonts_.shape(font, text); }
  [[nodiscard]] Fonts& fontStore() const { return fonts_; }
  // Something on screen moves by itself: the window keeps drawing frames.
  void requestAnimation() { animating_ = true; }
  [[nodiscard]] bool animating() const { return animating_; }
  // Something will change by itself after a while (a tooltip's delay): one frame then, not a frame
  // every refresh until then.
  void drawAgainAfter(double seconds) { drawAgainAfter_ = std::min(drawAgainAfter_, seconds); }
  [[nodiscard]] double drawAgainAfter() const { return drawAgainAfter_; }
  void beginFrame() {
    animating_ = false;
    drawAgainAfter_ = kNever;
    deferred_.clear();
  }
  static constexpr double kNever = 1e30;
  // Input handlers run after the frame's drawing, so that they never change what is being drawn.
  void defer(std::function<void()> action) { deferred_.push_back(std::move(action)); }
  void runDeferred() {
    auto actions = std::move(deferred_);
    deferred_.clear();
    for (auto& action : actions) action();
  }
  // The height of one line of text in the text font, and of controls built around one.
  [[nodiscard]] float lineHeight() const { return fonts().text->FontSize; }
  [[nodiscard]] float controlHeight() const { return lineHeight() + 2 * px(theme_.innerPadding); }

 private:
  const Theme& theme_;
  Fonts& fonts_;
  WidgetRegistry& registry_;
  bool animating_ = false;
  double drawAgainAfter_ = kNever;
  std::vector<std::function<void()>> deferred_;
};

inline ImVec4 toVec4(Rgb c, float alpha = 1.0f) {
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f, alpha};
}
inline ImU32 toU32(Rgb c, std::uint8_t alpha = 255) { return IM_COL32(c.r, c.g, c.b, alpha); }
inline ImVec2 topLeft(const Rect& r) { return {r.x, r.y}; }
inline ImVec2 bottomRight(const Rect& r) { return {r.right(), r.bottom()}; }

inline float textWidth(ImFont* font, std::string_view text) {
  if (text.empty()) return 0;  // an empty view may hold no pointer at all
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// Width of a text as drawn shaped.
[[nodiscard]] inline float shapedWidth(const DrawContext& context, ImFont* font, std::string_view text) {
  return text.empty() ? 0.0f : context.shape(font, text).width;
}

// Shaped glyphs with the top of the line at `origin`; glyphs wholly outside [clipLeft, clipRight] are
// passed over. Glyphs the atlas lacks yet come with the next frame's build.
void drawShaped(const DrawContext& context, ImDrawList* draw, ImFont* font, const ShapedLine& line, ImVec2 origin,
                ImU32 colour, float clipLeft = -FLT_MAX, float clipRight = FLT_MAX);

// One line of text in `rect`, aligned and vertically centred, cut with "…" when it does not fit.
void drawTextLine(DrawContext& context, ImFont* font, std::string_view text, const Rect& rect, Align align, ImU32 colour);

// Whether the item just submitted has the keyboard's focus and the focus is to be shown (it was moved
// by keys or by a screen reader, not by a click).
[[nodiscard]] bool keyboardFocusShown();
// The focus outline: drawn a little outside `rect`, so that it lies on the background around the
// control and shows around a filled (emphasised) control too, in the theme's focus colour, which
// keeps at least 3:1 against every control face and background.
void drawFocusRing(DrawContext& context, const Rect& rect);
// The next item takes the keyboard's focus, shown as by a key (a screen reader moved it there).
void focusNextItem();

// A push button drawn in `rect`; returns whether it was clicked (never while disabled).
bool drawButton(DrawContext& context, const Rect& rect, std::string_view text, Icon icon, bool enabled,
                bool emphasised, WidgetKind kind = WidgetKind::Button);
[[nodiscard]] Size buttonMinSize(const DrawContext& context, std::string_view text, Icon icon);

// A one-line text input over a std::string; returns whether the text changed (with
// ImGuiInputTextFlags_EnterReturnsTrue: whether Enter left it).
bool inputText(DrawContext& context, const char* id, std::string_view placeholder, std::string& text,
               const Rect& rect, ImGuiInputTextFlags flags = 0);

// Glyph widths of a font, for the word-wrap layout: the widths of the clusters of shaped text.
class GlyphWidths;
void fillGlyphWidths(const DrawContext& context, ImFont* font, GlyphWidths& widths);

// A path in `width` at `at` (the top of the line): whole where it fits, otherwise cut as cutPath
// (ui/path_cut.h) cuts it, its pieces shaped each on its own with "…" between them.
void drawPath(DrawContext& context, ImDrawList* draw, ImFont* font, std::string_view text, const PathCutHints& hints,
              ImVec2 at, float width, ImU32 colour);

// A tooltip with `text` wrapped (a path after its separators), kept inside the window near `anchor`;
// `rows` is the caller's buffer for the wrapped rows, kept between frames.
void drawTextTooltip(DrawContext& context, std::string_view text, ImVec2 anchor, std::vector<std::string_view>& rows);

}  // namespace tessvane::ui
