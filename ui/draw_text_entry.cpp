#include <imgui_internal.h>

#include <algorithm>

#include "ui/accessibility.h"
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

// Dear ImGui edits the text (keys, clipboard, undo, the selection as character positions, all in the
// logical order) but draws code points one after another; the field draws the text shaped instead,
// with its selection, caret and horizontal scroll measured on the shaped line, and a click or a drag
// puts the caret where the pointer is on that line. As in a Windows edit box, the arrows move through
// the text in its logical order and the caret is drawn beside the character it last passed over (see
// CaretSide), so that in mixed directions it does not seem to jump past the character just typed.

// ImGui's character position (one per code point, as its own decoder reads the bytes) of a byte offset,
// and back.
int characterAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return ImTextCountCharsFromUtf8(text.data(), text.data() + offset);
}

std::size_t byteOf(std::string_view text, int character) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < character && at < end; ++i) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, end);
  }
  return static_cast<std::size_t>(at - text.data());
}

}  // namespace

bool inputText(DrawContext& context, const char* id, std::string_view placeholder, std::string& text,
               const Rect& rect, ImGuiInputTextFlags flags) {
  const Theme& theme = context.theme();
  const float paddingX = context.px(theme.innerPadding);
  ImFont* font = context.fonts().text;
  context.require(text);
  ImGui::SetCursorScreenPos(topLeft(rect));
  ImGui::SetNextItemWidth(rect.width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(paddingX, std::max(0.0f, (rect.height - font->FontSize) * 0.5f)));
  // ImGui's own drawing of the text and its selection is hidden; the shaped text is drawn over it.
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(0, 0, 0, 0));
  const bool changed = ImGui::InputText(id, text.data(), text.capacity() + 1,
                                        flags | ImGuiInputTextFlags_CallbackResize, resizeCallback, &text);
  const ImGuiID itemId = ImGui::GetItemID();
  const bool active = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();

  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID scrollKey = ImHashStr("shaped-scroll", 0, itemId);
  float scroll = storage->GetFloat(scrollKey, 0.0f);
  const ShapedLine& line = context.shape(font, text);
  const float left = rect.x + paddingX;
  const float visible = std::max(1.0f, rect.width - 2 * paddingX);
  ImGuiInputTextState* state = active ? ImGui::GetInputTextState(itemId) : nullptr;
  const ImGuiID sideKey = ImHashStr("caret-side", 0, itemId);
  const ImGuiID lastCursorKey = ImHashStr("caret-last", 0, itemId);
  auto side = static_cast<CaretSide>(storage->GetInt(sideKey, static_cast<int>(CaretSide::AfterPrevious)));
  std::size_t cursor = 0;
  std::size_t selectionFrom = 0;
  std::size_t selectionTo = 0;
  if (state != nullptr) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && io.MouseClickedCount[0] == 1;
    const bool dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left) && io.MouseDownDuration[0] > 0;
    const int lastCursor = storage->GetInt(lastCursorKey, -1);
    if (clicked || dragging) {
      const ShapedLine::Hit hit = line.hitTest(io.MousePos.x - left + scroll);
      const int at = characterAt(text, hit.offset);
      if (clicked && !io.KeyShift) state->Stb.select_start = at;
      state->Stb.cursor = at;
      state->Stb.select_end = at;
      side = hit.side;
    } else if (ImGui::IsKeyPressed(ImGuiKey_Home)) {
      side = CaretSide::LineStart;  // even where the caret was at the start already
    } else if (ImGui::IsKeyPressed(ImGuiKey_End)) {
      side = CaretSide::LineEnd;
    } else if (state->Stb.cursor != lastCursor) {
      // Typing, pasting and moving forward leave the caret after what it passed; moving back, before.
      side = state->Stb.cursor > lastCursor ? CaretSide::AfterPrevious : CaretSide::BeforeNext;
    }
    storage->SetInt(lastCursorKey, state->Stb.cursor);
    cursor = byteOf(text, state->Stb.cursor);
    const std::size_t a = byteOf(text, state->Stb.select_start);
    const std::size_t b = byteOf(text, state->Stb.select_end);
    selectionFrom = std::min(a, b);
    selectionTo = std::max(a, b);
    // The caret stays in view.
    const float caret = line.caretX(cursor, side);
    if (caret - scroll > visible) scroll = caret - visible;
    if (caret - scroll < 0) scroll = caret;
  }
  scroll = std::clamp(scroll, 0.0f, std::max(0.0f, line.width + context.px(2) - visible));
  if (!active) {
    scroll = 0;
    storage->SetInt(lastCursorKey, -1);
  }
  storage->SetFloat(scrollKey, scroll);
  storage->SetInt(sideKey, static_cast<int>(side));

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(ImVec2(rect.x + 1, rect.y), ImVec2(rect.right() - 1, rect.bottom()), true);
  const float top = rect.y + (rect.height - font->FontSize) * 0.5f;
  const float x = left - scroll;
  if (text.empty()) {
    if (!placeholder.empty()) {
      drawShaped(context, draw, font, context.shape(font, placeholder), ImVec2(left, top), toU32(theme.placeholder));
    }
  } else {
    // The selection is logical: in mixed directions its characters may lie in several pieces.
    if (selectionFrom < selectionTo) {
      for (const auto& [x0, x1] : line.selectionSpans(selectionFrom, selectionTo)) {
        draw->AddRectFilled(ImVec2(x + x0, top), ImVec2(x + x1, top + font->FontSize), toU32(theme.highlight));
      }
    }
    drawShaped(context, draw, font, line, ImVec2(x, top), toU32(theme.text));
  }
  if (state != nullptr) {
    const bool blinkOn = !ImGui::GetIO().ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                         ImFmod(state->CursorAnim, 1.20f) <= 0.80f;
    if (blinkOn) {
      const float caret = std::round(x + (text.empty() ? 0.0f : context.shape(font, text).caretX(cursor, side)));
      draw->AddRectFilled(ImVec2(caret - 0.5f, top), ImVec2(caret + context.px(1.5f), top + font->FontSize),
                          toU32(theme.primary));
    }
  }
  draw->PopClipRect();
  // An underline: the primary colour while typing, a quiet line otherwise.
  const float thickness = context.px(active ? 2.0f : 1.0f);
  draw->AddRectFilled(ImVec2(rect.x, rect.bottom() - thickness), bottomRight(rect),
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
    if (focusWanted_) focusNextItem();
    focusWanted_ = false;
    if (inputText(context, "##entry", entry_.placeholder, buffer_, rect, flags)) {
      context.defer([&entry = entry_, text = buffer_] { entry.setText(text); });
    }
    focused_ = ImGui::IsItemFocused() || ImGui::GetActiveID() == id;
    if (focused_ && !GImGui->NavDisableHighlight) drawFocusRing(context, rect);
    ImGui::PopID();
    context.registry().record(entry_.placeholder, WidgetKind::Entry, rect);
    drawn_ = rect;
  }

  void describe(access::Builder& builder) override {
    access::describeEntry(builder, entry_, drawn_, focused_, [this] { focusWanted_ = true; });
  }

 private:
  TextEntry& entry_;
  std::string buffer_;
  Rect drawn_;
  bool focused_ = false;
  bool focusWanted_ = false;
};

}  // namespace

NodePtr textEntry(TextEntry& entry) { return std::make_unique<TextEntryNode>(entry); }

}  // namespace tessvane::ui
