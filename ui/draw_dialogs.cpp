#include "ui/draw_dialogs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "ui/text_layout.h"

namespace tessvane::ui {
namespace {

constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

// Rows of a message: its own line breaks kept, each paragraph wrapped at words.
std::vector<std::string_view> wrapMessage(std::string_view message, float width, const GlyphWidths& widths) {
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = message.find('\n', start);
    const std::string_view paragraph = message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto starts = wrapLine(paragraph, width, widths);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t rowEnd = i + 1 < starts.size() ? starts[i + 1] : paragraph.size();
      std::string_view row = paragraph.substr(starts[i], rowEnd - starts[i]);
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      rows.push_back(row);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

class OverlayPainter {
 public:
  OverlayPainter(DrawContext& context, OverlayDialogs& dialogs, const Rect& window)
      : context_(context), dialogs_(dialogs), window_(window) {
    fillGlyphWidths(context.fonts().text, widths_);
  }

  void scrim(std::uint64_t id) {
    ImGui::SetNextWindowPos(topLeft(window_));
    ImGui::SetNextWindowSize(ImVec2(window_.width, window_.height));
    const std::string name = "##scrim" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, kOverlayFlags | ImGuiWindowFlags_NoBackground);
    // Stacking order is the overlay order, every frame, whatever was clicked last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft(window_), bottomRight(window_), IM_COL32(0, 0, 0, 110));
    ImGui::End();
  }

  void message(std::uint64_t id, const OverlayDialogs::Message& message, bool fresh) {
    const Theme& theme = context_.theme();
    const float padding = context_.px(16);
    const float spacing = context_.px(theme.spacing);
    ImFont* text = context_.fonts().text;
    ImFont* bold = context_.fonts().bold;
    ImFont* icons = context_.fonts().largeIcons;
    context_.require(message.title);
    context_.require(message.message);

    const float maxMessage = std::min(context_.px(420), window_.width * 0.7f);
    float longest = 0;
    for (const auto row : wrapMessage(message.message, 1e9f, widths_)) longest = std::max(longest, textWidth(text, row));
    const float messageWidth = std::clamp(longest, context_.px(200), maxMessage);
    const auto rows = wrapMessage(message.message, messageWidth, widths_);
    const float iconSize = icons->FontSize;

    const bool confirm = message.kind == OverlayDialogs::MessageKind::Confirm;
    const std::string_view ok = dialogs_.word(Word::Ok);
    const std::string_view no = dialogs_.word(Word::No);
    const std::string_view yes = dialogs_.word(Word::Yes);
    const Size okSize = buttonMinSize(context_, ok, Icon::None);
    const Size noSize = buttonMinSize(context_, no, Icon::Cancel);
    const Size yesSize = buttonMinSize(context_, yes, Icon::Check);
    const float buttonWidth = std::max({okSize.width, noSize.width, yesSize.width, context_.px(96)});
    const float buttonsWidth = confirm ? 2 * buttonWidth + spacing * 2 : buttonWidth;

    const float bodyHeight = std::max(iconSize, static_cast<float>(rows.size()) * text->FontSize * 1.15f);
    const float width = std::max({padding * 2 + iconSize + spacing * 3 + messageWidth, padding * 2 + buttonsWidth,
                                  padding * 2 + textWidth(bold, message.title)});
    const float height = padding + bold->FontSize + spacing * 4 + bodyHeight + spacing * 6 + context_.controlHeight() + padding;

    const Rect box{window_.x + (window_.width - width) * 0.5f, window_.y + (window_.height - height) * 0.5f, width, height};
    beginBox(id, box, fresh);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    float y = box.y + padding;
    drawTextLine(context_, bold, message.title, Rect{box.x + padding, y, box.width - 2 * padding, bold->FontSize},
                 Align::Leading, toU32(theme.text));
    context_.registry().record(message.title, WidgetKind::DialogText, Rect{box.x, y, box.width, bold->FontSize});
    y += bold->FontSize + spacing * 4;

    Icon icon = Icon::Info;
    Rgb iconColour = theme.primary;
    if (message.kind == OverlayDialogs::MessageKind::Error) {
      icon = Icon::Error;
      iconColour = Rgb{244, 67, 54};
    } else if (confirm) {
      icon = Icon::Question;
    }
    const std::string_view glyph = iconText(icon);
    draw->AddText(icons, iconSize, ImVec2(box.x + padding, y + (bodyHeight - iconSize) * 0.5f), toU32(iconColour),
                  glyph.data(), glyph.data() + glyph.size());

    const float messageLeft = box.x + padding + iconSize + spacing * 3;
    const float messageArea = box.right() - padding - messageLeft;
    float rowY = y + (bodyHeight - static_cast<float>(rows.size()) * text->FontSize * 1.15f) * 0.5f;
    for (const auto row : rows) {
      drawTextLine(context_, text, row, Rect{messageLeft, rowY, messageArea, text->FontSize}, Align::Center,
                   toU32(theme.text));
      rowY += text->FontSize * 1.15f;
    }
    context_.registry().record(message.message, WidgetKind::DialogText, Rect{messageLeft, y, messageArea, bodyHeight});
    y += bodyHeight + spacing * 6;

    const float buttonsLeft = box.x + (box.width - buttonsWidth) * 0.5f;
    const float buttonHeight = context_.controlHeight();
    if (confirm) {
      if (drawButton(context_, Rect{buttonsLeft, y, buttonWidth, buttonHeight}, no, Icon::Cancel, true, false,
                     WidgetKind::DialogButton)) {
        context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, false); });
      }
      if (drawButton(context_, Rect{buttonsLeft + buttonWidth + spacing * 2, y, buttonWidth, buttonHeight}, yes,
                     Icon::Check, true, true, WidgetKind::DialogButton)) {
        context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, true); });
      }
    } else if (drawButton(context_, Rect{buttonsLeft, y, buttonWidth, buttonHeight}, ok, Icon::None, true, true,
                          WidgetKind::DialogButton) ||
               (fresh ? false : ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_Escape))) {
      context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, true); });
    }
    ImGui::End();
  }

  void picker(std::uint64_t id, OverlayDialogs::PickerOverlay& overlay, bool fresh) {
    const Theme& theme = context_.theme();
    Picker& picker = overlay.picker;
    const float padding = context_.px(16);
    const float spacing = context_.px(theme.spacing);
    const float control = context_.controlHeight();
    ImFont* text = context_.fonts().text;
    ImFont* bold = context_.fonts().bold;

    const float width = std::min(window_.width - 2 * spacing, std::max(context_.px(560), window_.width * 0.75f));
    const float height = std::min(window_.height - 2 * spacing, std::max(context_.px(420), window_.height * 0.8f));
    const Rect box{window_.x + (window_.width - width) * 0.5f, window_.y + (window_.height - height) * 0.5f, width, height};
    beginBox(id, box, fresh);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    float y = box.y + padding;
    const float inner = box.width - 2 * padding;
    drawTextLine(context_, bold, overlay.title, Rect{box.x + padding, y, inner, bold->FontSize}, Align::Leading,
                 toU32(theme.text));
    context_.registry().record(overlay.title, WidgetKind::DialogText, Rect{box.x, y, box.width, bold->FontSize});
    y += bold->FontSize + spacing * 3;

    // Up, the drives, and the folder shown.
    float x = box.x + padding;
    const float upWidth = control;
    ImGui::PushID("up");
    if (drawButton(context_, Rect{x, y, upWidth, control}, {}, Icon::None, picker.canGoUp(), false,
                   WidgetKind::DialogButton)) {
      context_.defer([&picker] { picker.goUp(); });
    }
    ImGui::PopID();
    draw->AddText(text, text->FontSize, ImVec2(x + (upWidth - textWidth(text, kIconUp)) * 0.5f, y + (control - text->FontSize) * 0.5f),
                  toU32(picker.canGoUp() ? theme.text : theme.disabledText), kIconUp.data(), kIconUp.data() + kIconUp.size());
    context_.registry().record("up", WidgetKind::DialogButton, Rect{x, y, upWidth, control}, picker.canGoUp());
    x += upWidth + spacing * 2;
    const auto drives = picker.drives();
    if (drives.size() > 1 || (drives.size() == 1 && drives.front() != "/")) {
      for (const auto& drive : drives) {
        const float w = buttonMinSize(context_, drive, Icon::None).width;
        if (drawButton(context_, Rect{x, y, w, control}, drive, Icon::None, true, false, WidgetKind::DialogButton)) {
          context_.defer([&picker, drive] { picker.goTo(drive); });
        }
        x += w + spacing;
      }
      x += spacing;
    }
    const std::string shown = picker.shownFolder();
    drawTextLine(context_, text, shown, Rect{x, y, box.right() - padding - x, control}, Align::Leading, toU32(theme.text));
    context_.registry().record(shown, WidgetKind::DialogText, Rect{x, y, box.right() - padding - x, control});
    y += control + spacing * 2;

    const bool saving = picker.mode() == PickerMode::SaveFile;
    const float footer = control + spacing * 3 + (saving ? control + spacing * 2 : 0);
    const Rect list{box.x + padding, y, inner, box.bottom() - padding - footer - y};
    drawEntries(id, picker, list);
    y = list.bottom() + spacing * 2;

    if (saving) {
      const std::string_view fileWord = dialogs_.word(Word::File);
      const float labelWidth = textWidth(text, fileWord) + spacing * 3;
      drawTextLine(context_, text, fileWord, Rect{box.x + padding, y, labelWidth, control}, Align::Leading,
                   toU32(theme.text));
      ImGui::PushID("name");
      inputText(context_, "##name", {}, picker.name, Rect{box.x + padding + labelWidth, y, inner - labelWidth, control});
      ImGui::PopID();
      context_.registry().record("name", WidgetKind::Entry, Rect{box.x + padding + labelWidth, y, inner - labelWidth, control});
      y += control + spacing * 2;
    }
    y += spacing;

    const std::string_view cancel = dialogs_.word(Word::Cancel);
    const std::string_view confirm = dialogs_.word(saving ? Word::Save : Word::Open);
    const float buttonWidth = std::max({buttonMinSize(context_, cancel, Icon::Cancel).width,
                                        buttonMinSize(context_, confirm, Icon::None).width, context_.px(96)});
    const float confirmX = box.right() - padding - buttonWidth;
    const float cancelX = confirmX - spacing * 2 - buttonWidth;
    if (drawButton(context_, Rect{cancelX, y, buttonWidth, control}, cancel, Icon::Cancel, true, false,
                   WidgetKind::DialogButton) ||
        (!fresh && ImGui::IsKeyPressed(ImGuiKey_Escape))) {
      context_.defer([&dialogs = dialogs_, id] { dialogs.cancelPicker(id); });
    }
    if (drawButton(context_, Rect{confirmX, y, buttonWidth, control}, confirm, Icon::None, picker.canConfirm(), true,
                   WidgetKind::DialogButton)) {
      context_.defer([&dialogs = dialogs_, id] { dialogs.confirmPicker(id); });
    }
    ImGui::End();
  }

 private:
  void beginBox(std::uint64_t id, const Rect& box, bool fresh) {
    const Theme& theme = context_.theme();
    ImGui::SetNextWindowPos(topLeft(box));
    ImGui::SetNextWindowSize(ImVec2(box.width, box.height));
    // A new overlay takes the keyboard from whatever had it underneath.
    if (fresh) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toVec4(theme.card));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, context_.px(6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, context_.px(1));
    const std::string name = "##overlay" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, kOverlayFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }

  void drawEntries(std::uint64_t id, Picker& picker, const Rect& rect) {
    const Theme& theme = context_.theme();
    ImFont* text = context_.fonts().text;
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(theme.input), context_.px(4));
    ImGui::SetCursorScreenPos(topLeft(rect));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##entries", ImVec2(rect.width, rect.height), ImGuiChildFlags_None, ImGuiWindowFlags_NoMove);
    // A folder just entered starts at its first entry; the offset of the folder before it would hide
    // the first entries of a short listing and start a long one part way down.
    const ImGuiID shownListing = ImGui::GetID("##listing");
    if (ImGuiStorage* storage = ImGui::GetStateStorage(); storage->GetInt(shownListing, 0) != picker.listingNumber()) {
      storage->SetInt(shownListing, picker.listingNumber());
      ImGui::SetScrollY(0.0f);
    }
    const float padding = context_.px(theme.innerPadding);
    if (picker.listError()) {
      const std::string& message = picker.listError()->text;
      drawTextLine(context_, text, message, Rect{rect.x + padding, rect.y + padding, rect.width - 2 * padding, text->FontSize},
                   Align::Leading, toU32(theme.placeholder));
    }
    const float rowHeight = text->FontSize + 2 * context_.px(6);
    const float width = ImGui::GetContentRegionAvail().x;
    const auto& items = picker.items();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(items.size(), INT32_MAX)), rowHeight);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto& item = items[index];
        ImGui::PushID(i);
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const bool selected = picker.selected() == index;
        if (ImGui::Selectable("##item", selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, rowHeight))) {
          const bool twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
          context_.defer([&dialogs = dialogs_, &picker, index, id, twice, isDirectory = item.isDirectory] {
            if (twice) {
              picker.activate(index);
              if (!isDirectory && picker.mode() == PickerMode::OpenFile) dialogs.confirmPicker(id);
            } else {
              picker.select(index);
            }
          });
        }
        const std::string_view glyph = iconText(item.isDirectory ? Icon::Folder : Icon::File);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float textY = origin.y + (rowHeight - text->FontSize) * 0.5f;
        draw->AddText(text, text->FontSize, ImVec2(origin.x + padding, textY),
                      toU32(item.isDirectory ? Rgb{240, 190, 80} : theme.placeholder), glyph.data(),
                      glyph.data() + glyph.size());
        const float nameX = origin.x + padding + context_.px(theme.iconSize) + context_.px(theme.spacing) * 2;
        drawTextLine(context_, text, item.name, Rect{nameX, origin.y, origin.x + width - padding - nameX, rowHeight},
                     Align::Leading, toU32(theme.text));
        // The clipper also submits rows that only keep keyboard navigation going (the row that had the
        // focus, wherever it now lies): what is recorded is what a user can see and click.
        if (origin.y + rowHeight > rect.y && origin.y < rect.y + rect.height) {
          context_.registry().record(item.name, WidgetKind::PickerItem, Rect{origin.x, origin.y, width, rowHeight});
        }
        ImGui::PopID();
      }
    }
    clipper.End();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }

  DrawContext& context_;
  OverlayDialogs& dialogs_;
  Rect window_;
  GlyphWidths widths_;
};

}  // namespace

void OverlayView::draw(DrawContext& context, OverlayDialogs& dialogs, const Rect& window) {
  OverlayPainter painter(context, dialogs, window);
  std::set<std::uint64_t> now;
  for (const auto& overlay : dialogs.overlays()) {
    const bool fresh = seen_.count(overlay->id) == 0;
    now.insert(overlay->id);
    ImGui::PushID(static_cast<int>(overlay->id));
    painter.scrim(overlay->id);
    if (auto* message = std::get_if<OverlayDialogs::Message>(&overlay->content)) {
      painter.message(overlay->id, *message, fresh);
    } else {
      painter.picker(overlay->id, std::get<OverlayDialogs::PickerOverlay>(overlay->content), fresh);
    }
    ImGui::PopID();
  }
  seen_ = std::move(now);
}

}  // namespace tessvane::ui
