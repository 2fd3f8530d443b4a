/*
 * Arranges child nodes into stacks, grids, edges around a centre, titled cards and two panes with
 * a movable divider between them. Layout runs in two directions: minSize gathers sizes from the
 * children upwards, then draw cuts the rect it was given and hands the pieces down. The children's
 * sizes are not kept between the two, so draw measures them again, and the sums in both must agree
 * or children overlap or overrun. Each container owns its children. Only a card's last drawn rect
 * and a split's share outlive a frame; describe reads that rect, so its bounds are those of the
 * latest draw.
 */
#include <imgui_internal.h>

#include <algorithm>

#include "ui/accessibility.h"
#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

// A null pointer counts as hidden, so the sizing and drawing code that asks here leaves out an
// absent part and a hidden one alike.
bool isShown(const NodePtr& node) { return node && node->shown(); }

class VBoxNode final : public Node {
 public:
  explicit VBoxNode(std::vector<NodePtr> children) : children_(std::move(children)) {}

  // One shown child that expands is enough to make the whole box expand, which lets spare height
  // travel down through nested boxes.
  bool expands() const override {
    return std::any_of(children_.begin(), children_.end(), [](const NodePtr& c) { return isShown(c) && c->expands(); });
  }

  Size minSize(const DrawContext& context) const override {
    Size size;
    int shown = 0;
    for (const auto& child : children_) {
      if (!isShown(child)) continue;
      const Size s = child->minSize(context);
      size.width = std::max(size.width, s.width);
      size.height += s.height;
      // Counted because gaps lie only between shown children: a hidden one takes neither height
      // nor a gap.
      ++shown;
    }
    // Three shown children of 20, 30 and 50 with a spacing of 5 need 100 + 2 * 5 = 110.
    if (shown > 1) size.height += context.px(context.theme().spacing) * static_cast<float>(shown - 1);
    return size;
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float spacing = context.px(context.theme().spacing);
    const Size min = minSize(context);
    int expanding = 0;
    for (const auto& child : children_) {
      if (isShown(child) && child->expands()) ++expanding;
    }
    // Height beyond the minimum is shared equally among the expanding children: with a minimum of
    // 110 in a rect of 150, two of them get 20 more each. In a rect that is too short the extra is
    // 0, so children keep their minimum height and run past the bottom edge.
    const float extra = expanding > 0 ? std::max(0.0f, rect.height - min.height) / static_cast<float>(expanding) : 0;
    float y = rect.y;
    for (const auto& child : children_) {
      if (!isShown(child)) continue;
      float height = child->minSize(context).height;
      if (child->expands()) height += extra;
      child->draw(context, Rect{rect.x, y, rect.width, height});
      y += height + spacing;
    }
  }

  void describe(access::Builder& builder) override {
    for (const auto& child : children_) child->describe(builder);
  }

 private:
  std::vector<NodePtr> children_;
};

class GridNode final : public Node {
 public:
  // At least one column: with zero, the row loops would never advance past the first child and
  // draw would divide by zero.
  GridNode(int columns, std::vector<NodePtr> children) : columns_(std::max(columns, 1)), children_(std::move(children)) {}

  Size minSize(const DrawContext& context) const override {
    const float spacing = context.px(context.theme().spacing);
    float cell = 0;
    float height = 0;
    // Rows are filled from left to right and the last may be short: five children in three columns
    // give the rows 0 to 2 and 3 to 4.
    for (std::size_t row = 0; row * columns() < children_.size(); ++row) {
      float rowHeight = 0;
      for (std::size_t i = row * columns(); i < std::min(children_.size(), (row + 1) * columns()); ++i) {
        // A hidden child adds no size but keeps its cell, so those after it do not move up.
        if (!isShown(children_[i])) continue;
        const Size s = children_[i]->minSize(context);
        cell = std::max(cell, s.width);
        rowHeight = std::max(rowHeight, s.height);
      }
      height += rowHeight + (row > 0 ? spacing : 0);
    }
    const auto cols = static_cast<float>(columns_);
    // Columns are equally wide, so the widest child of the whole grid sets the width of each: a
    // widest child of 80 in three columns with a spacing of 10 needs 260.
    return {cell * cols + spacing * (cols - 1), height};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float spacing = context.px(context.theme().spacing);
    const auto cols = static_cast<float>(columns_);
    // The gaps come off first, then the rest is split evenly: a width of 320 with three columns
    // and a spacing of 10 gives cells of 100, starting at 0, 110 and 220.
    const float cell = (rect.width - spacing * (cols - 1)) / cols;
    float y = rect.y;
    for (std::size_t row = 0; row * columns() < children_.size(); ++row) {
      float rowHeight = 0;
      const std::size_t end = std::min(children_.size(), (row + 1) * columns());
      for (std::size_t i = row * columns(); i < end; ++i) {
        // The row's height has to be known before its first cell is drawn, since each cell gets
        // the height of the tallest; hence two passes over the row.
        if (isShown(children_[i])) rowHeight = std::max(rowHeight, children_[i]->minSize(context).height);
      }
      for (std::size_t i = row * columns(); i < end; ++i) {
        if (!isShown(children_[i])) continue;
        const auto column = static_cast<float>(i - row * columns());
        children_[i]->draw(context, Rect{rect.x + column * (cell + spacing), y, cell, rowHeight});
      }
      y += rowHeight + spacing;
    }
  }

