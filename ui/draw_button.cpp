/*
 * Draws push buttons and handles their keyboard focus. An invisible ImGui button supplies the
 * clicks, hover and focus, while the fill, focus ring, icon and label are painted over it by hand.
 * ButtonNode wraps this for a Button in the layout: its draw passes a click on through the
 * context's deferred work, and a focus request from the accessibility side waits in a flag until
 * the next draw.
 */
#include <imgui_internal.h>

#include <algorithm>

#include "ui/accessibility.h"
#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

// Stands in for the label when an icon-only button is recorded in the widget registry.
std::string_view iconName(Icon icon) {
  switch (icon) {
    case Icon::None: return "";
    case Icon::Search: return "search";
    case Icon::Cancel: return "cancel";
    case Icon::Delete: return "delete";
    case Icon::Warning: return "warning";
    case Icon::Check: return "check";
    case Icon::Info: return "info";
    case Icon::Error: return "error";
    case Icon::Question: return "question";
    case Icon::Folder: return "folder";
    case Icon::File: return "file";
  }
  return "";
}

}  // namespace

// Asks about the last item submitted, so call it before submitting another. It is false while
// ImGui hides its navigation highlight, as after mouse use.
bool keyboardFocusShown() { return ImGui::IsItemFocused() && !GImGui->NavDisableHighlight; }

// The ring lies 3 units outside the rectangle, so it needs that much unclipped room around it.
void drawFocusRing(DrawContext& context, const Rect& rect) {
  const float gap = context.px(3);
  ImGui::GetWindowDrawList()->AddRect(ImVec2(rect.x - gap, rect.y - gap), ImVec2(rect.right() + gap, rect.bottom() + gap),
                                      toU32(context.theme().focusRing), context.px(6), 0, context.px(2));
}

// Must come right before the item is submitted; clearing the flag makes the ring show even if the
// mouse was used last.
void focusNextItem() {
  ImGui::SetKeyboardFocusHere();
  GImGui->NavDisableHighlight = false;
}

Size buttonMinSize(const DrawContext& context, std::string_view text, Icon icon) {
  const Theme& theme = context.theme();
  float content = shapedWidth(context, context.fonts().text, text);
  // The spacing counts only when text follows the icon.
  if (icon != Icon::None) content += context.px(theme.iconSize) + (text.empty() ? 0 : context.px(theme.spacing));
  return {content + 2 * context.px(theme.innerPadding), context.controlHeight()};
}

bool drawButton(DrawContext& context, const Rect& rect, std::string_view text, Icon icon, bool enabled,
                bool emphasised, WidgetKind kind) {
  const Theme& theme = context.theme();
  if (text.empty()) {
    ImGui::PushID("##icon-only");
  } else {
    ImGui::PushID(text.data(), text.data() + text.size());
  }
  // The ID is built from text and icon, so buttons sharing both need different enclosing ID
  // scopes.
  ImGui::PushID(static_cast<int>(icon));
  ImGui::SetCursorScreenPos(topLeft(rect));
  ImGui::BeginDisabled(!enabled);
  // ImGui asserts on a zero-sized invisible button, hence the minimum of one pixel.
  const bool clicked = ImGui::InvisibleButton("##button", ImVec2(std::max(rect.width, 1.0f), std::max(rect.height, 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  const bool ringed = enabled && keyboardFocusShown();
  ImGui::EndDisabled();
  ImGui::PopID();
  ImGui::PopID();

  Rgb fill = theme.button;
  if (enabled && emphasised) {
    fill = theme.primary;
    if (hovered) fill = Rgb{64, 130, 250};
    if (held) fill = Rgb{30, 92, 214};
  } else if (enabled) {
    if (hovered) fill = theme.hover;
    // Tested after hover so that pressed wins when both hold.
    if (held) fill = theme.pressed;
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(fill), context.px(4));
  if (ringed) drawFocusRing(context, rect);

  const ImU32 ink = toU32(enabled ? theme.text : theme.disabledText);
  ImFont* font = context.fonts().text;
  context.require(text);
  const std::string_view glyph = iconText(icon);
  const float iconWidth = glyph.empty() ? 0 : textWidth(font, glyph);
  const float gap = (!glyph.empty() && !text.empty()) ? context.px(theme.spacing) : 0;
  const float labelWidth = shapedWidth(context, font, text);
  const float total = iconWidth + gap + labelWidth;
  const float padding = context.px(theme.innerPadding);
  // Centres icon and label together, but never starts left of the padding: with width 100, content
  // 96 and padding 8, x is 8 in, not 2.
  float x = rect.x + std::max(padding, (rect.width - total) * 0.5f);
  const float y = rect.y + (rect.height - font->FontSize) * 0.5f;
  if (!glyph.empty()) {
    draw->AddText(font, font->FontSize, ImVec2(x, y), ink, glyph.data(), glyph.data() + glyph.size());
    x += iconWidth + gap;
  }
  if (!text.empty()) {
    const Rect textRect{x, rect.y, rect.right() - padding - x, rect.height};
    drawTextLine(context, font, text, textRect, Align::Leading, ink);
  }
  context.registry().record(text.empty() ? iconName(icon) : text, kind, rect, enabled);
  return clicked && enabled;
}

namespace {

class ButtonNode final : public Node {
 public:
  explicit ButtonNode(Button& button) : button_(button) {}

  Size minSize(const DrawContext& context) const override { return buttonMinSize(context, button_.text, button_.icon); }

  void draw(DrawContext& context, const Rect& rect) override {
    if (focusWanted_ && button_.enabled) focusNextItem();
    // Cleared even when the button is disabled, so a request made then is dropped, not kept until
    // it is enabled.
    focusWanted_ = false;
    if (drawButton(context, rect, button_.text, button_.icon, button_.enabled, button_.emphasised)) {
      // Captures the Button, not the node; press checks enabled again when it runs.
      context.defer([&button = button_] { button.press(); });
    }
    focused_ = button_.enabled && ImGui::IsItemFocused();
    drawn_ = rect;
  }

  void describe(access::Builder& builder) override {
    access::describeButton(builder, button_, drawn_, focused_, [this] { focusWanted_ = true; });
  }

 private:
  Button& button_;
  Rect drawn_;
  bool focused_ = false;
  bool focusWanted_ = false;
};

}  // namespace

NodePtr button(Button& button) { return std::make_unique<ButtonNode>(button); }

}  // namespace tessvane::ui
