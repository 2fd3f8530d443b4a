/*
 * Draws a progress bar that shows activity rather than an amount: a rounded track with a segment
 * sweeping across it. The segment's place comes from ImGui's clock alone, so no animation state is
 * kept between frames. While the bar is not running, the node reports itself as not shown, asks
 * for no space and paints nothing.
 */
#include <cmath>

#include "ui/accessibility.h"
#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

class ProgressBarNode final : public Node {
 public:
  explicit ProgressBarNode(const ProgressBar& bar) : bar_(bar) {}

  bool shown() const override { return bar_.running; }
  Size minSize(const DrawContext& context) const override {
    if (!bar_.running) return {};
    return {context.px(160), context.controlHeight()};
  }

  void describe(access::Builder& builder) override { access::describeProgressBar(builder, bar_, drawn_); }

  void draw(DrawContext& context, const Rect& rect) override {
    // Stored before the running check, so that describe() reports the rectangle of the latest
    // draw() call even when nothing was painted.
    drawn_ = rect;
    if (!bar_.running) return;
    const Theme& theme = context.theme();
    const float height = context.px(6);
    const float top = rect.y + (rect.height - height) * 0.5f;
    const float radius = height * 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(rect.x, top), ImVec2(rect.right(), top + height), toU32(theme.button), radius);
    // A segment sweeping left to right, growing in and shrinking out at the edges.
    const double period = 1.6;
    const auto phase = static_cast<float>(std::fmod(ImGui::GetTime(), period) / period);
    const float segment = rect.width * 0.3f;
    // With a width of 200 the segment is 60 wide and its head runs from 60 left of the bar to its
    // right edge. Both ends lie out of sight, so the wrap to phase 0 shows no jump.
    const float head = rect.x - segment + phase * (rect.width + segment);
    const float x0 = std::max(rect.x, head);
    const float x1 = std::min(rect.right(), head + segment);
    if (x1 > x0) draw->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + height), toU32(theme.primary), radius);
    // beginFrame() clears this request, so each frame has to ask again or the sweep would stall.
    context.requestAnimation();
  }

 private:
  // Held by reference: the bar must outlive the node.
  const ProgressBar& bar_;
  Rect drawn_;
};

}  // namespace

NodePtr progressBar(const ProgressBar& bar) { return std::make_unique<ProgressBarNode>(bar); }

}  // namespace tessvane::ui