  void describe(access::Builder& builder) override {
    for (const auto& child : children_) child->describe(builder);
  }

 private:
  [[nodiscard]] std::size_t columns() const { return static_cast<std::size_t>(columns_); }
  int columns_;
  std::vector<NodePtr> children_;
};

class BorderNode final : public Node {
 public:
  BorderNode(NodePtr top, NodePtr bottom, NodePtr left, NodePtr right, NodePtr centre)
      : top_(std::move(top)), bottom_(std::move(bottom)), left_(std::move(left)), right_(std::move(right)),
        centre_(std::move(centre)) {}

  // Only the centre counts: the top and bottom are drawn at their minimum height, so spare height
  // goes to the middle.
  bool expands() const override { return isShown(centre_) && centre_->expands(); }

  Size minSize(const DrawContext& context) const override {
    const float spacing = context.px(context.theme().spacing);
    const auto sizeOf = [&](const NodePtr& n) { return isShown(n) ? n->minSize(context) : Size{}; };
    const Size top = sizeOf(top_), bottom = sizeOf(bottom_), left = sizeOf(left_), right = sizeOf(right_),
               centre = sizeOf(centre_);
    float middleWidth = left.width + centre.width + right.width;
    // Gaps in the middle row lie between the parts that are shown, so a lone centre adds none.
    int middleParts = static_cast<int>(isShown(left_)) + static_cast<int>(isShown(centre_)) + static_cast<int>(isShown(right_));
    if (middleParts > 1) middleWidth += spacing * static_cast<float>(middleParts - 1);
    float height = std::max({left.height, centre.height, right.height});
    // The gap under the top counts if anything follows it, and the gap over the bottom only if
    // there is a middle. A top of 30 and a bottom of 20 alone, with a spacing of 5, thus need 55
    // and not 60.
    if (isShown(top_)) height += top.height + (middleParts > 0 || isShown(bottom_) ? spacing : 0);
    if (isShown(bottom_)) height += bottom.height + (middleParts > 0 ? spacing : 0);
    return {std::max({top.width, bottom.width, middleWidth}), height};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float spacing = context.px(context.theme().spacing);
    // What remains for the middle; each edge drawn below takes its own size and one gap from it.
    // In a height of 200, a top of 30 and a bottom of 20 with a spacing of 5 leave 140, starting
    // at 35.
    Rect middle = rect;
    if (isShown(top_)) {
      const float h = top_->minSize(context).height;
      top_->draw(context, Rect{rect.x, rect.y, rect.width, h});
      middle.y += h + spacing;
      middle.height -= h + spacing;
    }
    if (isShown(bottom_)) {
      const float h = bottom_->minSize(context).height;
      bottom_->draw(context, Rect{rect.x, rect.bottom() - h, rect.width, h});
      middle.height -= h + spacing;
    }
    // Top and bottom have already taken the full width, so the sides reach only from one to the
    // other.
    if (isShown(left_)) {
      const float w = left_->minSize(context).width;
      left_->draw(context, Rect{middle.x, middle.y, w, middle.height});
      middle.x += w + spacing;
      middle.width -= w + spacing;
    }
    if (isShown(right_)) {
      const float w = right_->minSize(context).width;
      right_->draw(context, Rect{middle.right() - w, middle.y, w, middle.height});
      middle.width -= w + spacing;
    }
    if (isShown(centre_)) centre_->draw(context, middle);
  }

