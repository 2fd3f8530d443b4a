// The virtual check list: only the rows on screen are fetched (CheckList::updateRow) and drawn, so a
// million rows cost what a screenful costs. The list is one stop for Tab; while it has the keyboard the
// arrows, the page keys, Home and End move the highlight, Space toggles the highlighted row's check and
// Ctrl+C copies. A row the pointer rests on, or the keyboard moved to, shows its whole text in a tooltip.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/accessibility.h"
#include "ui/draw_support.h"
#include "ui/text_layout.h"

namespace tessvane::ui {
namespace {

constexpr ImGuiKey kListKeys[] = {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown,
                                  ImGuiKey_Home,    ImGuiKey_End,       ImGuiKey_Space,  ImGuiKey_C};

// Where a key moves the highlight among `count` rows, `page` rows to a screen; nothing for other keys
// or an empty list. Without a highlight every move starts from the top.
std::optional<std::size_t> movedHighlight(ImGuiKey key, std::optional<std::size_t> from, std::size_t count,
                                          std::size_t page) {
  if (count == 0) return std::nullopt;
  const std::size_t last = count - 1;
  const std::size_t at = std::min(from.value_or(0), last);
  switch (key) {
    case ImGuiKey_UpArrow: return from ? (at == 0 ? 0 : at - 1) : 0;
    case ImGuiKey_DownArrow: return from ? std::min(at + 1, last) : 0;
    case ImGuiKey_PageUp: return at > page ? at - page : 0;
    case ImGuiKey_PageDown: return from ? std::min(at + page, last) : std::min(page, last);
    case ImGuiKey_Home: return 0;
    case ImGuiKey_End: return last;
    default: return std::nullopt;
  }
}

class CheckListNode final : public Node {
 public:
  CheckListNode(CheckList& list, std::string name, std::string spokenName)
      : list_(list), name_(std::move(name)), spokenName_(spokenName.empty() ? name_ : std::move(spokenName)) {}

  Size minSize(const DrawContext& context) const override { return {context.px(120), rowHeight(context) * 3}; }
  bool expands() const override { return true; }

  void draw(DrawContext& context, const Rect& rect) override {
    context.registry().record(name_, WidgetKind::List, rect);
    ImGui::PushID(this);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    focusId_ = ImGui::GetID("##keyboard");
    // The focus stop stands for the whole list in the window around it; the rows themselves are not
    // stops, so that Tab goes past the list in one step and the arrows are ours.
    const ImRect bounds(topLeft(rect), bottomRight(rect));
    ImGui::ItemAdd(bounds, focusId_, nullptr, ImGuiItemFlags_NoNavDefaultFocus);
    if (focusWanted_) {
      // A screen reader moved the focus here: it shows, as after a key.
      ImGui::FocusWindow(window);
      ImGui::SetFocusID(focusId_, window);
      GImGui->NavDisableHighlight = false;
      focusWanted_ = false;
    }
    const bool focused = ImGui::IsItemFocused();
    focused_ = focused;
    drawn_ = rect;
    if (focused) {
      for (const ImGuiKey key : kListKeys) ImGui::SetKeyOwner(key, focusId_);
    } else {
      keyboardTooltip_ = false;
    }

    ImGui::SetCursorScreenPos(topLeft(rect));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##list", ImVec2(rect.width, rect.height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NavFlattened);
    if (focused) handleKeys(context);
    if (revealRow_) {
      // Brought into view for a screen reader, by as little as that takes.
      const float height = rowHeight(context);
      const float top = static_cast<float>(*revealRow_) * height;
      const float view = ImGui::GetWindowHeight();
      if (top < ImGui::GetScrollY()) {
        ImGui::SetScrollY(top);
      } else if (top + height > ImGui::GetScrollY() + view) {
        ImGui::SetScrollY(top + height - view);
      }
      revealRow_.reset();
    }
    {
      const float height = rowHeight(context);
      const float top = ImGui::GetScrollY();
      const float view = ImGui::GetWindowHeight();
      // Rows wholly or partly in view.
      firstShown_ = static_cast<std::size_t>(std::max(0.0f, top / height));
      const float last = std::ceil((top + view) / height);
      shownCount_ = last > static_cast<float>(firstShown_) ? static_cast<std::size_t>(last) - firstShown_ : 0;
    }
    drawRows(context, window);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    if (focused) {
      // Visible focus, drawn whether the keyboard or a click brought it: inside the list's edge, since
      // the list fills its part of the window to the edge.
      ImGui::GetWindowDrawList()->AddRect(topLeft(rect), bottomRight(rect), toU32(context.theme().focusRing),
                                          context.px(2), 0, context.px(2));
    }
    ImGui::PopID();
  }

