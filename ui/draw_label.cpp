#include <imgui_internal.h>

#include <cmath>

#include "ui/accessibility.h"
#include "ui/draw_support.h"
#include "ui/path_cut.h"
#include "ui/text_layout.h"

namespace tessvane::ui {

void drawShaped(const DrawContext& context, ImDrawList* draw, ImFont* font, const ShapedLine& line, ImVec2 origin,
                ImU32 colour, float clipLeft, float clipRight) {
  if (line.glyphs.empty()) return;
  Fonts& fonts = context.fontStore();
  // Whole pixels, as the atlas's own glyphs are placed: a glyph between pixels is drawn blurred.
  const float baseline = std::round(origin.y + font->Ascent);
  const float left = std::round(origin.x);
  for (const ShapedGlyph& shaped : line.glyphs) {
    const float x = left + shaped.x;
    if (x + shaped.advance < clipLeft || x > clipRight) continue;
    const Fonts::AtlasGlyph* g = fonts.glyph(shaped);
    if (g == nullptr || g->x1 <= g->x0) continue;
    const float gx = std::round(x) + g->x0;
    const float gy = std::round(baseline + shaped.y) + g->y0;
    draw->PrimReserve(6, 4);
    draw->PrimRectUV(ImVec2(gx, gy), ImVec2(gx + (g->x1 - g->x0), gy + (g->y1 - g->y0)), ImVec2(g->u0, g->v0),
                     ImVec2(g->u1, g->v1), colour);
  }
}

namespace {

// The glyphs of a line that end left of `limit`, as a line of their own: its start in visual order.
ShapedLine visualStart(const ShapedLine& line, float limit) {
  ShapedLine cut;
  cut.textSize = line.textSize;
  for (const auto& g : line.glyphs) {
    if (g.x + g.advance > limit + 0.01f) break;
    cut.glyphs.push_back(g);
    cut.width = g.x + g.advance;
  }
  return cut;
}

}  // namespace

void drawTextLine(DrawContext& context, ImFont* font, std::string_view text, const Rect& rect, Align align,
                  ImU32 colour) {
  if (text.empty()) return;
  const ShapedLine& line = context.shape(font, text);
  const float width = line.width;
  const float y = rect.y + (rect.height - font->FontSize) * 0.5f;
  float x = rect.x;
  if (width < rect.width) {
    if (align == Align::Center) x += (rect.width - width) * 0.5f;
    if (align == Align::Trailing) x += rect.width - width;
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (width <= rect.width + 0.5f) {
    drawShaped(context, draw, font, line, ImVec2(x, y), colour);
    return;
  }
  // Too wide: what fits, then "…".
  const ShapedLine start = visualStart(line, rect.width - shapedWidth(context, font, "\u2026"));
  drawShaped(context, draw, font, start, ImVec2(x, y), colour);
  drawShaped(context, draw, font, context.shape(font, "\u2026"), ImVec2(x + start.width, y), colour);
}

void fillGlyphWidths(const DrawContext& context, ImFont* font, GlyphWidths& widths) {
  for (char32_t c = 0; c < 128; ++c) widths.ascii[c] = font->GetCharAdvance(static_cast<ImWchar>(c));
  // The atlas may be built again (new glyphs) while the widths are kept, and its fonts with it: the
  // font is looked up by its place in the set at each use, never kept.
  Fonts& fonts = context.fontStore();
  const FontSet& set = fonts.set();
  ImFont* FontSet::*member = font == set.bold ? &FontSet::bold : font == set.title ? &FontSet::title : &FontSet::text;
  widths.other = [&fonts, member](char32_t c) { return (fonts.set().*member)->GetCharAdvance(static_cast<ImWchar>(c)); };
  widths.clusters = [&fonts, member](std::string_view line, std::vector<GlyphWidths::Cluster>& out) {
    out.clear();
    for (const auto& cluster : fonts.shape(fonts.set().*member, line).clusters()) out.push_back({cluster.begin, cluster.advance});
  };
}

void drawPath(DrawContext& context, ImDrawList* draw, ImFont* font, std::string_view text, const PathCutHints& hints,
              ImVec2 at, float width, ImU32 colour) {
  const ShapedLine& line = context.shape(font, text);
  if (line.width <= width + 0.5f) {
    drawShaped(context, draw, font, line, at, colour, at.x, at.x + width);
    return;
  }
  const float ellipsisWidth = shapedWidth(context, font, "\u2026");
  const std::vector<TextPiece> pieces = cutPath(text, line.clusters(), ellipsisWidth, width, hints);
  if (pieces.size() == 1) {
    drawShaped(context, draw, font, context.shape(font, text.substr(pieces[0].begin, pieces[0].end - pieces[0].begin)),
               at, colour, at.x, at.x + width);
    return;
  }
  // Each piece shaped on its own: a cut may fall inside a word of a script that joins its letters.
  float x = at.x;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      drawShaped(context, draw, font, context.shape(font, "\u2026"), ImVec2(x, at.y), colour);
      x += ellipsisWidth;
    }
    const std::string_view piece = text.substr(pieces[i].begin, pieces[i].end - pieces[i].begin);
    if (piece.empty()) continue;
    const ShapedLine& shaped = context.shape(font, piece);
    const float pieceWidth = shaped.width;
    drawShaped(context, draw, font, shaped, ImVec2(x, at.y), colour, at.x, at.x + width);
    x += pieceWidth;
  }
}

