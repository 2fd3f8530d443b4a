/*
 * Draws the open overlays, message boxes and file pickers, as ImGui windows over the application
 * window, from the lowest to the topmost. OverlayView::draw lays a dimming scrim under each
 * overlay and passes its content to OverlayPainter, with two flags: whether the overlay is new
 * this frame and whether it is on top. Together these flags decide if dialog keys such as Enter
 * and Esc count. Text fields edit the picker's strings in place, while answers, folder changes and
 * selection moves go to DrawContext::defer as closures. Box sizes are measured before each window
 * begins, since a centred window needs its size first.
 */
#include "ui/draw_dialogs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "ui/text_case.h"
#include "ui/text_layout.h"

namespace tessvane::ui {
namespace {

// Position and size are set by the code in each frame, so the user cannot move or resize these
// windows, and ImGui stores no settings for names that contain a running id.
constexpr ImGuiWindowFlags kOverlayFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

// Rows of a message: its own line breaks kept, each paragraph wrapped at words.
std::vector<std::string_view> wrapMessage(std::string_view message, float width, const GlyphWidths& widths) {
  // The rows are views into the caller's text, not copies, so the string behind message has to
  // outlive them.
  std::vector<std::string_view> rows;
  std::size_t start = 0;
  // Text after the last line break counts as a paragraph even when it is empty: "a\n" is handled
  // as "a" and then "", and an empty message as one empty paragraph.
  while (true) {
    const std::size_t end = message.find('\n', start);
    const std::string_view paragraph = message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto starts = wrapLine(paragraph, width, widths);
    // wrapLine gives the offset at which each row starts, and a row runs to the next start or to
    // the paragraph's end. For "one two" with starts 0 and 4 the rows are "one " and "two".
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t rowEnd = i + 1 < starts.size() ? starts[i + 1] : paragraph.size();
      // Spaces left at the break are cut off, so "one " becomes "one"; otherwise they would push a
      // centred row off centre and add to the measured width.
      std::string_view row = paragraph.substr(starts[i], rowEnd - starts[i]);
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      rows.push_back(row);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

// The item the keyboard's focus rectangle is on in the current window, or 0 while the focus is not
// shown (after a click, or with keyboard navigation off).
ImGuiID shownKeyboardFocus() {
  const ImGuiContext& g = *GImGui;
  // Root windows are compared, so a focus inside a child window still counts as being in its box.
  // The result depends on the current window, so this has to be called between that box's Begin
  // and End.
  if (g.NavDisableHighlight || g.NavWindow == nullptr || g.NavWindow->RootWindow != ImGui::GetCurrentWindow()->RootWindow) {
    return 0;
  }
  return g.NavId;
}

void focusRing(DrawContext& context, const Rect& rect) { drawFocusRing(context, rect); }

bool enterPressed() {
  // Key repeat is off, so holding Enter down counts as one press.
  return ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
}

std::string utf8Of(ImWchar c) {
  char buffer[8] = {};
  // One character takes at most four bytes in UTF-8, so eight leave room for the terminating zero
  // that the conversion to std::string relies on. The end pointer is given because c is a single
  // character, not a terminated string.
  ImTextStrToUtf8(buffer, sizeof buffer, &c, &c + 1);
  return buffer;
}

// One painter serves one call of OverlayView::draw. For each overlay scrim comes first and then
// message or picker: every window brings itself to the front as it is drawn, so the reverse order
// would put the scrim over its own dialog.
class OverlayPainter {
 public:
  OverlayPainter(DrawContext& context, OverlayDialogs& dialogs, const Rect& window)
      : context_(context), dialogs_(dialogs), window_(window) {
    // These are the widths of the text font, so rows wrapped with them fit text drawn in that
    // font, not the bold titles.
    fillGlyphWidths(context, context.fonts().text, widths_);
  }

  // The scrim is a real window that takes input, so besides dimming it catches clicks meant for
  // whatever lies below the dialog.
  void scrim(std::uint64_t id) {
    ImGui::SetNextWindowPos(topLeft(window_));
    ImGui::SetNextWindowSize(ImVec2(window_.width, window_.height));
    const std::string name = "##scrim" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, kOverlayFlags | ImGuiWindowFlags_NoBackground);
    // Stacking order is the overlay order, every frame, whatever was clicked last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The window has no background of its own; this fill is the dimming. An alpha of 110 out of
    // 255 covers about 43 percent, and scrims add up: under two of them about 68 percent is
    // covered.
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft(window_), bottomRight(window_), IM_COL32(0, 0, 0, 110));
    ImGui::End();
  }

  // Measures everything, opens the box at that size, then places title, icon, text and buttons
  // from the top down. The user's answer is passed on through defer and not applied while drawing.
  void message(std::uint64_t id, const OverlayDialogs::Message& message, bool fresh, bool top) {
    const Theme& theme = context_.theme();
    const float padding = context_.px(16);
    const float spacing = context_.px(theme.spacing);
    ImFont* text = context_.fonts().text;
    ImFont* bold = context_.fonts().bold;
    ImFont* icons = context_.fonts().largeIcons;
    context_.require(message.title);
    context_.require(message.message);

    const float maxMessage = std::min(context_.px(420), window_.width * 0.7f);
    // A wrap width of 1e9 leaves just the message's own line breaks, so this finds the width the
    // text would like to have. The real wrap follows once the width is chosen.
    float longest = 0;
    for (const auto row : wrapMessage(message.message, 1e9f, widths_)) longest = std::max(longest, shapedWidth(context_, text, row));
    // With px leaving sizes unchanged and a window 800 wide, the upper limit is min(420, 560) =
    // 420: a natural width of 50 becomes 200, 300 stays 300, and 900 becomes 420 and wraps.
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
    // All three labels are measured, whichever buttons are shown, so buttons are equally wide in
    // every kind of message.
    const float buttonWidth = std::max({okSize.width, noSize.width, yesSize.width, context_.px(96)});
    const float buttonsWidth = confirm ? 2 * buttonWidth + spacing * 2 : buttonWidth;

    // The body is as tall as the larger of icon and text. With a 16 pixel font a row takes 18.4,
    // so three rows need 55.2 and outgrow a 48 pixel icon, while one row leaves the icon to
    // decide.
    const float bodyHeight = std::max(iconSize, static_cast<float>(rows.size()) * text->FontSize * 1.15f);
    // The widest of body, button row and title decides, so a long title or long button labels can
    // widen the box beyond what the message needs.
    const float width = std::max({padding * 2 + iconSize + spacing * 3 + messageWidth, padding * 2 + buttonsWidth,
                                  padding * 2 + shapedWidth(context_, bold, message.title)});
    // This sum repeats the steps by which y moves down below: title, four spacings, body, six
    // spacings, buttons. A change to one has to be made in the other, or the buttons no longer sit
    // at the lower padding.
    const float height = padding + bold->FontSize + spacing * 4 + bodyHeight + spacing * 6 + context_.controlHeight() + padding;

    const Rect box{window_.x + (window_.width - width) * 0.5f, window_.y + (window_.height - height) * 0.5f, width, height};
    beginBox(id, box, fresh);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    float y = box.y + padding;
    drawTextLine(context_, bold, message.title, Rect{box.x + padding, y, box.width - 2 * padding, bold->FontSize},
                 Align::Leading, toU32(theme.text));
    context_.registry().record(message.title, WidgetKind::DialogText, Rect{box.x, y, box.width, bold->FontSize});
    y += bold->FontSize + spacing * 4;

    // Info in the primary colour is what remains for any kind that is neither Error nor Confirm.
    Icon icon = Icon::Info;
    Rgb iconColour = theme.primary;
    if (message.kind == OverlayDialogs::MessageKind::Error) {
      icon = Icon::Error;
      iconColour = Rgb{244, 67, 54};
    } else if (confirm) {
      icon = Icon::Question;
    }
    const std::string_view glyph = iconText(icon);
    // The end pointer is passed because a string view need not be zero-terminated.
    draw->AddText(icons, iconSize, ImVec2(box.x + padding, y + (bodyHeight - iconSize) * 0.5f), toU32(iconColour),
                  glyph.data(), glyph.data() + glyph.size());

    const float messageLeft = box.x + padding + iconSize + spacing * 3;
    const float messageArea = box.right() - padding - messageLeft;
    // The rows are centred in the body as a block: one row of 18.4 beside a 48 pixel icon starts
    // 14.8 below the body's top.
    float rowY = y + (bodyHeight - static_cast<float>(rows.size()) * text->FontSize * 1.15f) * 0.5f;
    for (const auto row : rows) {
      drawTextLine(context_, text, row, Rect{messageLeft, rowY, messageArea, text->FontSize}, Align::Center,
                   toU32(theme.text));
      rowY += text->FontSize * 1.15f;
    }
    // Recorded once as the unwrapped message over the whole body, so the entry does not depend on
    // where the rows break.
    context_.registry().record(message.message, WidgetKind::DialogText, Rect{messageLeft, y, messageArea, bodyHeight});
    y += bodyHeight + spacing * 6;

    const float buttonsLeft = box.x + (box.width - buttonsWidth) * 0.5f;
    const float buttonHeight = context_.controlHeight();
    // Enter answers the emphasised default button, Esc the cancelling one ("No", or "OK" alone) -
    // unless the keyboard's focus was moved to a button, which Enter then presses itself. Neither
    // counts in the frame the dialog appears, nor while another overlay lies on top.
    const ImGuiID focus = shownKeyboardFocus();
    const bool keys = top && !fresh;
    // NavActivateId is set in a frame in which keyboard navigation activates an item. That press
    // already belongs to the focused button, so it must not count as the default answer too.
    const bool enter = keys && enterPressed() && GImGui->NavActivateId == 0;
    const bool escape = keys && ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (confirm) {
      const Rect noRect{buttonsLeft, y, buttonWidth, buttonHeight};
      const Rect yesRect{buttonsLeft + buttonWidth + spacing * 2, y, buttonWidth, buttonHeight};
      // A dialog opened by the keyboard puts the focus on its first button that may take it: that must
      // be the default, or Enter would answer "No".
      ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
      const bool noPressed = drawButton(context_, noRect, no, Icon::Cancel, true, false, WidgetKind::DialogButton);
      ImGui::PopItemFlag();
      // GetItemID names the last item submitted, so it has to be read before the next button is
      // drawn.
      const ImGuiID noId = ImGui::GetItemID();
      const bool yesPressed = drawButton(context_, yesRect, yes, Icon::Check, true, true, WidgetKind::DialogButton);
      // The ring shows which button Enter presses: the default, unless the focus was moved to "No".
      focusRing(context_, focus == noId ? noRect : yesRect);
      // The refusal is tested first: if Esc and Enter arrive in the same frame, the answer is
      // "No".
      if (noPressed || escape) {
        // The closure captures dialogs and id rather than this, since the painter lives no longer
        // than OverlayView::draw.
        context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, false); });
      } else if (yesPressed || enter) {
        context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, true); });
      }
    } else {
      const Rect okRect{buttonsLeft, y, buttonWidth, buttonHeight};
      const bool okPressed = drawButton(context_, okRect, ok, Icon::None, true, true, WidgetKind::DialogButton);
      focusRing(context_, okRect);
      // With a single button there is nothing to choose, so a click, Enter and Esc all give the
      // same answer, true.
      if (okPressed || enter || escape) context_.defer([&dialogs = dialogs_, id] { dialogs.answer(id, true); });
    }
    ImGui::End();
  }

  // Rows are placed from the top down and the list gets the height that the footer leaves over.
  // Widgets are submitted in Tab order, which is not their order on screen, so moving a call here
  // also changes the way the keyboard travels.
  void picker(std::uint64_t id, OverlayDialogs::PickerOverlay& overlay, bool fresh, bool top) {
    const Theme& theme = context_.theme();
    Picker& picker = overlay.picker;
    const float padding = context_.px(16);
    const float spacing = context_.px(theme.spacing);
    const float control = context_.controlHeight();
    ImFont* text = context_.fonts().text;
    ImFont* bold = context_.fonts().bold;
    const bool saving = picker.mode() == PickerMode::SaveFile;

    // With px leaving sizes unchanged and a spacing of 8, a window 1000 wide gives max(560, 750) =
    // 750. One 500 wide gives 484, since the box always leaves one spacing free on each side.
    const float width = std::min(window_.width - 2 * spacing, std::max(context_.px(560), window_.width * 0.75f));
    const float height = std::min(window_.height - 2 * spacing, std::max(context_.px(420), window_.height * 0.8f));
    const Rect box{window_.x + (window_.width - width) * 0.5f, window_.y + (window_.height - height) * 0.5f, width, height};
    beginBox(id, box, fresh);
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // Who has the keyboard, as the previous frame left it: a text field being edited keeps letters,
    // Enter, Backspace and Esc to itself; a control the focus rectangle was moved to takes Enter and
    // the arrows; otherwise the list has them.
    ImGui::PushID("path");
    // Computed under the same PushID scope in which the field is drawn later, so that the ids
    // match. Renaming a scope or label in one place would make the tests for editing fail
    // silently.
    const ImGuiID pathId = ImGui::GetID("##path");
    ImGui::PopID();
    ImGui::PushID("name");
    const ImGuiID nameId = ImGui::GetID("##name");
    ImGui::PopID();
    const ImGuiID listId = ImGui::GetID("##list");
    const bool editingPath = ImGui::GetActiveID() == pathId;
    const bool editing = editingPath || ImGui::GetActiveID() == nameId;
    const ImGuiID focus = shownKeyboardFocus();
    const bool keys = top && !fresh;
    const bool listKeys = keys && !editing && (focus == 0 || focus == listId);

    float y = box.y + padding;
    const float inner = box.width - 2 * padding;
    drawTextLine(context_, bold, overlay.title, Rect{box.x + padding, y, inner, bold->FontSize}, Align::Leading,
                 toU32(theme.text));
    context_.registry().record(overlay.title, WidgetKind::DialogText, Rect{box.x, y, box.width, bold->FontSize});
    y += bold->FontSize + spacing * 3;

    // Up and the drives lead the row; they are drawn last, so that Tab goes from the path field
    // through the list and the name to the buttons first.
    const float pathRowY = y;
    float x = box.x + padding;
    const Rect upRect{x, y, control, control};
    x += control + spacing * 2;
    const auto drives = picker.drives();
    // The rectangles are fixed now, because the path field takes the width left over, but the
    // buttons are drawn at the end.
    std::vector<std::pair<std::string, Rect>> driveButtons;
    // A single root "/" gets no button, while a single drive with another name does.
    if (drives.size() > 1 || (drives.size() == 1 && drives.front() != "/")) {
      for (const auto& drive : drives) {
        const float w = buttonMinSize(context_, drive, Icon::None).width;
        driveButtons.emplace_back(drive, Rect{x, y, w, control});
        x += w + spacing;
      }
      x += spacing;
    }

    // The folder shown, as a field to type or paste another path into (a click or Ctrl+L).
    if ((keys && ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_L, false)) || overlay.pathFieldAgain) {
      // Applies to the next item submitted, so it has to stay ahead of the path field with no
      // other widget between them. The flag is cleared so that the focus is requested once and not
      // in every frame.
      ImGui::SetKeyboardFocusHere();
      overlay.pathFieldAgain = false;
    }
    const Rect pathRect{x, y, box.right() - padding - x, control};
    ImGui::PushID("path");
    // A picker opened by the keyboard gives the keyboard to the list, not to the field.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
    // EnterReturnsTrue makes the field report Enter instead of every edit, so a half-typed path is
    // not opened.
    const bool pathEntered = inputText(context_, "##path", {}, picker.pathField, pathRect,
                                           ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopItemFlag();
    ImGui::PopID();
    if (pathEntered) {
      // The typed text is copied, so the closure opens what stood in the field when Enter was
      // pressed. The overlay is held by reference and has to exist still when the closure runs.
      context_.defer([&dialogs = dialogs_, &overlay, id, typed = picker.pathField] {
        Picker& shown = overlay.picker;
        const Picker::Typed outcome = shown.openTyped(typed);
        // A typed file confirms the picker just when opening; when saving, the picker stays up. A
        // refused path sets the flag that puts the keyboard back in the field the next time the
        // picker is drawn.
        if (outcome == Picker::Typed::File && shown.mode() == PickerMode::OpenFile) {
          dialogs.confirmPicker(id);
        } else if (outcome == Picker::Typed::Refused) {
          overlay.pathFieldAgain = true;
        }
      });
    } else if (editingPath && keys && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
      // Esc in the field takes back the edit; the next one closes the picker.
      context_.defer([&picker] { picker.pathField = picker.folder(); });
    }
    context_.registry().record("path", WidgetKind::Entry, pathRect);
    context_.registry().record(picker.pathField, WidgetKind::DialogText, pathRect);
    y += control + spacing * 2;

    // Why the path typed could not be opened, under the field, in full (the system's message comes
    // after the path, which may be long).
    if (const auto& error = picker.pathError()) {
      // Kept in a local variable because the wrapped rows are views into it.
      const std::string message = capitaliseFirst(error->text);
      context_.require(message);
      auto rows = wrapMessage(message, inner, widths_);
      constexpr std::size_t kMaxRows = 5;
      // Keeps the first row and the last four. Of eight rows, 1 to 3 are removed and 0, 4, 5, 6
      // and 7 remain, so both the start of the path and the reason at the end stay readable.
      if (rows.size() > kMaxRows) rows.erase(rows.begin() + 1, rows.end() - (kMaxRows - 1));
      const float rowHeight = text->FontSize * 1.15f;
      const Rect area{box.x + padding, y, inner, rowHeight * static_cast<float>(rows.size())};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        drawTextLine(context_, text, rows[i], Rect{area.x, y + rowHeight * static_cast<float>(i), inner, rowHeight},
                     Align::Leading, toU32(kPickerErrorInk));
      }
      context_.registry().record(message, WidgetKind::DialogText, area);
      y += area.height + spacing * 2;
    }

    // Everything below the list: two spacings, the name row when saving, one more spacing and the
    // buttons. With a control height of 32 and a spacing of 8 that is 56, or 104 when saving. It
    // has to match the steps of y after the list.
    const float footer = control + spacing * 3 + (saving ? control + spacing * 2 : 0);
    const Rect list{box.x + padding, y, inner, box.bottom() - padding - footer - y};
    // The list as one stop of the keyboard's focus; its rows take no focus of their own, since the
    // arrows, letters, Enter and Backspace are handled here while the list has the keyboard.
    ImGui::SetCursorScreenPos(topLeft(list));
    ImGui::ItemAdd(ImRect(topLeft(list), bottomRight(list)), listId);
    if (listKeys) listKeyboard(id, picker, listId);
    drawEntries(id, picker, list);
    if (focus == listId) focusRing(context_, list);
    context_.registry().record("entries", WidgetKind::List, list);
    y = list.bottom() + spacing * 2;

    if (saving) {
      const std::string_view fileWord = dialogs_.word(Word::File);
      const float labelWidth = shapedWidth(context_, text, fileWord) + spacing * 3;
      drawTextLine(context_, text, fileWord, Rect{box.x + padding, y, labelWidth, control}, Align::Leading,
                   toU32(theme.text));
      const Rect nameRect{box.x + padding + labelWidth, y, inner - labelWidth, control};
      ImGui::PushID("name");
      if (overlay.nameFieldFirst) {
        ImGui::SetKeyboardFocusHere();
        overlay.nameFieldFirst = false;
      }
      // Enter in the name saves, as the Save button does.
      if (inputText(context_, "##name", {}, picker.name, nameRect, ImGuiInputTextFlags_EnterReturnsTrue)) {
        context_.defer([&dialogs = dialogs_, id] { dialogs.confirmPicker(id); });
      }
      // A focus request takes effect in a later frame, and the field has no editing state before
      // that. The flag therefore stays set until the field is active, and then the stem is
      // selected once.
      if (overlay.selectStem && ImGui::GetActiveID() == nameId) {
        overlay.selectStem = false;
        selectStem(nameId, picker.name);
      }
      ImGui::PopID();
      context_.registry().record("name", WidgetKind::Entry, nameRect);
      y += control + spacing * 2;
    }
    y += spacing;

    const std::string_view cancel = dialogs_.word(Word::Cancel);
    const std::string_view confirm = dialogs_.word(saving ? Word::Save : Word::Open);
    const float buttonWidth = std::max({buttonMinSize(context_, cancel, Icon::Cancel).width,
                                        buttonMinSize(context_, confirm, Icon::None).width, context_.px(96)});
    // The buttons are placed from the right edge inwards, with the confirming one outermost.
    const float confirmX = box.right() - padding - buttonWidth;
    const float cancelX = confirmX - spacing * 2 - buttonWidth;
    const Rect cancelRect{cancelX, y, buttonWidth, control};
    // Only the path field holds back Esc here; pressed in the name field, it cancels the picker.
    if (drawButton(context_, cancelRect, cancel, Icon::Cancel, true, false, WidgetKind::DialogButton) ||
        (keys && !editingPath && ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
      context_.defer([&dialogs = dialogs_, id] { dialogs.cancelPicker(id); });
    }
    // A focus of 0 means that no focus is shown, so it is ruled out before the comparison and
    // cannot match an item whose id is 0.
    if (focus != 0 && focus == ImGui::GetItemID()) focusRing(context_, cancelRect);
    const Rect confirmRect{confirmX, y, buttonWidth, control};
    if (drawButton(context_, confirmRect, confirm, Icon::None, picker.canConfirm(), true, WidgetKind::DialogButton)) {
      context_.defer([&dialogs = dialogs_, id] { dialogs.confirmPicker(id); });
    }
    if (focus != 0 && focus == ImGui::GetItemID()) focusRing(context_, confirmRect);

    ImGui::PushID("up");
    // The button has no label, so its id comes from the "up" scope. The arrow is drawn over it
    // afterwards, at pathRowY because y has moved down to the buttons by then.
    if (drawButton(context_, upRect, {}, Icon::None, picker.canGoUp(), false, WidgetKind::DialogButton)) {
      context_.defer([&picker] { picker.goUp(); });
    }
    if (focus != 0 && focus == ImGui::GetItemID()) focusRing(context_, upRect);
    ImGui::PopID();
    draw->AddText(text, text->FontSize,
                  ImVec2(upRect.x + (upRect.width - textWidth(text, kIconUp)) * 0.5f, pathRowY + (control - text->FontSize) * 0.5f),
                  toU32(picker.canGoUp() ? theme.text : theme.disabledText), kIconUp.data(), kIconUp.data() + kIconUp.size());
    context_.registry().record("up", WidgetKind::DialogButton, upRect, picker.canGoUp());
    for (const auto& [drive, rect] : driveButtons) {
      if (drawButton(context_, rect, drive, Icon::None, true, false, WidgetKind::DialogButton)) {
        // The drive is copied into the closure, because driveButtons ends with this call.
        context_.defer([&picker, drive = drive] { picker.goTo(drive); });
      }
      if (focus != 0 && focus == ImGui::GetItemID()) focusRing(context_, rect);
    }
    ImGui::End();
  }

 private:
  // Leaves the window open: the caller draws into it and has to call ImGui::End itself.
  void beginBox(std::uint64_t id, const Rect& box, bool fresh) {
    const Theme& theme = context_.theme();
    ImGui::SetNextWindowPos(topLeft(box));
    ImGui::SetNextWindowSize(ImVec2(box.width, box.height));
    // A new overlay takes the keyboard from whatever had it underneath.
    if (fresh) ImGui::SetNextWindowFocus();
    // Begin reads the background, rounding and border, so the styles are needed for that call
    // alone. They are popped straight after it, so that child windows do not inherit them.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toVec4(theme.card));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, context_.px(6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, context_.px(1));
    const std::string name = "##overlay" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr, kOverlayFlags);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }

  // Selects the name before its last dot ("report" of "report.txt"; all of a name without one), the
  // caret at the selection's end.
  static void selectStem(ImGuiID field, std::string_view name) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(field);
    // There is no state unless this field is the one being edited.
    if (state == nullptr) return;
    const std::size_t dot = name.rfind('.');
    // The last dot counts, so "archive.tar.gz" selects "archive.tar". A dot in first place does
    // not count, so ".profile" is selected whole.
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    // The field counts in ImGui's characters.
    const int end = ImTextCountCharsFromUtf8(stem.data(), stem.data() + stem.size());
    state->Stb.select_start = 0;
    // Limited to the length of the text the field holds, which need not equal name.
    state->Stb.select_end = std::min(end, state->CurLenW);
    state->Stb.cursor = state->Stb.select_end;
    state->CursorFollow = true;
  }

  // Turns this frame's keys into deferred picker calls. The caller checks first that the list has
  // the keyboard, so nothing is tested again here.
  void listKeyboard(std::uint64_t id, Picker& picker, ImGuiID listId) {
    // Held by the list, so that keyboard navigation does not also move its focus rectangle with them.
    for (const ImGuiKey key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown,
                               ImGuiKey_Home, ImGuiKey_End}) {
      ImGui::SetKeyOwner(key, listId);
    }
    // Home and End are steps of 1073741824 (2 to the power of 30), longer than any real listing,
    // so moveSelection has to stop at the ends. Adding an index below that number still fits in an
    // int.
    const struct {
      ImGuiKey key;
      int delta;
    } moves[] = {{ImGuiKey_UpArrow, -1},    {ImGuiKey_DownArrow, 1},  {ImGuiKey_PageUp, -10},
                 {ImGuiKey_PageDown, 10},   {ImGuiKey_Home, -1 << 30}, {ImGuiKey_End, 1 << 30}};
    for (const auto& move : moves) {
      // Repeat is left on here, so a held arrow keeps moving, unlike Enter and Backspace.
      if (ImGui::IsKeyPressed(move.key)) context_.defer([&picker, delta = move.delta] { picker.moveSelection(delta); });
    }
    if (enterPressed()) {
      context_.defer([&dialogs = dialogs_, &picker, id] {
        if (picker.enterSelected()) dialogs.confirmPicker(id);
      });
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Backspace, false)) context_.defer([&picker] { picker.goUp(); });
    // The time is taken in the frame of the key press, so typeAhead gets that moment and not the
    // one at which the closure runs.
    const double now = ImGui::GetTime();
    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
      // Control characters are skipped, so that Enter or Backspace arriving as text does not join
      // the search. A space (0x20) does count.
      if (c < 0x20 || c == 0x7F) continue;
      context_.defer([&picker, typed = utf8Of(c), now] { picker.typeAhead(typed, now); });
    }
  }

  void drawEntries(std::uint64_t id, Picker& picker, const Rect& rect) {
    const Theme& theme = context_.theme();
    ImFont* text = context_.fonts().text;
    // Goes into the box's own draw list before the child window begins, so it lies behind the
    // rows.
    ImGui::GetWindowDrawList()->AddRectFilled(topLeft(rect), bottomRight(rect), toU32(theme.input), context_.px(4));
    ImGui::SetCursorScreenPos(topLeft(rect));
    // Without padding and spacing, row i starts at exactly i times rowHeight, which both the
    // clipper and the scrolling to an entry rely on.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##entries", ImVec2(rect.width, rect.height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NavFlattened);
    // A folder just entered starts at its first entry; the offset of the folder before it would hide
    // the first entries of a short listing and start a long one part way down.
    const ImGuiID shownListing = ImGui::GetID("##listing");
    if (ImGuiStorage* storage = ImGui::GetStateStorage(); storage->GetInt(shownListing, 0) != picker.listingNumber()) {
      storage->SetInt(shownListing, picker.listingNumber());
      ImGui::SetScrollY(0.0f);
    }
    const float rowHeight = text->FontSize + 2 * context_.px(6);
    // The entry the keyboard moved to comes into sight.
    if (const auto reveal = picker.takeReveal()) {
      // Scrolls no further than needed. With rows of 28, a list 200 high and no scroll, row 10
      // spans 280 to 308, so the scroll becomes 108 and the row is the lowest one; from a scroll
      // of 300 it becomes 280 and the row is at the top.
      const float top = static_cast<float>(*reveal) * rowHeight;
      const float scroll = ImGui::GetScrollY();
      if (top < scroll) {
        ImGui::SetScrollY(top);
      } else if (top + rowHeight > scroll + rect.height) {
        ImGui::SetScrollY(top + rowHeight - rect.height);
      }
    }
    const float padding = context_.px(theme.innerPadding);
    if (picker.listError()) {
      const std::string& message = picker.listError()->text;
      drawTextLine(context_, text, message, Rect{rect.x + padding, rect.y + padding, rect.width - 2 * padding, text->FontSize},
                   Align::Leading, toU32(theme.placeholder));
    }
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    const auto& items = picker.items();
    ImGuiListClipper clipper;
    // The clipper counts in int, hence the limit. Given a fixed row height it works out the
    // visible range by arithmetic, so a long folder costs little more than the rows in sight.
    clipper.Begin(static_cast<int>(std::min<std::size_t>(items.size(), INT32_MAX)), rowHeight);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const auto& item = items[index];
        // Every row uses the label "##item", so the index is what keeps their ids apart.
        ImGui::PushID(i);
        // Read before the Selectable, which moves the cursor on; the icon and name are then drawn
        // over it from this point.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const bool selected = picker.selected() == index;
        if (ImGui::Selectable("##item", selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, rowHeight))) {
          // With AllowDoubleClick the Selectable reports the second click as well, so the first
          // click selects the entry and the second activates it.
          const bool twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
          // Index and isDirectory are copied from the row as drawn: activate may replace the
          // listing, and the test after it has to judge the entry that was clicked.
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
        // The name starts at a fixed offset instead of after the glyph's measured width, so names
        // line up below each other whatever the icon.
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
    ImGui::PopItemFlag();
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
  // The last overlay is the topmost. The 0 for an empty stack is not compared with anything, as
  // the loop does not run then.
  const std::uint64_t topmost = dialogs.empty() ? 0 : dialogs.overlays().back()->id;
  for (const auto& overlay : dialogs.overlays()) {
    // seen_ holds the ids drawn in the previous frame. If frame one draws 1 and frame two draws 1
    // and 2, overlay 2 is fresh in frame two and neither is in frame three.
    const bool fresh = seen_.count(overlay->id) == 0;
    const bool top = overlay->id == topmost;
    now.insert(overlay->id);
    ImGui::PushID(static_cast<int>(overlay->id));
    painter.scrim(overlay->id);
    if (auto* message = std::get_if<OverlayDialogs::Message>(&overlay->content)) {
      painter.message(overlay->id, *message, fresh, top);
    } else {
      // std::get throws if the content is neither a message nor a picker, so a new kind of overlay
      // needs its own branch here.
      painter.picker(overlay->id, std::get<OverlayDialogs::PickerOverlay>(overlay->content), fresh, top);
    }
    ImGui::PopID();
  }
  // Replaced and not merged, so ids of closed overlays drop out and the set does not grow. It has
  // to follow the loop, which still tests against the old set.
  seen_ = std::move(now);
}

}  // namespace tessvane::ui
