#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw_support.h"

namespace tessvane::ui {
namespace {

int resizeCallback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// Dear ImGui draws the caret in the text colour; ours is the primary colour, drawn over it.
void drawCaret(DrawContext& context, ImGuiID id, const Rect& rect, float paddingX) {
  ImGuiInputTextState* state = ImGui::GetInputTextState(id);
  if (state == nullptr || ImGui::GetActiveID() != id) return;
  const bool visible = state->CursorAnim <= 0.0f || ImFmod(state->CursorAnim, 1.20f) <= 0.80f;
  if (!visible) return;
  ImFont* font = ImGui::GetFont();
  const int cursor = std::clamp(state->Stb.cursor, 0, state->CurLenW);
  const ImWchar* begin = state->TextW.Data;
  float x = 0;
  for (const ImWchar* c = begin; c < begin + cursor; ++c) x += font->GetCharAdvance(*c);
  const float left = rect.x + paddingX + x - state->ScrollX;
  const float top = rect.y + (rect.height - font->FontSize) * 0.5f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left - 0.5f, top), ImVec2(left + context.px(1.5f), top + font->FontSize),
                                            toU32(context.theme().primary));
}

}  // namespace

bool inputText(DrawContext& context, const char* id, std::string_view placeholder, std::string& text,
               const Rect& rect, ImGuiInputTextFlags flags) {
  const Theme& theme = context.theme();
  const float paddingX = context.px(theme.innerPadding);
  ImFont* font = context.fonts().text;
  context.require(text);
  context.require(placeholder);
  ImGui::SetCursorScreenPos(topLeft(rect));
  ImGui::SetNextItemWidth(rect.width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(paddingX, std::max(0.0f, (rect.height - font->FontSize) * 0.5f)));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, toVec4(theme.placeholder));
  const std::string hint(placeholder);
  const bool changed = ImGui::InputTextWithHint(id, hint.c_str(), text.data(), text.capacity() + 1,
                                                flags | ImGuiInputTextFlags_CallbackResize, resizeCallback, &text);
  const ImGuiID itemId = ImGui::GetItemID();
  const bool active = ImGui::IsItemActive();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  drawCaret(context, itemId, rect, paddingX);
  // An underline: the primary colour while typing, a quiet line otherwise.
  const float thickness = context.px(active ? 2.0f : 1.0f);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x, rect.bottom() - thickness), bottomRight(rect),
                                            toU32(active ? theme.primary : theme.divider));
  return changed;
}

namespace {

class TextEntryNode final : public Node {
 public:
  explicit TextEntryNode(TextEntry& entry) : entry_(entry) {}

  Size minSize(const DrawContext& context) const override {
    const float padding = context.px(context.theme().innerPadding);
    return {std::max(shapedWidth(context, context.fonts().text, entry_.placeholder) + 2 * padding, context.px(80)),
            context.controlHeight()};
  }

  void draw(DrawContext& context, const Rect& rect) override {
    ImGui::PushID(this);
    // The application may set the text too; the field shows it unless the user is typing.
    const ImGuiID id = ImGui::GetID("##entry");
    if (ImGui::GetActiveID() != id && buffer_ != entry_.text()) buffer_ = entry_.text();
    ImGuiInputTextFlags flags = 0;
    if (entry_.isSearchField) {
      flags |= ImGuiInputTextFlags_EscapeClearsAll;
      // Ctrl+F belongs to the window the field is in: not while a dialog has the keyboard.
      const ImGuiWindow* focused = GImGui->NavWindow;
      const bool ours = focused == nullptr || focused->RootWindow == ImGui::GetCurrentWindow()->RootWindow;
      if (ours && ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_F, false)) {
        ImGui::SetKeyboardFocusHere();
        GImGui->NavDisableHighlight = false;  // the keyboard is in use: its focus shows
      }
    }
    if (inputText(context, "##entry", entry_.placeholder, buffer_, rect, flags)) {
      context.defer([&entry = entry_, text = buffer_] { entry.setText(text); });
    }
    ImGui::PopID();
    context.registry().record(entry_.placeholder, WidgetKind::Entry, rect);
  }

 private:
  TextEntry& entry_;
  std::string buffer_;
};

}  // namespace

NodePtr textEntry(TextEntry& entry) { return std::make_unique<TextEntryNode>(entry); }

}  // namespace tessvane::ui