 private:
  // Any of these may be null; its place then goes to the others.
  NodePtr top_, bottom_, left_, right_, centre_;

 public:
  // In reading order: what is above, then the middle from left to right, then what is below.
  void describe(access::Builder& builder) override {
    for (const NodePtr* part : {&top_, &left_, &centre_, &right_, &bottom_}) {
      if (*part) (*part)->describe(builder);
    }
  }
};

class CardNode final : public Node {
 public:
  CardNode(std::string title, std::string subtitle, NodePtr content)
      : title_(std::move(title)), subtitle_(std::move(subtitle)), content_(std::move(content)) {}

  bool expands() const override { return isShown(content_) && content_->expands(); }

  Size minSize(const DrawContext& context) const override {
    const float padding = context.px(context.theme().innerPadding);
    const Size content = isShown(content_) ? content_->minSize(context) : Size{};
    // The title and subtitle count at their full width, so a card given its minimum width shows
    // both uncut.
    const float width = std::max({shapedWidth(context, context.fonts().title, title_), shapedWidth(context, context.fonts().text, subtitle_),
                                  content.width});
    return {width + 2 * padding, headerHeight(context) + content.height + 2 * padding};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const Theme& theme = context.theme();
    const float padding = context.px(theme.innerPadding);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A soft shadow under the card's face.
    draw->AddRectFilled(ImVec2(rect.x + 1, rect.y + 2), ImVec2(rect.right() + 1, rect.bottom() + 2), IM_COL32(0, 0, 0, 70),
                        context.px(4));
    // The list paints in the order of its calls: the face has to come after the shadow and before
    // the text.
    draw->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(theme.card), context.px(4));
    drawn_ = rect;
    ImFont* titleFont = context.fonts().title;
    ImFont* textFont = context.fonts().text;
    float y = rect.y + padding;
    const Rect titleRect{rect.x + padding, y, rect.width - 2 * padding, titleFont->FontSize};
    drawTextLine(context, titleFont, title_, titleRect, Align::Leading, toU32(theme.text));
    context.registry().record(title_, WidgetKind::CardTitle, titleRect);
    y += titleFont->FontSize + context.px(theme.spacing);
    if (!subtitle_.empty()) {
      const Rect subtitleRect{rect.x + padding, y, rect.width - 2 * padding, textFont->FontSize};
      drawTextLine(context, textFont, subtitle_, subtitleRect, Align::Leading, toU32(theme.text));
      context.registry().record(subtitle_, WidgetKind::Label, subtitleRect);
    }
    // Taken from headerHeight rather than from y, so the content starts just where minSize
    // reserved room for it, with the wider gap below a subtitle included.
    const float top = rect.y + padding + headerHeight(context);
    if (isShown(content_)) {
      content_->draw(context, Rect{rect.x + padding, top, rect.width - 2 * padding, rect.bottom() - padding - top});
    }
  }

  void describe(access::Builder& builder) override {
    access::Element group;
    group.id = "group:" + title_;
    group.role = access::Role::Group;
    group.name = title_;
    group.description = subtitle_;
    group.bounds = drawn_;
    // What the content describes between open and close belongs to this group, so the two calls
    // must stay paired.
    builder.open(std::move(group));
    if (content_) content_->describe(builder);
    builder.close();
  }

 private:
  float headerHeight(const DrawContext& context) const {
    const float spacing = context.px(context.theme().spacing);
    float height = context.fonts().title->FontSize + spacing;
    // One gap parts title and subtitle, and three part the subtitle from the content. With a title
    // of 20, text of 14 and a spacing of 4 the header is 24 + 14 + 12 = 50, or 24 without a
    // subtitle.
    if (!subtitle_.empty()) height += context.fonts().text->FontSize + spacing * 3;
    return height;
  }

  std::string title_;
  std::string subtitle_;
  NodePtr content_;
  // Set by draw and read by describe as the group's bounds.
  Rect drawn_;
};

class SplitNode final : public Node {
 public:
  SplitNode(NodePtr leading, NodePtr trailing, float share)
      : leading_(std::move(leading)), trailing_(std::move(trailing)), share_(share) {}

  bool expands() const override { return true; }

