// The virtual check list: only the rows on screen are fetched (CheckList::updateRow) and drawn, so a
// million rows cost what a screenful costs.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

class CheckListNode final : public Node {
 public:
  CheckListNode(CheckList& list, std::string name) : list_(list), name_(std::move(name)) {}

  Size minSize(const DrawContext& context) const override { return {context.px(120), rowHeight(context) * 3}; }
  bool expands() const override { return true; }

  void draw(DrawContext& context, const Rect& rect) override {
    context.registry().record(name_, WidgetKind::List, rect);
    ImGui::PushID(this);
    ImGui::SetCursorScreenPos(topLeft(rect));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##list", ImVec2(rect.width, rect.height), ImGuiChildFlags_None, ImGuiWindowFlags_NoMove);
    drawRows(context);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopID();
  }

 private:
  static float rowHeight(const DrawContext& context) { return context.controlHeight(); }

  void drawRows(DrawContext& context) {
    const Theme& theme = context.theme();
    ImFont* font = context.fonts().text;
    const float height = rowHeight(context);
    const float padding = context.px(theme.innerPadding);
    const float box = font->FontSize + 2 * context.px(3);
    const std::size_t count = list_.rowCount ? list_.rowCount() : 0;
    const float width = ImGui::GetContentRegionAvail().x;
    const float clipRight = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    const auto highlighted = list_.highlighted();

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT32_MAX)), height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto index = static_cast<std::size_t>(i);
        row_.label.clear();
        row_.checked = false;
        row_.onCheckedChanged = nullptr;
        if (list_.updateRow) list_.updateRow(static_cast<std::ptrdiff_t>(index), row_);

        ImGui::PushID(i);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const bool isHighlighted = highlighted && *highlighted == index;
        if (ImGui::Selectable("##row", isHighlighted, ImGuiSelectableFlags_AllowOverlap, ImVec2(width, height))) {
          context.defer([&list = list_, index] { list.highlight(index); });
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

        // One line, cut at the list's edge.
        const float textX = origin.x + padding + box + context.px(theme.spacing) * 2;
        context.require(row_.label);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(ImVec2(textX, origin.y), ImVec2(clipRight, origin.y + height), true);
        draw->AddText(font, font->FontSize, ImVec2(textX, origin.y + (height - font->FontSize) * 0.5f),
                      toU32(theme.text), row_.label.data(), row_.label.data() + row_.label.size());
        draw->PopClipRect();

        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
        ImGui::PopID();
      }
    }
    clipper.End();
  }

  CheckList& list_;
  std::string name_;
  CheckList::Row row_;
};

}  // namespace

NodePtr checkList(CheckList& list, std::string name) { return std::make_unique<CheckListNode>(list, std::move(name)); }

}  // namespace tessvane::ui
