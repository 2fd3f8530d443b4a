// The read-only text area. It never hands its whole text to Dear ImGui: the layout (ui/text_layout.h)
// knows the rows, and only the rows on screen are measured and drawn. The view is anchored to the
// line at its top, so appends and late layout corrections never move what the user is reading.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "ui/accessibility.h"
#include "ui/draw_support.h"
#include "ui/text_layout.h"

namespace tessvane::ui {
namespace {

// Text laid out per frame beyond the visible rows after a width change; the rest waits for the next
// frames, which keep coming until the layout is whole.
constexpr std::size_t kLayoutBudgetBytes = 4u << 20;

class TextAreaNode final : public Node {
 public:
  TextAreaNode(TextArea& area, std::string name, std::string spokenName)
      : area_(area), name_(std::move(name)), spokenName_(spokenName.empty() ? name_ : std::move(spokenName)), layout_(widths_) {}

  Size minSize(const DrawContext& context) const override {
    return {context.px(120), context.lineHeight() * 3 + 2 * context.px(context.theme().innerPadding)};
  }
  bool expands() const override { return true; }

  void draw(DrawContext& context, const Rect& rect) override {
    const Theme& theme = context.theme();
    ImDrawList* outer = ImGui::GetWindowDrawList();
    outer->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(theme.input), context.px(4));
    context.registry().record(name_, WidgetKind::TextArea, rect);
    drawn_ = rect;

    ImGui::PushID(this);
    ImGui::SetCursorScreenPos(topLeft(rect));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##area", ImVec2(rect.width, rect.height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoMove);
    drawContent(context);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
  }

  void describe(access::Builder& builder) override { access::describeTextArea(builder, area_, spokenName_, drawn_, false); }