  void describe(access::Builder& builder) override {
    access::describeCheckList(
        builder, list_, spokenName_, drawn_, focused_, firstShown_, shownCount_, [this] { focusWanted_ = true; },
        [this](std::size_t index) { revealRow_ = index; });
  }

 private:
  static float rowHeight(const DrawContext& context) { return context.controlHeight(); }

  void handleKeys(DrawContext& context) {
    if (ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0) keyboardTooltip_ = false;
    const std::size_t count = list_.rowCount ? list_.rowCount() : 0;
    const float height = rowHeight(context);
    const float view = ImGui::GetWindowHeight();
    const auto page = static_cast<std::size_t>(std::max(1.0f, view / height - 1.0f));
    for (const ImGuiKey key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown,
                               ImGuiKey_Home, ImGuiKey_End}) {
      if (!ImGui::IsKeyPressed(key, focusId_, ImGuiInputFlags_Repeat)) continue;
      const auto to = movedHighlight(key, list_.highlighted(), count, page);
      if (!to) continue;
      // Scrolled so that the row is wholly in view, by as little as that takes.
      const float top = static_cast<float>(*to) * height;
      if (top < ImGui::GetScrollY()) {
        ImGui::SetScrollY(top);
      } else if (top + height > ImGui::GetScrollY() + view) {
        ImGui::SetScrollY(top + height - view);
      }
      keyboardTooltip_ = true;
      // The keyboard is in use, as after any key that moves ImGui's own focus.
      GImGui->NavDisableHighlight = false;
      context.defer([&list = list_, index = *to] { list.highlight(index); });
    }
    const auto highlighted = list_.highlighted();
    if (ImGui::IsKeyPressed(ImGuiKey_Space, focusId_, 0) && highlighted && *highlighted < count && list_.updateRow) {
      CheckList::Row row;
      list_.updateRow(static_cast<std::ptrdiff_t>(*highlighted), row);
      if (row.onCheckedChanged) context.defer([callback = row.onCheckedChanged, checked = !row.checked] { callback(checked); });
    }
    if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_C, focusId_, 0) && list_.onCopy) {
      context.defer([&list = list_] { list.onCopy(); });
    }
  }

  void drawRows(DrawContext& context, ImGuiWindow* outer) {
    const Theme& theme = context.theme();
    ImFont* font = context.fonts().text;
    const float height = rowHeight(context);
    const float padding = context.px(theme.innerPadding);
    const float box = font->FontSize + 2 * context.px(3);
    const std::size_t count = list_.rowCount ? list_.rowCount() : 0;
    const float width = ImGui::GetContentRegionAvail().x;
    // The rows' own right edge, left of the scroll bar: a label clipped at the window's edge lost its last
    // characters under the bar.
    const float clipRight = ImGui::GetCursorScreenPos().x + width;
    const float viewTop = ImGui::GetWindowPos().y;
    const float viewBottom = viewTop + ImGui::GetWindowHeight();
    const auto highlighted = list_.highlighted();
    std::optional<std::size_t> tooltipRow;
    ImVec2 tooltipAnchor;

    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT32_MAX)), height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto index = static_cast<std::size_t>(i);
        row_.label.clear();
        row_.spokenLabel.clear();
        row_.checked = false;
        row_.onCheckedChanged = nullptr;
        row_.cut = {};
        if (list_.updateRow) list_.updateRow(static_cast<std::ptrdiff_t>(index), row_);

        ImGui::PushID(i);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const bool isHighlighted = highlighted && *highlighted == index;
        if (ImGui::Selectable("##row", isHighlighted, ImGuiSelectableFlags_AllowOverlap, ImVec2(width, height))) {
          // A click highlights the row and gives the list the keyboard, so that the keys go on from there.
          context.defer([&list = list_, index, outer, id = focusId_] {
            list.highlight(index);
            ImGui::FocusWindow(outer);
            ImGui::SetFocusID(id, outer);
          });
          keyboardTooltip_ = false;
        }
        if (rowHovered(context, index)) {
          tooltipRow = index;
          tooltipAnchor = ImVec2(ImGui::GetIO().MousePos.x + context.px(16), ImGui::GetIO().MousePos.y + context.px(20));
        }
        const Rect rowRect{origin.x, origin.y, width, height};
        context.registry().record(row_.label, WidgetKind::Row, rowRect);

        // The check box has no text of its own; toggling it does not highlight the row.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + padding, origin.y + (height - box) * 0.5f));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(context.px(3), context.px(3)));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, toVec4(theme.input));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, toVec4(theme.hover));
        ImGui::PushStyleColor(ImGuiCol_Border, toVec4(theme.placeholder));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, context.px(1));
        bool checked = row_.checked;
        if (ImGui::Checkbox("##check", &checked) && row_.onCheckedChanged) {
          context.defer([callback = row_.onCheckedChanged, checked] { callback(checked); });
        }
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor(3);
        context.registry().record(row_.label, WidgetKind::RowCheck,
                                  Rect{origin.x + padding, origin.y + (height - box) * 0.5f, box, box});

        // One line; a path too long for the list gives up its beginning first, the scanned folder shown
        // above it (rows of one scan share it and differ towards the end). The tooltip has the whole path.
        const float textX = origin.x + padding + box + context.px(theme.spacing) * 2;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(ImVec2(textX, origin.y), ImVec2(clipRight, origin.y + height), true);
        drawRowLabel(context, draw, font, row_, ImVec2(textX, origin.y + (height - font->FontSize) * 0.5f),
                     clipRight - textX - padding, toU32(theme.text));
        draw->PopClipRect();

        if (keyboardTooltip_ && isHighlighted && origin.y >= viewTop && origin.y + height <= viewBottom) {
          tooltipRow = index;
          tooltipAnchor = ImVec2(textX, origin.y + height + context.px(2));
        }

        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
        ImGui::PopID();
      }
    }
    clipper.End();
    ImGui::PopItemFlag();
    if (tooltipRow) drawTooltip(context, *tooltipRow, tooltipAnchor);
  }

  static void drawRowLabel(DrawContext& context, ImDrawList* draw, ImFont* font, const CheckList::Row& row, ImVec2 at,
                           float width, ImU32 colour) {
    drawPath(context, draw, font, row.label, row.cut, at, width, colour);
  }

  // The row under a pointer at rest, after the system's usual delay. Until the delay has passed the
  // window keeps drawing, since an idle window waits for input and the tooltip would never come.
  bool rowHovered(DrawContext& context, std::size_t index) {
    if (!ImGui::IsItemHovered()) return false;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_Stationary)) return true;
    // An idle window waits for input, and the delay would never run out: a few frames are asked for
    // while it runs, and none after a moment, so that a pointer that never comes to rest (or a tooltip
    // the toolkit holds back after a click) does not keep the window drawing.
    const double now = ImGui::GetTime();
    if (hoverIndex_ != index) {
      hoverIndex_ = index;
      hoverSince_ = now;
    }
    if (now - hoverSince_ < kTooltipWaitSeconds) context.drawAgainAfter(0.1);
    return false;
  }

  void drawTooltip(DrawContext& context, std::size_t index, ImVec2 anchor) {
    if (!list_.rowDetails) return;
    if (tooltipIndex_ != index || tooltipRevision_ != list_.revision() || tooltipText_.empty()) {
      tooltipText_ = list_.rowDetails(static_cast<std::ptrdiff_t>(index));
      tooltipIndex_ = index;
      tooltipRevision_ = list_.revision();
    }
    drawTextTooltip(context, tooltipText_, anchor, rows_);
  }

  CheckList& list_;
  std::string name_;
  std::string spokenName_;
  Rect drawn_;
  bool focused_ = false;
  bool focusWanted_ = false;
  std::optional<std::size_t> revealRow_;
  std::size_t firstShown_ = 0;
  std::size_t shownCount_ = 0;
  CheckList::Row row_;
  ImGuiID focusId_ = 0;
  bool keyboardTooltip_ = false;  // the highlight last moved by key: its row shows the tooltip
  static constexpr double kTooltipWaitSeconds = 1.5;
  std::optional<std::size_t> hoverIndex_;  // the row the pointer came to, and when
  double hoverSince_ = 0;
  std::optional<std::size_t> tooltipIndex_;
  std::uint64_t tooltipRevision_ = 0;
  std::string tooltipText_;
  std::vector<std::string_view> rows_;
};

}  // namespace

