#include <imgui_internal.h>

#include "ui/draw_support.h"
#include "ui/tamil_order.h"
#include "ui/text_layout.h"

namespace tessvane::ui {

void drawTextLine(DrawContext& context, ImFont* font, std::string_view original, const Rect& rect, Align align,
                  ImU32 colour) {
  if (original.empty()) return;
  const std::string visual = tamilVisualOrder(original);
  const std::string_view text = visual;
  context.require(text);
  const float width = textWidth(font, text);
  const float y = rect.y + (rect.height - font->FontSize) * 0.5f;
  float x = rect.x;
  if (width < rect.width) {
    if (align == Align::Center) x += (rect.width - width) * 0.5f;
    if (align == Align::Trailing) x += rect.width - width;
  }
  if (width <= rect.width + 0.5f) {
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(x, y), colour, text.data(), text.data() + text.size());
    return;
  }
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(x, y), ImVec2(rect.right(), y + font->FontSize),
                            rect.right(), rect.right(), text.data(), text.data() + text.size(), nullptr);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void fillGlyphWidths(ImFont* font, GlyphWidths& widths) {
  for (char32_t c = 0; c < 128; ++c) widths.ascii[c] = font->GetCharAdvance(static_cast<ImWchar>(c));
  widths.other = [font](char32_t c) { return font->GetCharAdvance(static_cast<ImWchar>(c)); };
}

namespace {

class LabelNode final : public Node {
 public:
  LabelNode(const Label& label, LabelOptions options) : label_(label), options_(options) {}

  Size minSize(const DrawContext& context) const override {
    const float padding = context.px(context.theme().innerPadding);
    const float width = options_.keepWholeText ? textWidth(context.fonts().text, label_.text) + 2 * padding : 0;
    return {width, context.controlHeight()};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float padding = context.px(context.theme().innerPadding);
    const Rect inner{rect.x + padding, rect.y, rect.width - 2 * padding, rect.height};
    drawTextLine(context, context.fonts().text, label_.text, inner, label_.align, toU32(context.theme().text));
    if (!label_.text.empty()) context.registry().record(label_.text, WidgetKind::Label, rect);
  }

 private:
  const Label& label_;
  LabelOptions options_;
};

}  // namespace

NodePtr label(const Label& label, LabelOptions options) { return std::make_unique<LabelNode>(label, options); }

}  // namespace tessvane::ui
