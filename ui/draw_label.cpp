#include <imgui_internal.h>

#include <cmath>

#include "ui/accessibility.h"
#include "ui/draw_support.h"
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

std::optional<MiddleCut> middleCut(const DrawContext& context, ImFont* font, std::string_view text, float width) {
  const ShapedLine& line = context.shape(font, text);
  if (line.width <= width + 0.5f || line.clusterStarts.size() < 3) return std::nullopt;
  const auto clusters = line.clusters();
  const float room = width - shapedWidth(context, font, "\u2026");
  // The end takes up to 60% of the room: the name and the folders just above it tell rows apart.
  const float tailRoom = room * 0.6f;
  std::size_t tail = clusters.size();
  float tailWidth = 0;
  while (tail > 1 && tailWidth + clusters[tail - 1].advance <= tailRoom) tailWidth += clusters[--tail].advance;
  // Start the end after a separator when one is near enough, so that it shows whole folder names.
  for (std::size_t i = tail; i < clusters.size() && i < tail + clusters.size() / 4 + 8; ++i) {
    const char c = text[clusters[i].begin];
    if (c == '\\' || c == '/') {
      if (i + 1 < clusters.size()) {
        for (std::size_t k = tail; k <= i; ++k) tailWidth -= clusters[k].advance;
        tail = i + 1;
      }
      break;
    }
  }
  std::size_t head = 0;
  float headWidth = 0;
  while (head < tail && headWidth + clusters[head].advance <= room - tailWidth) headWidth += clusters[head++].advance;
  if (head == 0 || tail >= clusters.size()) return std::nullopt;
  return MiddleCut{clusters[head].begin, clusters[tail].begin};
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
    drawTextLine(context, context.fonts().text, label_.text, inner, label_.align, toU32(context.theme().text));
    if (!label_.text.empty()) context.registry().record(label_.text, WidgetKind::Label, rect);
    drawn_ = rect;
  }

  void describe(access::Builder& builder) override { access::describeLabel(builder, label_, drawn_, options_.status); }

 private:
  const Label& label_;
  LabelOptions options_;
  Rect drawn_;
};

}  // namespace

NodePtr label(const Label& label, LabelOptions options) { return std::make_unique<LabelNode>(label, options); }

}  // namespace tessvane::ui