void drawTextTooltip(DrawContext& context, std::string_view text, ImVec2 anchor, std::vector<std::string_view>& rows) {
  ImFont* font = context.fonts().text;
  const float padding = context.px(context.theme().innerPadding);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float margin = context.px(8);
  const float width = std::min(context.px(620), display.x - 2 * padding - 2 * margin);
  GlyphWidths widths;
  fillGlyphWidths(context, font, widths);

  // Rows of every line: a path breaks after a separator where it can (it has few spaces), and a name
  // longer than a row between characters.
  rows.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const auto starts = wrapLine(line, width, widths, U"\\/");
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const std::size_t rowEnd = r + 1 < starts.size() ? starts[r + 1] : line.size();
      rows.push_back(line.substr(starts[r], rowEnd - starts[r]));
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  float widest = 0;
  for (const auto row : rows) widest = std::max(widest, measure(row, widths));
  const float lineStep = font->FontSize * 1.2f;
  const ImVec2 size(widest + 2 * padding, static_cast<float>(rows.size()) * lineStep + 2 * padding - (lineStep - font->FontSize));
  // Kept inside the window: below the anchor when it fits, above it otherwise.
  ImVec2 at = anchor;
  at.x = std::clamp(at.x, margin, std::max(margin, display.x - size.x - margin));
  if (at.y + size.y > display.y) at.y = std::max(0.0f, anchor.y - size.y - context.px(28));

  ImGui::SetNextWindowPos(at);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding, padding));
  // Sized to its rows: nothing in it scrolls, so it has no scroll bar.
  if (ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    // Where the tooltip really is: the system may still move it to keep it on screen.
    at = ImGui::GetWindowPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    float y = at.y + padding;
    for (const auto row : rows) {
      drawShaped(context, draw, font, context.shape(font, row), ImVec2(at.x + padding, y), toU32(context.theme().text));
      y += lineStep;
    }
    ImGui::Dummy(ImVec2(widest, size.y - 2 * padding));
    ImGui::EndTooltip();
  }
  ImGui::PopStyleVar();
  context.registry().record(text, WidgetKind::Tooltip, Rect{at.x, at.y, size.x, size.y});
  // Each row too, so that a test can put the wrapped rows together again.
  for (const auto row : rows) context.registry().record(row, WidgetKind::Tooltip, Rect{at.x, at.y, size.x, size.y});
}

NodePtr checkList(CheckList& list, std::string name, std::string spokenName) {
  return std::make_unique<CheckListNode>(list, std::move(name), std::move(spokenName));
}

}  // namespace tessvane::ui