 private:
  void drawContent(DrawContext& context) {
    const Theme& theme = context.theme();
    ImFont* font = context.fonts().text;
    // Double: a million rows of pixels are beyond float precision.
    const double padding = context.px(theme.innerPadding);
    const double lineHeight = font->FontSize;
    const ImVec2 windowPos = ImGui::GetWindowPos();
    const double viewWidth = ImGui::GetWindowWidth() - ImGui::GetStyle().ScrollbarSize;
    const double viewHeight = ImGui::GetWindowHeight();
    const auto wrapWidth = static_cast<float>(std::max(viewWidth - 2 * padding, lineHeight));

    // A new size lays the text out anew; a new atlas of the same size (new glyphs) does not.
    if (font->FontSize != widthsSize_) {
      fillGlyphWidths(context, font, widths_);
      widthsSize_ = font->FontSize;
      layout_.setWidth(0);
    }

    // Where the view is now, as a line and a row in it, before the layout changes under it.
    const double scrollY = ImGui::GetScrollY();
    const bool replaced = area_.replacements() != seenReplacements_;
    std::size_t anchorLine = 0;
    std::size_t anchorRow = 0;
    double anchorOffset = 0;
    if (layout_.lineCount() > 0 && layout_.rowCount() > 0 && !replaced) {
      const double topRow = std::floor(scrollY / lineHeight);
      const auto at = layout_.locateRow(std::min(static_cast<std::size_t>(topRow), layout_.rowCount() - 1));
      anchorLine = at.line;
      anchorRow = at.rowInLine;
      anchorOffset = scrollY - topRow * lineHeight;
    }
    if (replaced) {
      seenReplacements_ = area_.replacements();
      selectionAnchor_ = selectionCursor_ = 0;
    }
    layout_.sync(area_);
    layout_.setWidth(wrapWidth);

    // Exact rows for what the view shows (from the anchor, or from the kept offset after a replacement),
    // then some more of the rest.
    if (replaced && layout_.rowCount() > 0) {
      const auto at = layout_.locateRow(std::min(static_cast<std::size_t>(scrollY / lineHeight), layout_.rowCount() - 1));
      anchorLine = at.line;
      anchorRow = at.rowInLine;
      anchorOffset = scrollY - std::floor(scrollY / lineHeight) * lineHeight;
    }
    const auto visibleRows = static_cast<std::size_t>(viewHeight / lineHeight) + 2;
    for (std::size_t line = anchorLine, rows = 0; line < layout_.lineCount() && rows < visibleRows + anchorRow; ++line) {
      layout_.layOutLines(line, line + 1);
      rows += layout_.rowsOf(line);
    }
    if (layout_.layOutStale(kLayoutBudgetBytes)) context.requestAnimation();

    const double contentHeight = static_cast<double>(layout_.rowCount()) * lineHeight + 2 * padding;
    double newScroll = scrollY;
    if (layout_.lineCount() > 0 && !area_.text().empty()) {
      const std::size_t row = layout_.firstRowOf(anchorLine) + std::min(anchorRow, layout_.rowsOf(anchorLine) - 1);
      newScroll = static_cast<double>(row) * lineHeight + anchorOffset;
    }
    newScroll = std::clamp(newScroll, 0.0, std::max(0.0, contentHeight - viewHeight));
    // Room for the whole text, so that the scroll bar is right.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(wrapWidth, static_cast<float>(contentHeight)));
    if (std::abs(newScroll - scrollY) > 0.5) ImGui::SetScrollY(static_cast<float>(newScroll));

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float left = windowPos.x + static_cast<float>(padding);
    // Screen y of a row, computed in double: a million rows are beyond float precision.
    const auto rowTop = [&](std::size_t row) {
      return static_cast<float>(static_cast<double>(windowPos.y) + padding + static_cast<double>(row) * lineHeight - newScroll);
    };

    if (area_.text().empty()) {
      drawShaped(context, draw, font, context.shape(font, area_.placeholder),
                 ImVec2(left, windowPos.y + static_cast<float>(padding)), toU32(theme.placeholder));
      handleMouse(context, {}, font->FontSize, left, rowTop);
      return;
    }

    // Visible rows: the line holding the first one, and on until the view is full.
    const auto firstRow = static_cast<std::size_t>(std::max(0.0, (newScroll - padding) / lineHeight));
    visible_.clear();
    if (firstRow < layout_.rowCount()) {
      auto at = layout_.locateRow(firstRow);
      std::size_t row = firstRow - at.rowInLine;
      for (std::size_t line = at.line; line < layout_.lineCount(); ++line) {
        const std::string_view text = layout_.lineText(line);
        const auto starts = layout_.rowStarts(line);
        for (std::size_t r = 0; r < starts.size(); ++r, ++row) {
          if (row < firstRow) continue;
          const std::size_t begin = starts[r];
          const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : text.size();
          visible_.push_back({row, layout_.lineStart(line) + begin, text.substr(begin, end - begin)});
        }
        if (static_cast<double>(rowTop(row)) > static_cast<double>(windowPos.y) + viewHeight) break;
      }
    }

    const std::size_t selBegin = std::min(selectionAnchor_, selectionCursor_);
    const std::size_t selEnd = std::max(selectionAnchor_, selectionCursor_);
    // Read-only, but read: the log lists every failure of a run.
    const ImU32 ink = toU32(theme.text);
    for (const auto& v : visible_) {
      const float y = rowTop(v.row);
      const std::size_t rowEnd = v.offset + v.text.size();
      const ShapedLine& shaped = context.shape(font, v.text);
      if (selBegin < selEnd && selBegin <= rowEnd && selEnd > v.offset) {
        // The selection is logical: in mixed directions its characters may lie in several pieces.
        const std::size_t from = std::max(selBegin, v.offset) - v.offset;
        const std::size_t to = std::min(selEnd, rowEnd) - v.offset;
        for (const auto& [x0, x1] : shaped.selectionSpans(from, to)) {
          draw->AddRectFilled(ImVec2(left + x0, y), ImVec2(left + x1, y + font->FontSize), toU32(theme.highlight));
        }
        if (selEnd > rowEnd) {  // the line break is selected too
          draw->AddRectFilled(ImVec2(left + shaped.width, y), ImVec2(left + shaped.width + widths_.advance(' '), y + font->FontSize),
                              toU32(theme.highlight));
        }
      }
      context.registry().record(v.text, WidgetKind::TextRow, Rect{left, y, ImGui::GetWindowWidth(), font->FontSize});
      drawShaped(context, draw, font, shaped, ImVec2(left, y), ink);
    }
    handleMouse(context, visible_, font->FontSize, left, rowTop);
  }

