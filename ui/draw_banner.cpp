/*
 * Draws a Banner as a filled strip with one line of text, in an ink picked for its fill. Layout
 * asks minSize for the room it needs; draw then paints it and keeps the rectangle, which describe
 * passes on to the accessibility builder.
 */
#include <algorithm>

#include "ui/accessibility.h"
#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

class BannerNode final : public Node {
 public:
  explicit BannerNode(const Banner& banner) : banner_(banner) {}

  bool shown() const override { return banner_.visible; }
  // Never wrapped or cut: the whole text is the banner's minimum width.
  Size minSize(const DrawContext& context) const override {
    if (!banner_.visible) return {};
    const float padding = context.px(context.theme().innerPadding);
    // At exactly this width the centred label has two paddings free on either side.
    return {shapedWidth(context, context.fonts().text, banner_.label.text) + 4 * padding,
            std::max(context.px(banner_.minHeight), context.controlHeight())};
  }

  void describe(access::Builder& builder) override { access::describeBanner(builder, banner_, drawn_); }

  void draw(DrawContext& context, const Rect& rect) override {
    // Stored before the visibility test, so describe has the latest rectangle even for a hidden
    // banner.
    drawn_ = rect;
    if (!banner_.visible) return;
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(banner_.fill));
    const Theme& theme = context.theme();
    drawTextLine(context, context.fonts().text, banner_.label.text, rect, banner_.label.align,
                 toU32(readableInk(banner_.fill, theme.text, theme.background)));
    context.registry().record(banner_.label.text, WidgetKind::Banner, rect);
  }

 private:
  // Held by reference: the Banner must outlive the node, and changes to it show at the next draw.
  const Banner& banner_;
  Rect drawn_;
};

}  // namespace

NodePtr banner(const Banner& banner) { return std::make_unique<BannerNode>(banner); }

}  // namespace tessvane::ui