  Size minSize(const DrawContext& context) const override {
    const Size a = leading_->minSize(context);
    const Size b = trailing_->minSize(context);
    return {a.width + b.width + dividerWidth(context), std::max(a.height, b.height)};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    const float divider = dividerWidth(context);
    const float available = std::max(0.0f, rect.width - divider);
    const float minLeading = leading_->minSize(context).width;
    const float minTrailing = trailing_->minSize(context).width;
    // The leading pane's minimum wins over the trailing one's when both cannot fit, and the bounds
    // are built so that the lower never exceeds the upper. With 600 available, a share of 0.3 asks
    // for 180, and a minimum of 200 raises it to 200. The share itself is left alone, so the
    // chosen proportion returns once there is room.
    float leadingWidth = std::clamp(available * share_, std::min(minLeading, available),
                                    std::max(minLeading, available - minTrailing));

    // The node's address keeps "##divider" distinct when several splits share a window.
    ImGui::PushID(this);
    ImGui::SetCursorScreenPos(ImVec2(rect.x + leadingWidth, rect.y));
    // A pointer's handle only: Tab passes it by.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    // The toolkit asserts on a button of zero size, hence the height of at least 1.
    ImGui::InvisibleButton("##divider", ImVec2(divider, std::max(rect.height, 1.0f)));
    ImGui::PopItemFlag();
    const bool hovered = ImGui::IsItemHovered();
    // Stays true while the button is held, even when a quick pointer leaves the narrow strip.
    const bool dragging = ImGui::IsItemActive();
    if (hovered || dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (dragging && available > 0) {
      const float wanted = std::clamp(ImGui::GetIO().MousePos.x - rect.x - divider * 0.5f, minLeading, available - minTrailing);
      // Stored as a fraction of the width without the divider, the same base that draw multiplies:
      // 300 of 600 becomes 0.5, and a later 900 gives 450.
      share_ = wanted / available;
      leadingWidth = wanted;
    }
    ImGui::PopID();

    const Theme& theme = context.theme();
    const float lineX = rect.x + leadingWidth + divider * 0.5f;
    const float handle = context.px(32);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(lineX - context.px(1), rect.y), ImVec2(lineX + context.px(1), rect.bottom()),
                        toU32(dragging || hovered ? theme.primary : theme.divider));
    const float mid = rect.y + rect.height * 0.5f;
    draw->AddRectFilled(ImVec2(lineX - context.px(2), mid - handle * 0.5f), ImVec2(lineX + context.px(2), mid + handle * 0.5f),
                        toU32(dragging || hovered ? theme.primary : theme.pressed), context.px(2));

    // Drawn after the divider has been handled, so both panes follow a drag within the same frame.
    leading_->draw(context, Rect{rect.x, rect.y, leadingWidth, rect.height});
    trailing_->draw(context, Rect{rect.x + leadingWidth + divider, rect.y, rect.width - leadingWidth - divider, rect.height});
  }

 private:
  // Both minSize and draw take the width from here, which keeps the reserved and the drawn strip
  // equal.
  float dividerWidth(const DrawContext& context) const { return context.px(context.theme().spacing * 3); }

  // Both panes must be present: they are measured and drawn without a test for null.
  NodePtr leading_;
  NodePtr trailing_;

 public:
  void describe(access::Builder& builder) override {
    leading_->describe(builder);
    trailing_->describe(builder);
  }

 private:
  // The leading pane's part of the width left beside the divider. Only a drag changes it, and it
  // lasts as long as the node does.
  float share_;
};

}  // namespace

NodePtr vbox(std::vector<NodePtr> children) { return std::make_unique<VBoxNode>(std::move(children)); }
NodePtr grid(int columns, std::vector<NodePtr> children) {
  return std::make_unique<GridNode>(columns, std::move(children));
}
NodePtr border(NodePtr top, NodePtr bottom, NodePtr left, NodePtr right, NodePtr centre) {
  return std::make_unique<BorderNode>(std::move(top), std::move(bottom), std::move(left), std::move(right),
                                      std::move(centre));
}
NodePtr card(std::string title, std::string subtitle, NodePtr content) {
  return std::make_unique<CardNode>(std::move(title), std::move(subtitle), std::move(content));
}
// leadingShare is just the starting proportion; dragging the divider replaces it.
NodePtr horizontalSplit(NodePtr leading, NodePtr trailing, float leadingShare) {
  return std::make_unique<SplitNode>(std::move(leading), std::move(trailing), leadingShare);
}

}  // namespace tessvane::ui