  struct VisibleRow {
    std::size_t row;
    std::size_t offset;  // of the row's first byte in the whole text
    std::string_view text;
  };

  template <class RowTop>
  void handleMouse(DrawContext& context, const std::vector<VisibleRow>& rows, float lineHeight, float left,
                   const RowTop& rowTop) {
    ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsWindowHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      focused_ = hovered;
      if (hovered && !ImGui::IsAnyItemHovered() && io.MousePos.x < ImGui::GetWindowPos().x + ImGui::GetWindowWidth() -
                                                                    ImGui::GetStyle().ScrollbarSize) {
        const std::size_t at = offsetAt(context, rows, io.MousePos, lineHeight, left, rowTop);
        if (!io.KeyShift) selectionAnchor_ = at;
        selectionCursor_ = at;
        selecting_ = true;
      }
    }
    if (selecting_ && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      selectionCursor_ = offsetAt(context, rows, io.MousePos, lineHeight, left, rowTop);
      // Dragging past an edge scrolls.
      const float top = ImGui::GetWindowPos().y;
      const float bottom = top + ImGui::GetWindowHeight();
      if (io.MousePos.y < top) ImGui::SetScrollY(ImGui::GetScrollY() - lineHeight);
      if (io.MousePos.y > bottom) ImGui::SetScrollY(ImGui::GetScrollY() + lineHeight);
      context.requestAnimation();
    } else {
      selecting_ = false;
    }
    if (!focused_) return;
    if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_A, 0, ImGuiInputFlags_RouteGlobal)) {
      selectionAnchor_ = 0;
      selectionCursor_ = area_.text().size();
    }
    if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_C, 0, ImGuiInputFlags_RouteGlobal) ||
        ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_Insert, 0, ImGuiInputFlags_RouteGlobal)) {
      const std::size_t begin = std::min(selectionAnchor_, selectionCursor_);
      const std::size_t end = std::min(std::max(selectionAnchor_, selectionCursor_), area_.text().size());
      if (begin < end) ImGui::SetClipboardText(std::string(area_.text().substr(begin, end - begin)).c_str());
    }
  }

  // The text offset nearest to a point, among the visible rows.
  template <class RowTop>
  std::size_t offsetAt(const DrawContext& context, const std::vector<VisibleRow>& rows, ImVec2 point, float lineHeight,
                       float left, const RowTop& rowTop) const {
    if (rows.empty()) return 0;
    const VisibleRow* hit = &rows.front();
    if (point.y < rowTop(rows.front().row)) return rows.front().offset;
    for (const auto& row : rows) {
      if (point.y >= rowTop(row.row)) hit = &row;
    }
    if (point.y > rowTop(rows.back().row) + lineHeight) return rows.back().offset + rows.back().text.size();
    return hit->offset + context.shape(context.fonts().text, hit->text).offsetAt(point.x - left);
  }

  TextArea& area_;
  std::string name_;
  std::string spokenName_;
  Rect drawn_;
  GlyphWidths widths_;
  float widthsSize_ = 0;
  TextLayout layout_;
  std::uint64_t seenReplacements_ = 0;
  std::vector<VisibleRow> visible_;
  std::size_t selectionAnchor_ = 0;
  std::size_t selectionCursor_ = 0;
  bool selecting_ = false;
  bool focused_ = false;
};

}  // namespace

NodePtr textArea(TextArea& area, std::string name, std::string spokenName) {
  return std::make_unique<TextAreaNode>(area, std::move(name), std::move(spokenName));
}

}  // namespace tessvane::ui