namespace {

class LabelNode final : public Node {
 public:
  LabelNode(const Label& label, LabelOptions options) : label_(label), options_(options) {}

  Size minSize(const DrawContext& context) const override {
    const float padding = context.px(context.theme().innerPadding);
    const float width = options_.keepWholeText ? shapedWidth(context, context.fonts().text, label_.text) + 2 * padding : 0;
    return {width, context.controlHeight()};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float padding = context.px(context.theme().innerPadding);
    const Rect inner{rect.x + padding, rect.y, rect.width - 2 * padding, rect.height};
    ImFont* font = context.fonts().text;
    if (label_.isPath && shapedWidth(context, font, label_.text) > inner.width + 0.5f) {
      drawCutPath(context, font, rect, inner);
    } else {
      drawTextLine(context, font, label_.text, inner, label_.align, toU32(context.theme().text));
    }
    if (!label_.text.empty()) context.registry().record(label_.text, WidgetKind::Label, rect);
    drawn_ = rect;
  }

  void describe(access::Builder& builder) override { access::describeLabel(builder, label_, drawn_, options_.status); }

 private:
  // A path too wide for its place keeps its name in sight, and the pointer resting on it (after the
  // usual delay) shows the whole path.
  void drawCutPath(DrawContext& context, ImFont* font, const Rect& rect, const Rect& inner) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    drawPath(context, draw, font, label_.text, PathCutHints{},
             ImVec2(inner.x, inner.y + (inner.height - font->FontSize) * 0.5f), inner.width,
             toU32(context.theme().text));
    // An item of its own, never a stop for the keyboard, so that the toolkit tells when it is hovered.
    const ImRect box(ImVec2(rect.x, rect.y), ImVec2(rect.x + rect.width, rect.y + rect.height));
    const ImGuiID id = ImGui::GetID(this);
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::ItemSize(box);
    if (!ImGui::ItemAdd(box, id, nullptr, ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop)) return;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_Stationary)) {
      const ImVec2 pointer = ImGui::GetIO().MousePos;
      drawTextTooltip(context, label_.text, ImVec2(pointer.x + context.px(16), pointer.y + context.px(20)), rows_);
    } else if (ImGui::IsItemHovered()) {
      // An idle window waits for input, and the delay would never run out.
      context.drawAgainAfter(0.1);
    }
  }

  const Label& label_;
  LabelOptions options_;
  Rect drawn_;
  std::vector<std::string_view> rows_;
};

}  // namespace

NodePtr label(const Label& label, LabelOptions options) { return std::make_unique<LabelNode>(label, options); }

}  // namespace tessvane::ui
